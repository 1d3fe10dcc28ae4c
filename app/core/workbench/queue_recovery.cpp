#include "app/core/workbench/queue_recovery.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/core/native_names.h"
#include "app/core/workbench/conversion_log.h"
#include "app/core/workbench/converter_calls.h"
#include "app/core/workbench/queue_model.h"
#include "app/core/workbench/saved_queue.h"
#include "app/core/workbench/workbench_ui.h"
#include "media/output_paths.h"

namespace zorvex::app {

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QueueRecovery::QueueRecovery(Services services, Hooks hooks)
    : s_(std::move(services)), hooks_(std::move(hooks)) {}

void QueueRecovery::Save() {
    if (!s_.store || closed_) return;
    if (holds_ > 0) {
        wanted_ = true;
        return;
    }
    Write();
}

void QueueRecovery::Write() {
    if (!s_.store) return;
    wanted_ = false;
    SavedQueue queue;
    queue.rows.reserve(s_.queue.Jobs().size());
    for (const ConversionJob& job : s_.queue.Jobs()) {
        const TaskSlot& slot = job.records;
        queue.rows.push_back(SavedRow{slot.input, slot.output, job.status, slot.outputBase});
    }
    if (queue.rows.empty()) {
        s_.store->Remove();
    } else if (!s_.store->Save(queue) && !failed_) {
        failed_ = true;  // said once: it would fail again at every change
        s_.log.AppendFramed(QStringLiteral("***无法保存转换列表，程序意外结束时将无法恢复"));
    }
}

void QueueRecovery::Offer() {
    if (!s_.store || closed_) return;
    const std::optional<SavedQueue> saved = s_.store->Leftover();
    // Without the media libraries nothing could be restored: the queue is
    // kept for a start that has them.
    if (!saved || !s_.calls.LibrariesReady(s_.libraryFolder, s_.ui)) return;
    for (const QString& problem : saved->problems) {
        s_.log.AppendFramed(QStringLiteral("***") + problem);
    }
    // What cannot be restored is never lost: the file is moved aside before
    // this run saves its own queue.
    const bool setAside = !saved->problems.isEmpty();
    if (saved->rows.empty()) {
        SetAside();
        return;
    }
    // Files that arrive while the question is open are queued but not saved
    // yet: the saved queue is the one offered until it is answered and, when
    // rows of it could not be restored, has been moved aside.
    QueueSaveHold hold(*this);
    offering_ = true;
    const bool agreed =
        s_.ui.Confirm(QStringLiteral("上次的转换列表没有完成，是否恢复？"), QStringLiteral("提示"));
    offering_ = false;
    if (closed_) return;  // stopped while asked: the offered queue stays for the next start
    if (agreed) {
        const int restored = Restore(*saved);
        if (restored < static_cast<int>(saved->rows.size()) || setAside) SetAside();
    }
    wanted_ = true;  // this run's queue replaces the one left behind
}

void QueueRecovery::SetAside() {
    const QString name = s_.store->SetAside();
    if (!name.isEmpty()) {
        s_.log.AppendFramed(QStringLiteral("***上次的转换列表未能全部恢复，原列表已另存为: ") +
                            name);
    }
}

int QueueRecovery::Restore(const SavedQueue& queue) {
    if (hooks_.busy() || !s_.calls.LibrariesReady(s_.libraryFolder, s_.ui)) return 0;
    QueueSaveHold hold(*this);
    // A run that was killed left its locked temporary files beside the
    // outputs it was writing; the lock went with it.
    std::set<std::string> folders;
    for (const SavedRow& row : queue.rows) {
        const std::string& output = row.output.FileName;
        const size_t slash = output.rfind('/');
        if (slash != std::string::npos) folders.insert(slash == 0 ? "/" : output.substr(0, slash));
    }
    for (const std::string& folder : folders) {
        for (const std::string& removed : RemoveLeftoverTemporaries(folder)) {
            s_.log.Append(QStringLiteral("已删除上次转换留下的临时文件: ") + FromStd(removed));
        }
    }
    ConverterPort& converter = s_.calls.Port();
    int restored = 0;
    for (size_t i = 0; i < queue.rows.size(); ++i) {
        const SavedRow& row = queue.rows[i];
        if (!s_.queue.HasFreeSlot()) {
            s_.log.AppendFramed(
                QStringLiteral("***转换列表已满（最多 %1 个文件），上次的转换列表中有 %2 "
                               "个文件未恢复")
                    .arg(TaskSlotTable::kSlotCount)
                    .arg(queue.rows.size() - i));
            break;
        }
        int task = -1;
        s_.calls([&] { task = converter.AddTask(row.input.FileName, row.input); });
        if (task < 0) {
            s_.log.AppendFramed(QStringLiteral("***文件打开失败，未恢复该文件: ") +
                                ShownName(NameFromBytes(row.input.FileName)) + "  " +
                                FromStd(converter.LastError()));
            continue;
        }
        bool outputSet = false;
        s_.calls(
            [&] { outputSet = converter.SetOutputFile(task, row.output.FileName, row.output); });
        if (!outputSet) {
            s_.log.AppendFramed(QStringLiteral("***不能进行正常转换: ") +
                                FromStd(converter.LastError()));
            s_.calls([&] { converter.RemoveTask(task); });
            continue;
        }
        ConversionJob job = ConversionJob::Queued(row.input, row.output, row.outputBase);
        // A row that was being converted starts again; finished and stopped
        // rows say what they said.
        if (row.status == kStatusDone || row.status == kStatusStopped) job.status = row.status;
        if (row.status == kStatusDone) job.progress = 100;
        if (!hooks_.append(std::move(job))) {
            s_.calls([&] { converter.RemoveTask(task); });
            break;
        }
        ++restored;
    }
    if (restored > 0) hooks_.select(s_.queue.Count() - 1);
    return restored;
}

bool QueueRecovery::Close(bool stopped, bool adding) {
    // A stopped program keeps what was left to do; the rows' statuses were
    // saved as they changed (a converting row starts again when restored).
    bool keep = stopped && offering_;
    for (const ConversionJob& job : s_.queue.Jobs()) {
        if (!stopped || keep) break;
        keep = job.status != kStatusDone;
    }
    // A save held back by an add or a batch step is written now: nothing is
    // saved once closed.
    if (keep && !offering_ && (wanted_ || adding)) Write();
    closed_ = true;
    return keep;
}

void QueueRecovery::FinishClose(bool keep) {
    if (s_.store && !keep) s_.store->Remove();
}

}  // namespace zorvex::app
