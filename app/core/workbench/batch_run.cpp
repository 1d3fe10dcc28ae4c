#include "app/core/workbench/batch_run.h"

#include <QStringList>
#include <algorithm>
#include <utility>

#include "app/core/native_names.h"
#include "app/core/workbench/batch_report.h"
#include "app/core/workbench/conversion_log.h"
#include "app/core/workbench/converter_calls.h"
#include "app/core/workbench/output_naming.h"
#include "app/core/workbench/product_info.h"
#include "app/core/workbench/queue_model.h"
#include "app/core/workbench/queue_recovery.h"
#include "app/core/workbench/workbench_ui.h"
#include "media/main_thread.h"
#include "media/output_paths.h"

namespace zorvex::app {

namespace {

const QString kPrompt = QStringLiteral("提示");

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

BatchRun::BatchRun(Services services, Hooks hooks)
    : s_(std::move(services)), hooks_(std::move(hooks)) {
    s_.calls.SetTerminateHandler([this](const TTerminateInfo& info) { Terminated(info); });
    auto link = link_;
    s_.calls.Port().SetHandlers(
        [this, link](const TProgressInfo& info) {
            if (!link->attached) return;
            if (IsMainThread()) {
                HandleProgress(info);
                return;
            }
            const int generation = link->generation;
            PostToMainThread([this, link, info, generation] {
                if (link->attached && link->generation == generation) HandleProgress(info);
            });
        },
        [this, link](const TTerminateInfo& info) {
            // Delivered on the component's own threads: the rows are only ever
            // touched on the main thread.
            if (!link->attached) return;
            const int generation = link->generation;
            PostToMainThread([this, link, info, generation] {
                if (link->attached && link->generation == generation) HandleTerminate(info);
            });
        });
}

BatchRun::~BatchRun() {
    link_->attached = false;
    s_.calls.SetTerminateHandler(nullptr);
}

void BatchRun::Detach() {
    link_->attached = false;
}

void BatchRun::SetPhase(BatchPhase phase) {
    const BatchPhase from = std::exchange(phase_, phase);
    if (hooks_.phaseChanged) hooks_.phaseChanged(from, phase);
}

void BatchRun::ShowProgress() {
    if (phase_ != BatchPhase::Idle) s_.report.ShowProgress(s_.queue);
}

bool BatchRun::Start(const BatchSettings& settings) {
    // Every row starts afresh; BuildTasks marks the files it cannot start.
    for (int row = 0; row < s_.queue.Count(); ++row) {
        s_.queue.At(row).ResetForBatch();
        s_.queue.Changed(row);
    }
    if (!BuildTasks(settings)) return false;
    ConverterPort& converter = s_.calls.Port();
    converter.SetThreadPriority(static_cast<TThreadPriority>(settings.cpuPriority));
    SetPhase(BatchPhase::Running);
    ShowProgress();
    const int tasks =
        static_cast<int>(std::count_if(s_.queue.Jobs().begin(), s_.queue.Jobs().end(),
                                       [](const ConversionJob& job) { return job.task >= 0; }));
    const int atOnce = settings.filesAtOnce(tasks);
    s_.calls([&] { converter.StartTask(atOnce); });
    return true;
}

bool BatchRun::BuildTasks(const BatchSettings& settings) {
    ++link_->generation;  // events of an earlier batch are stale from here on
    ConverterPort& converter = s_.calls.Port();
    bool cleared = false;
    s_.calls([&] {
        converter.ClearTasks();
        cleared = true;
    });
    if (!cleared) return false;

    QStringList skipped;     // log lines
    QStringList unreadable;  // for the user: each file with its reason
    // Most often the source was moved or deleted after it was queued: the
    // row is left out of this batch instead of being addressed as a task
    // that does not exist.
    const auto notStarted = [&](int row) {
        ConversionJob& job = s_.queue.At(row);
        const QString error = FromStd(converter.LastError());
        skipped << QStringLiteral("***文件打开失败，本次转换跳过该文件: ") + job.sourceFile + "  " +
                       error;
        unreadable << job.sourceFile + QStringLiteral("：") + error;
        job.task = -1;
        job.MarkFailed(error);
        job.outcome = JobOutcome::Failed;  // counts as failed in the report
        s_.queue.Changed(row);
    };
    // No two rows of a batch write the same file, and none writes over a
    // source of the batch.
    OutputReservation outputs;
    for (const ConversionJob& job : s_.queue.Jobs()) outputs.AddSource(job.records.input.FileName);
    const bool overwrite = settings.namingPolicy == npOverwrite;
    for (int row = 0; row < s_.queue.Count(); ++row) {
        s_.log.Clear();
        ConversionJob& job = s_.queue.At(row);
        const TaskSlot& record = job.records;
        int task = -1;
        // The task opened when the file was added serves, unless the file
        // has changed since; a file is opened again for every later batch.
        const PreparedSourcePtr prepared = job.TakePrepared(StampOf(job.sourceFile));
        if (prepared) s_.calls([&] { task = converter.AddPreparedTask(prepared); });
        bool reused = task >= 0;
        if (!reused) {
            s_.calls([&] { task = converter.AddTask(record.input.FileName, record.input); });
        }
        if (task < 0) {
            notStarted(row);
            continue;
        }
        TOutputOptions output = record.output;
        const std::string proposed =
            MovedIntoFolder(BytesOfName(settings.outputFolder), record.outputBase);
        output.FileName = outputs.Reserve(proposed, overwrite);
        if (overwrite && output.FileName != proposed) {
            skipped << QStringLiteral("***输出文件已被本次转换的另一个文件或源文件占用，改存为: ") +
                           FromStd(output.FileName);
        }
        job.records.output.FileName = output.FileName;
        bool outputSet = false;
        if (reused) {
            s_.calls([&] { outputSet = converter.RenameOutputFile(task, output.FileName); });
            if (!outputSet) {
                // This output cannot be moved once set up: the file is opened afresh.
                s_.calls([&] {
                    converter.RemoveTask(task);
                    task = -1;
                    task = converter.AddTask(record.input.FileName, record.input);
                });
                reused = false;
                if (task < 0) {
                    notStarted(row);
                    continue;
                }
            }
        }
        if (!reused) {
            s_.calls([&] { outputSet = converter.SetOutputFile(task, output.FileName, output); });
        }
        job.task = task;
        if (!outputSet) {
            // The task stays (its indices must match) and ends at once; its row
            // shows this reason, not the engine's later complaint about a task
            // without an output.
            const QString error = FromStd(converter.LastError());
            skipped << QStringLiteral("***不能进行正常转换: ") + error;
            job.startError = FromStd(output.FileName) + QStringLiteral("：") + error;
        }
    }
    for (const QString& line : skipped) s_.log.AppendFramed(line);
    s_.report.Begin();
    const QString unreadableList = unreadable.join('\n');
    if (std::none_of(s_.queue.Jobs().begin(), s_.queue.Jobs().end(),
                     [](const ConversionJob& job) { return job.task >= 0; })) {
        s_.ui.Inform(
            QStringLiteral("没有可以转换的文件：队列中的源文件都无法打开。\n") + unreadableList,
            kPrompt);
        return false;
    }
    // Leaving files out is the user's call, so that no completion action runs
    // on a batch that silently missed some of them.
    if (!unreadable.isEmpty() &&
        !s_.ui.Confirm(QStringLiteral("下列源文件无法打开，本次转换将跳过它们：\n") +
                           unreadableList + QStringLiteral("\n\n是否转换其余的文件？"),
                       kPrompt)) {
        s_.calls([&] { converter.ClearTasks(); });
        for (int row = 0; row < s_.queue.Count(); ++row) s_.queue.At(row).task = -1;
        return false;
    }
    return true;
}

void BatchRun::Pause() {
    SetPhase(BatchPhase::Paused);
    s_.calls([&] { s_.calls.Port().PauseTask(); });
    QueueSaveHold hold(s_.recovery);
    for (int row = 0; row < s_.queue.Count(); ++row) {
        ConversionJob& job = s_.queue.At(row);
        if (job.status != kStatusConverting) continue;
        job.status = kStatusPaused;
        s_.queue.Changed(row);
        s_.recovery.Save();
    }
}

void BatchRun::Resume() {
    SetPhase(BatchPhase::Running);
    s_.calls([&] { s_.calls.Port().ResumeTask(); });
}

void BatchRun::Stop() {
    s_.report.SetStopped();
    SetPhase(BatchPhase::Stopping);
    s_.calls([&] { s_.calls.Port().StopTask(true); });
}

void BatchRun::HandleProgress(const TProgressInfo& info) {
    const int row = s_.queue.RowOfTask(info.TaskIndex);
    if (row < 0) return;
    ConversionJob& job = s_.queue.At(row);
    if (info.TotalDuration > 0) {
        // A task may report a little past its expected duration: the row
        // never shows more than done.
        const std::int64_t percent = info.CurrentDuration * 100 / info.TotalDuration;
        job.progress = static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
    }
    job.currentTime = QString::number(info.CurrentDuration / 1000000) + QStringLiteral("   (秒)");
    // A report queued before a pause must not undo the pause's status.
    const QString& status = phase_ == BatchPhase::Paused ? kStatusPaused : kStatusConverting;
    const bool started = job.status != status && job.status != kStatusFailed;
    if (job.status != kStatusFailed) job.status = status;
    s_.queue.Changed(row);
    if (started) s_.recovery.Save();
    if (info.TotalDuration > 0) {
        s_.queue.At(row).fraction = std::clamp(
            static_cast<double>(info.CurrentDuration) / static_cast<double>(info.TotalDuration),
            0.0, 1.0);
        ShowProgress();
    }
}

void BatchRun::HandleTerminate(const TTerminateInfo& info) {
    s_.calls.Terminated(info);
}

void BatchRun::Terminated(const TTerminateInfo& info) {
    if (info.TaskIndex < 0) {
        HandleBatchEnd();
        if (info.Exception) s_.ui.Warn(FromStd(info.ExceptionMsg), kProductName);
        return;
    }
    HandleTaskEnd(info);
    if (!info.Exception) return;
    const int row = s_.queue.RowOfTask(info.TaskIndex);
    if (row < 0) {
        s_.ui.Warn(FromStd(info.ExceptionMsg), kProductName);
        return;
    }
    const ConversionJob& job = s_.queue.Job(row);
    s_.ui.Warn(QStringLiteral("文件转换失败：%1\n%2").arg(job.sourceFile, job.message),
               kProductName);
}

void BatchRun::HandleTaskEnd(const TTerminateInfo& info) {
    const int row = s_.queue.RowOfTask(info.TaskIndex);
    if (row < 0) return;
    if (!info.KeptPartialFile.empty()) {
        // The destination held a file before this run: it is left as it was
        // and what the stopped run wrote is kept beside it.
        s_.log.AppendFramed(QStringLiteral("***转换被终止，原有文件未改动，已转换的部分保存为: ") +
                            FromStd(info.KeptPartialFile));
    }
    const bool finished = info.Finished && !info.Exception;
    if (finished && !info.MovedOutputFile.empty()) {
        s_.log.AppendFramed(
            QStringLiteral("***转换时输出文件名已被另一个文件占用，原文件未改动，输出保存为: ") +
            NameFromBytes(info.MovedOutputFile));
    }
    ConversionJob& job = s_.queue.At(row);
    if (job.outcome == JobOutcome::Pending) {
        job.fraction = 1.0;
        if (finished) {
            job.outcome = JobOutcome::Done;
        } else if (!info.Exception && s_.report.Stopped()) {
            job.outcome = JobOutcome::Stopped;
        } else {
            job.outcome = JobOutcome::Failed;
        }
        ShowProgress();
        s_.report.NotifyWhenComplete(s_.queue);
    }
    if (finished) {
        job.progress = 100;
        job.status = kStatusDone;
        s_.queue.Changed(row);
        s_.recovery.Save();
    }
    if (info.Exception) {
        // Also when the batch end was handled first and marked this row done.
        job.MarkFailed(job.startError.isEmpty() ? FromStd(info.ExceptionMsg) : job.startError);
        s_.queue.Changed(row);
    }
}

void BatchRun::HandleBatchEnd() {
    if (phase_ == BatchPhase::Idle) return;
    const bool stopped = phase_ == BatchPhase::Stopping;
    QueueSaveHold hold(s_.recovery);
    SetPhase(BatchPhase::Idle);
    const auto setStatus = [this](int row, const QString& status) {
        s_.queue.At(row).status = status;
        s_.queue.Changed(row);
        s_.recovery.Save();
    };
    if (stopped) {
        for (int row = 0; row < s_.queue.Count(); ++row) {
            const QString& status = s_.queue.Job(row).status;
            if (status == kStatusConverting || status == kStatusPaused) {
                setStatus(row, kStatusStopped);
            }
        }
    } else if (const int selected = hooks_.selectedRow();
               selected >= 0 && selected < s_.queue.Count()) {
        // The selected row counts as done, unless its file failed or was left
        // out of the batch: a failure is never shown as success.
        const ConversionJob& job = s_.queue.Job(selected);
        if (job.task >= 0 && !job.failed && job.status != kStatusDone) {
            setStatus(selected, kStatusDone);
        }
    }
    s_.calls([&] { s_.calls.Port().ClearTasks(); });
    s_.report.Ended(s_.queue);
    if (hooks_.ended) hooks_.ended();
}

}  // namespace zorvex::app
