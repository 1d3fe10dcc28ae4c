#include "app/core/workbench/file_adder.h"

#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <utility>
#include <vector>

#include "app/core/native_names.h"
#include "app/core/workbench/background_work.h"
#include "app/core/workbench/conversion_log.h"
#include "app/core/workbench/converter_calls.h"
#include "app/core/workbench/format_dialogs.h"
#include "app/core/workbench/output_naming.h"
#include "app/core/workbench/queue_model.h"
#include "app/core/workbench/source_paths.h"
#include "app/core/workbench/startup.h"
#include "app/core/workbench/task_builder.h"
#include "app/core/workbench/workbench_ui.h"
#include "media/output_paths.h"

namespace zorvex::app {

namespace {

const QString kPrompt = QStringLiteral("提示");
// Adds of more files than this show their progress in the status bar.
constexpr qsizetype kQuietAddFiles = 3;
// The longest the queue takes over the window's thread at a time.
constexpr qint64 kAddSliceMs = 15;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

bool IsSourceFile(const QString& path) {
    return KindOfPath(path) == PathKind::kFile;
}

}  // namespace

// An add: the files it opens, in the order they were chosen or given, and
// how far they have been queued.
struct FileAdder::AddRun {
    bool alone = false;
    QStringList files;  // up to the first that is not a file
    bool endedEarly = false;
    std::vector<TInputOptions> inputs;
    // Filled by the opens as they finish, in any order.
    std::vector<std::optional<OpenedSource>> opened;
    std::vector<FileStamp> stamps;
    int next = 0;             // the next file to queue
    int shown = -1;           // the count the status bar shows
    bool queueing = false;    // QueueOpened runs (its message boxes let events in)
    bool continuing = false;  // a QueueOpened call is scheduled
    // Read by the opens still waiting to run: the add has ended.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

FileAdder::FileAdder(Services services, Hooks hooks)
    : s_(std::move(services)), hooks_(std::move(hooks)) {}

FileAdder::~FileAdder() {
    Cancel();
}

void FileAdder::Cancel() {
    if (!run_) return;
    *run_->cancelled = true;
    run_.reset();
}

bool FileAdder::Ready() {
    // Nothing is queued that could not be written: an output folder that
    // cannot be used is refused before any file is chosen or opened.
    return s_.calls.LibrariesReady(s_.libraryFolder, s_.ui) &&
           UsableOutputFolder(s_.output.folder, s_.ui);
}

void FileAdder::AddOneFile() {
    if (!hooks_.canAdd() || adding_) return;
    BeginAdd();
    s_.formats.ResetPendingSettings();
    if (!Ready()) return EndAdd();
    const QString path = s_.ui.ChooseSourceFile(OpenDialogNameFilters());
    if (path.isEmpty() || !IsSourceFile(path)) return EndAdd();
    s_.formats.SetSourceFile(path);
    if (!s_.formats.ChooseFormat(true, s_.output.folder)) return EndAdd();
    OpenAndQueue({path}, true);
}

void FileAdder::AddSeveralFiles() {
    if (!hooks_.canAdd() || adding_) return;
    AddFiles({}, true);
}

void FileAdder::AddDroppedFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    if (adding_) {
        // Taken up when the add that runs has ended.
        waitingFiles_ += files;
        return;
    }
    if (!hooks_.canAdd()) return;
    AddFiles(files, false);
}

void FileAdder::OpenFiles(const QStringList& paths) {
    const SourceFiles sources = CollectSourceFiles(paths);
    if (!sources.missing.isEmpty()) {
        s_.ui.Inform(
            QStringLiteral("找不到下列文件或文件夹：\n") + ShownName(sources.missing.join('\n')),
            kPrompt);
    }
    if (sources.files.isEmpty()) return;
    const bool wasWaiting = !waitingFiles_.isEmpty();
    waitingFiles_ += sources.files;
    if (adding_) return;  // taken up when that add has ended
    if (!hooks_.canAdd()) {
        if (!wasWaiting) {
            s_.ui.Inform(QStringLiteral("正在转换，这些文件将在本次转换结束后加入转换列表。"),
                         kPrompt);
        }
        return;
    }
    AddWaitingFiles();
}

void FileAdder::AddWaitingFiles() {
    if (waitingFiles_.isEmpty() || adding_ || !hooks_.canAdd()) return;
    QStringList files;
    files.swap(waitingFiles_);
    AddFiles(files, false);
}

void FileAdder::ScheduleWaitingFiles() {
    if (waitingFiles_.isEmpty()) return;
    // Later, from the event loop: not inside the add or the batch end that
    // kept the files waiting.
    QMetaObject::invokeMethod(
        this, [this] { AddWaitingFiles(); }, Qt::QueuedConnection);
}

void FileAdder::AddFiles(const QStringList& given, bool fromDialog) {
    BeginAdd();
    s_.formats.ResetPendingSettings();
    if (!Ready()) return EndAdd();
    const QStringList files = fromDialog ? s_.ui.ChooseSourceFiles(OpenDialogNameFilters()) : given;
    if (files.isEmpty()) return EndAdd();
    // The settings window shows (and measures) a source: the first one walked.
    s_.formats.SetSourceFile(files.first());
    if (!s_.formats.ChooseFormat(false, s_.output.folder)) return EndAdd();
    OpenAndQueue(files, false);
}

void FileAdder::BeginAdd() {
    adding_ = true;
    rowsAdded_ = false;
    saveHold_.emplace(s_.recovery);
    hooks_.began();
}

void FileAdder::EndAdd() {
    Cancel();
    if (!adding_) return;
    adding_ = false;
    if (progressShown_) {
        progressShown_ = false;
        hooks_.status({});
    }
    // The commands held during the add come back, with what the new rows allow.
    hooks_.ended(rowsAdded_);
    saveHold_.reset();
    ScheduleWaitingFiles();
}

void FileAdder::OpenAndQueue(const QStringList& files, bool alone) {
    auto run = std::make_shared<AddRun>();
    run->alone = alone;
    for (const QString& file : files) {
        if (!IsSourceFile(file)) {
            run->endedEarly = true;
            break;
        }
        run->files << file;
    }
    if (run->files.isEmpty()) return EndAdd();
    const int count = static_cast<int>(run->files.size());
    run->opened.resize(count);
    run->stamps.resize(count);
    run->inputs.reserve(count);
    for (const QString& file : run->files) {
        // The recipe's input half reads the settings window: taken here, on
        // this thread, for every file before any open starts.
        s_.formats.SetSourceFile(file);
        TaskRecipe recipe;
        recipe.alone = alone;
        recipe.applyInput = [&](TInputOptions& input) {
            s_.formats.ApplyInputSettings(input, alone);
        };
        run->inputs.push_back(TaskInput(BytesOfName(file), recipe));
    }
    run_ = run;
    hooks_.holdCommands();
    ShowAddProgress();
    ConverterPort& converter = s_.calls.Port();
    for (int i = 0; i < count; ++i) {
        auto result = std::make_shared<std::pair<OpenedSource, FileStamp>>();
        const std::string file = BytesOfName(run->files[i]);
        const TInputOptions input = run->inputs[i];
        const QString path = run->files[i];
        auto cancelled = run->cancelled;
        s_.background.Run(
            [&converter, result, file, input, path, cancelled] {
                if (*cancelled) return;
                result->second = StampOf(path);
                result->first = OpenSource(converter, file, input);
            },
            this,
            [this, run, i, result] {
                if (run_ != run) return;  // that add has ended
                run->stamps[i] = result->second;
                run->opened[i] = std::move(result->first);
                ScheduleQueueing(run);
            });
    }
}

void FileAdder::ShowAddProgress() {
    if (!run_ || run_->files.size() <= kQuietAddFiles || run_->shown == run_->next) return;
    run_->shown = run_->next;
    progressShown_ = true;
    hooks_.status(QStringLiteral("正在添加文件 %1/%2").arg(run_->next).arg(run_->files.size()));
}

void FileAdder::ScheduleQueueing(const std::shared_ptr<AddRun>& run) {
    // The results of a few hundred opens arrive as posted calls, which the
    // event loop delivers in one go: they only store their result, and the
    // queueing runs later in slices, one per turn of the loop, so input,
    // painting and timers get in between.
    if (run->continuing) return;
    run->continuing = true;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            run->continuing = false;
            if (run_ == run) QueueOpened(run);
        },
        Qt::QueuedConnection);
}

void FileAdder::QueueOpened(const std::shared_ptr<AddRun>& run) {
    // A message box of an earlier file lets later results in: the loop that
    // showed it takes them up when it goes on.
    if (run->queueing) return;
    run->queueing = true;
    QElapsedTimer slice;
    slice.start();
    const int count = static_cast<int>(run->files.size());
    bool stopWalk = false;
    while (run_ == run && run->next < count && run->opened[run->next].has_value()) {
        const int i = run->next++;
        OpenedSource opened = std::move(*run->opened[i]);
        run->opened[i].reset();
        QueueOpenedFile(*run, i, opened, &stopWalk);
        if (stopWalk) {
            run->endedEarly = true;
            break;
        }
        // The window stays responsive however many results are waiting: the
        // rest follow from the event loop.
        if (slice.elapsed() >= kAddSliceMs) {
            if (run->next < count) ScheduleQueueing(run);
            break;
        }
    }
    run->queueing = false;
    if (run_ != run) return;
    if (stopWalk || run->next >= count) {
        if (!run->alone && !run->endedEarly && s_.queue.Count() > 0) {
            hooks_.select(s_.queue.Count() - 1);
        }
        EndAdd();
        return;
    }
    ShowAddProgress();
}

void FileAdder::QueueOpenedFile(const AddRun& run, int i, const OpenedSource& opened,
                                bool* stopWalk) {
    const QString& path = run.files[i];
    if (!s_.queue.HasFreeSlot()) {
        hooks_.queueFull();
        *stopWalk = true;
        return;
    }
    s_.formats.SetSourceFile(path);
    TaskRecipe recipe;
    recipe.alone = run.alone;
    recipe.confirmedOutput = BytesOfName(s_.formats.ProposedOutputFile());
    recipe.outputFolder = BytesOfName(s_.output.folder);
    const bool alone = run.alone;
    recipe.applyOutput = [&](TOutputOptions& output) {
        s_.formats.ApplyOutputSettings(output, alone);
    };
    const int policy = s_.output.namingPolicy;
    recipe.outputName = [policy](const std::string& proposed) {
        return policy == npNewName ? UniqueOutputName(proposed) : proposed;
    };
    ConverterPort& converter = s_.calls.Port();
    BuiltTask built;
    built.failure = TaskFailure::NotAdded;  // unless the builder returns (the calls log why)
    s_.calls([&] {
        built = ListOpenedSource(converter, BytesOfName(path), run.inputs[i], opened, recipe);
    });
    switch (built.failure) {
        case TaskFailure::None:
            break;
        case TaskFailure::Unreadable: {
            s_.log.AppendFramed(QStringLiteral("***文件打开失败 ") + FromStd(built.error));
            // Name the file and say why, so a user adding many files knows
            // which one and what to fix. The engine's reason starts with the
            // file's name, which the box already gives on its own line.
            QString reason = FromStd(built.error);
            if (reason.startsWith(path + QStringLiteral(": "))) reason.remove(0, path.size() + 2);
            s_.ui.Inform(QStringLiteral("无法识别的音频或视频文件！\n%1\n%2")
                             .arg(QDir::toNativeSeparators(path), reason),
                         kPrompt);
            return;
        }
        case TaskFailure::NotAdded:
            s_.log.AppendFramed(QStringLiteral("***打开文件失败: ") + FromStd(built.error));
            *stopWalk = true;
            return;
        case TaskFailure::NoOutput:
            s_.log.AppendFramed(QStringLiteral("***不能进行正常转换: ") + FromStd(built.error));
            return;
    }
    if (alone) hooks_.previewFile(path);
    ConversionJob job = ConversionJob::Queued(built.input, built.output, built.outputBase);
    // The opened task serves the first batch, unless the file changes before.
    job.prepared = opened.prepared;
    job.stamp = run.stamps[i];
    if (!hooks_.append(std::move(job))) {
        s_.calls([&] { converter.RemoveTask(built.index); });
        *stopWalk = true;
        return;
    }
    rowsAdded_ = true;
    s_.log.AppendFramed(QStringLiteral("装入成功."));
    if (alone) hooks_.select(s_.queue.Count() - 1);
}

}  // namespace zorvex::app
