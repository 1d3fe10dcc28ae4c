/*
 * Implements the window controller. It keeps the enabled commands, the fields, the selection and
 * the queue, and it hands the longer work to its recovery, batch and adder members through hooks
 * that call back into it. Each queue and batch command first checks its own flag in commands_, so
 * a click on a disabled button does nothing. The batch reports phase changes through FollowBatch,
 * which rewrites the flags, and reports its end through BatchEndHandled. Appends, removals, clears
 * and moves each call recovery_.Save, so the kept queue follows every change to the rows.
 */
#include "app/core/workbench/controller.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/core/native_names.h"
#include "app/core/workbench/background_work.h"
#include "app/core/workbench/converter_port.h"
#include "app/core/workbench/format_dialogs.h"
#include "app/core/workbench/product_info.h"
#include "app/core/workbench/startup.h"
#include "app/core/workbench/workbench_ui.h"
#include "app/platform/settings_store.h"
#include "app/platform/shell.h"
#include "media/cpu_cores.h"

namespace zorvex::app {

namespace {

const QString kPrompt = QStringLiteral("提示");

// A slash is added only when the folder lacks one: "/opt/app" and "x" give "/opt/app/x", and
// "/opt/app/" gives the same.
QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

}  // namespace

// recovery_, batch_ and adder_ take references to log_, queue_, calls_ and report_, which the
// header declares before them and which are therefore built first; their lambdas capture this and
// call back into the controller.
WorkbenchController::WorkbenchController(Services services, QObject* parent)
    : QObject(parent),
      s_(std::move(services)),
      recovery_(
          QueueRecovery::Services{s_.queueStore, queue_, calls_, log_, s_.ui, s_.libraryFolder},
          QueueRecovery::Hooks{
              .busy = [this] { return Converting() || Adding(); },
              .append = [this](ConversionJob job) { return AppendToQueue(std::move(job)); },
              .select = [this](int row) { SelectRowInternal(row); },
          }),
      batch_(BatchRun::Services{calls_, queue_, log_, report_, recovery_, s_.ui},
             BatchRun::Hooks{
                 .selectedRow = [this] { return selected_; },
                 .phaseChanged = [this](BatchPhase from, BatchPhase to) { FollowBatch(from, to); },
                 .ended = [this] { BatchEndHandled(); },
             }),
      adder_(FileAdder::Services{calls_, s_.ui, s_.formats, s_.background, log_, queue_, recovery_,
                                 output_, s_.libraryFolder},
             FileAdder::Hooks{
                 .canAdd = [this] { return commands_.add; },
                 .append = [this](ConversionJob job) { return AppendToQueue(std::move(job)); },
                 .queueFull = [this] { SayQueueFull(); },
                 .select = [this](int row) { SelectRowInternal(row); },
                 .previewFile = [this](const QString& file) { previewFile_ = file; },
                 .began = [this] { commandsBeforeAdd_ = commands_; },
                 // Nothing but the queue's own progress until the add has ended.
                 .holdCommands =
                     [this] {
                         // While the files are opened, every command is off; the began hook saved
                         // the flags from before, and the ended hook brings them back.
                         CommandStates held;
                         held.add = held.remove = held.clear = held.start = held.pause = false;
                         held.stop = held.browse = held.naming = held.moveUp = held.moveDown =
                             false;
                         SetCommands(held);
                     },
                 .ended =
                     [this](bool rowsAdded) {
                         // After Close, the end of an add changes nothing. If rows were added, the
                         // ready set applies; otherwise the flags from before the add return
                         // exactly as they were.
                         if (closed_) return;
                         rowsAdded ? ViewsReady() : SetCommands(commandsBeforeAdd_);
                     },
                 .status = [this](const QString& text) { emit StatusMessage(text); },
             }) {}

WorkbenchController::~WorkbenchController() {
    // An add that is cut short by this saves nothing on its way out.
    recovery_.StopSaving();
}

void WorkbenchController::Startup() {
    queue_.Clear();
    SetOutputFolder(BootstrapOutputFolder(s_.settings, s_.defaultOutputFolder));
    // The completion action and the naming policy restart at their defaults on each start; only
    // CPU priority and files-at-once are read from the settings.
    completionAction_ = caOpenFolder;
    cpuPriority_ = ReadCpuPriority(s_.settings);
    filesAtOnce_ = ReadFilesAtOnce(s_.settings);
    output_.namingPolicy = npNewName;
    ResolveSnapshotPictureType(s_.settings);  // writes the default type when none is set
    reordering_ = false;
    CommandStates startup;  // empty, with "上移"/"下移" shown active
    SetCommands(startup);
    emit FieldsChanged();
    // The FFmpeg libraries load now, before the window shows, so that the
    // first add does not load them on the window's thread while the user
    // waits (the add still checks them and reports a failure). On this
    // thread: a library's per-thread data made while it loads must live as
    // long as the process.
    if (!s_.converter.LibrariesLoaded()) s_.converter.LoadLibraries(s_.libraryFolder.toStdString());
}

// ---- fields ----------------------------------------------------------------

void WorkbenchController::SetOutputFolder(const QString& folder) {
    // The folder is taken unchecked; it is checked by UsableOutputFolder only when a batch starts.
    output_.folder = folder;
    emit OutputFolderChanged(folder);
}

void WorkbenchController::SetNamingPolicy(int index) {
    // Indexes outside 0..1 are ignored. A valid index emits FieldsChanged even when it equals the
    // current policy.
    if (index < 0 || index > 1) return;
    output_.namingPolicy = index;
    emit FieldsChanged();
}

void WorkbenchController::SetCompletionAction(int index) {
    if (index < 0 || index > 2) return;
    completionAction_ = index;
    emit FieldsChanged();
}

void WorkbenchController::SetCpuPriority(int index) {
    // An unchanged value returns early, so the settings file is written only on a real change.
    if (index < 0 || index > 3 || index == cpuPriority_) return;
    cpuPriority_ = index;
    WriteCpuPriority(s_.settings, index);
    emit FieldsChanged();
}

void WorkbenchController::SetFilesAtOnce(int index) {
    // Accepts kFilesAtOnceAuto and indexes up to 9; any other value, and the current one, leaves
    // the settings alone.
    if (index < kFilesAtOnceAuto || index > 9 || index == filesAtOnce_) return;
    filesAtOnce_ = index;
    WriteFilesAtOnce(s_.settings, index);
    emit FieldsChanged();
}

int WorkbenchController::FilesAtOnceFor(int rows) const {
    // Automatic: each file then runs its codecs on its share of the cores
    // (the converter's automatic thread count).
    if (filesAtOnce_ == kFilesAtOnceAuto) return AutoFilesAtOnce(rows);
    // Index 0 means one file, hence the +1. The result is capped by the row count and kept at
    // least 1. For example, index 3 with 2 rows gives 2, and with 0 rows gives 1.
    return std::max(1, std::min(rows, filesAtOnce_ + 1));
}

// ---- commands ------------------------------------------------------------------

void WorkbenchController::SetCommands(const CommandStates& states) {
    // Equal flags emit nothing, so setting the same state again does not make the widgets refresh.
    if (states == commands_) return;
    commands_ = states;
    emit CommandsChanged();
}

void WorkbenchController::ViewsEmpty() {
    // The default flags with the moves turned off: add, browse and naming stay on, and everything
    // else is off.
    CommandStates c;
    c.moveUp = c.moveDown = false;
    SetCommands(c);
}

void WorkbenchController::ViewsReady() {
    // The defaults plus remove, clear and start; the moves stay on from the defaults.
    CommandStates c;
    c.remove = c.clear = c.start = true;
    SetCommands(c);
}

void WorkbenchController::ViewsConverting() {
    CommandStates c;
    // Every flag but pause and stop is off, because remove, clear and start default to false.
    c.add = c.browse = c.naming = c.moveUp = c.moveDown = false;
    c.pause = c.stop = true;
    SetCommands(c);
}

void WorkbenchController::FollowBatch(BatchPhase from, BatchPhase to) {
    CommandStates c = commands_;
    switch (to) {
        // Idle always returns to the ready set, whatever the flags were before.
        case BatchPhase::Idle:
            return ViewsReady();
        case BatchPhase::Running:
            // A new start takes the converting set. Coming back from Paused only swaps start for
            // pause and keeps every other flag.
            if (from != BatchPhase::Paused) return ViewsConverting();
            c.pause = true;
            c.start = false;
            break;
        case BatchPhase::Paused:
            c.pause = false;
            c.start = true;
            break;
        case BatchPhase::Stopping:
            // Nothing may start or pause a batch that is ending: "转换" and
            // "暂停" stay disabled until the batch end arrives.
            c.stop = c.start = c.pause = false;
            break;
    }
    SetCommands(c);
}

// ---- rows ----------------------------------------------------------------------

void WorkbenchController::SelectRow(int row) {
    // A row past the end counts as no selection. With no selection the player closes, while the
    // commands and previewFile_ stay as they were.
    if (row >= RowCount()) row = -1;
    selected_ = row;
    if (row < 0) {
        if (s_.preview) s_.preview->ClosePlayer();
        return;
    }
    // While a batch runs, remove stays off even with a row selected.
    if (!Converting()) {
        CommandStates c = commands_;
        c.remove = true;
        SetCommands(c);
    }
    previewFile_ = queue_.Job(row).sourceFile;
    // During a move or a removal the preview keeps showing what it had, but previewFile_ still
    // follows the row.
    if (!reordering_ && s_.preview) s_.preview->ShowFile(previewFile_);
}

// Used when the controller moves the selection itself. The signal tells the view, whereas
// SelectRow alone answers a change that came from the view.
void WorkbenchController::SelectRowInternal(int row) {
    SelectRow(row);
    emit SelectionChanged(selected_);
}

void WorkbenchController::SayQueueFull() {
    s_.ui.Inform(QStringLiteral("转换列表已满（最多 %1 个文件），请先清空列表再添加文件。")
                     .arg(TaskSlotTable::kSlotCount),
                 kPrompt);
}

bool WorkbenchController::AppendToQueue(ConversionJob job) {
    // A refused append is reported as a full queue, and the kept queue is not saved.
    if (!queue_.Append(std::move(job))) {
        SayQueueFull();
        return false;
    }
    // During an add the commands come back when it ends.
    if (!Adding()) ViewsReady();
    // The kept queue is saved after each appended row, so a crash during a long add loses at most
    // the row being added.
    recovery_.Save();
    return true;
}

void WorkbenchController::RemoveSelected() {
    if (!commands_.remove) return;
    if (selected_ < 0 || selected_ >= RowCount()) {
        s_.ui.Inform(QStringLiteral("请先选择您需要删除的项目！"), kPrompt);
        return;
    }
    const int row = selected_;
    reordering_ = true;
    if (s_.preview) s_.preview->ClosePlayer();
    // The converter's task at the same index is removed only when the row is ready and the
    // converter has at least as many tasks as there are rows.
    if (queue_.Job(row).status == kStatusReady && s_.converter.TaskCount() >= RowCount()) {
        calls_([&] { s_.converter.RemoveTask(row); });
    }
    // The view lets go of the row before it goes.
    selected_ = -1;
    emit SelectionChanged(-1);
    queue_.Remove(row);
    recovery_.Save();
    reordering_ = false;
    const bool any = RowCount() > 0;
    CommandStates c = commands_;
    c.remove = false;
    // The moves, clear and start follow whether any rows remain; remove waits for a new selection.
    c.moveUp = c.moveDown = c.clear = c.start = any;
    SetCommands(c);
    if (s_.preview) {
        s_.preview->ClosePlayer();
        s_.preview->RepaintPanel();
    }
}

void WorkbenchController::ClearQueue() {
    if (!commands_.clear) return;
    // The pending format settings and every converter task are cleared before the rows go.
    s_.formats.ResetPendingSettings();
    calls_([&] { s_.converter.ClearTasks(); });
    if (s_.preview) {
        s_.preview->ClosePlayer();
        s_.preview->RepaintPanel();
    }
    selected_ = -1;
    queue_.Clear();  // every slot empty again
    emit SelectionChanged(-1);
    ViewsEmpty();
    recovery_.Save();
}

void WorkbenchController::MoveUp() {
    // The first row cannot move up; both moves also need a valid selection.
    if (!commands_.moveUp || selected_ <= 0 || selected_ >= RowCount()) return;
    MoveSelected(-1);
}

void WorkbenchController::MoveDown() {
    // The last row, RowCount() - 1, cannot move down.
    if (!commands_.moveDown || selected_ < 0 || selected_ >= RowCount() - 1) return;
    MoveSelected(1);
}

// The selection moves with the row: row 2 moved by -1 becomes row 1 and stays selected. The swap
// and the reselection run with reordering_ set, so the preview keeps its file.
void WorkbenchController::MoveSelected(int by) {
    const int row = selected_;
    reordering_ = true;
    queue_.Swap(row, row + by);
    SelectRowInternal(row + by);
    reordering_ = false;
    recovery_.Save();
}

// ---- the batch -------------------------------------------------------------------

void WorkbenchController::StartOrResume() {
    if (!commands_.start) return;
    // The same command resumes a paused batch and skips the folder check; a new batch needs a
    // usable output folder first.
    if (Paused()) return batch_.Resume();
    if (!UsableOutputFolder(output_.folder, s_.ui)) return;
    // The hold on recovery_ lasts until Start returns.
    QueueSaveHold hold(recovery_);
    // The batch takes the fields as they are now; files-at-once is a callback, so the batch asks
    // for it with its own task count.
    batch_.Start(BatchSettings{output_.folder, output_.namingPolicy, cpuPriority_,
                               [this](int tasks) { return FilesAtOnceFor(tasks); }});
}

void WorkbenchController::PauseBatch() {
    if (commands_.pause) batch_.Pause();
}

void WorkbenchController::StopBatch() {
    if (!commands_.stop) return;
    // Declining the question leaves the batch running.
    if (!s_.ui.Confirm(QStringLiteral("您确实要终止目前的转换工作吗？"),
                       QStringLiteral("提示信息"))) {
        return;
    }
    // The batch may have ended while the question was open: nothing to stop,
    // and its end has already set the commands.
    if (Converting()) batch_.Stop();
}

void WorkbenchController::BatchEndHandled() {
    // The completion action runs first, then the window is told, and only then may files that
    // waited during the batch be added.
    completion_.Run(completionAction_, output_.folder);
    emit BatchEnded();
    adder_.ScheduleWaitingFiles();
}

// ---- folders, information, help ------------------------------------------------------

void WorkbenchController::ChooseOutputFolder() {
    if (!commands_.browse) return;
    const QString folder = s_.ui.ChooseFolder(QStringLiteral("选择输出文件存放目录"));
    // An empty answer, such as a cancelled dialog, changes nothing.
    if (folder.isEmpty()) return;
    SetOutputFolder(folder);
    // The folder is shown at once, but it is written to the settings only when it exists as a
    // folder.
    if (KindOfPath(folder) == PathKind::kFolder) {
        s_.settings.WriteString(QStringLiteral("OutPath"), QStringLiteral("OutPath"), folder);
    }
}

void WorkbenchController::OpenOutputFolder() {
    // Unlike the browse command, this checks no command flag.
    completion_.OpenFolder(output_.folder);
}

void WorkbenchController::ShowMediaInformation() {
    // This needs a selected row whose source is still a regular file; otherwise it does nothing
    // and shows no message.
    if (selected_ < 0 || selected_ >= RowCount()) return;
    const QString& file = queue_.Job(selected_).sourceFile;
    if (KindOfPath(file) == PathKind::kFile) s_.ui.ShowMediaInformation(file);
}

void WorkbenchController::OpenHelp() {
    const QString file = JoinPath(s_.programFolder, kHelpDocument);
    // A missing help file and a failed open each give their own warning naming the path.
    if (!QFileInfo(file).isFile()) {
        s_.ui.Warn(QStringLiteral("找不到帮助文件 %1").arg(file), kPrompt);
        return;
    }
    if (!s_.shell.OpenUrl(QUrl::fromLocalFile(file))) {
        s_.ui.Warn(QStringLiteral("无法打开帮助文件 %1").arg(file), kPrompt);
    }
}

void WorkbenchController::OpenWebsite() {
    s_.shell.OpenUrl(QUrl(kWebsiteUrl));
}

void WorkbenchController::OpenMail() {
    s_.shell.OpenUrl(QUrl(kMailUrl));
}

// ---- closing ----------------------------------------------------------------------------

void WorkbenchController::Close(CloseKind kind) {
    // A second call returns at once. recovery_.Close is asked before closed_ is set and while
    // Adding() can still report a running add; its answer is passed to FinishClose at the end.
    if (closed_) return;
    const bool keepQueue = recovery_.Close(kind == CloseKind::Stopped, Adding());
    closed_ = true;
    adder_.Cancel();  // opens that have not started are skipped
    // The batch and the log router are detached before StopTask, so the events that stopping
    // causes are dropped.
    batch_.Detach();
    log_.DetachRouter();
    if (s_.preview) s_.preview->ClosePlayer();
    s_.preview = nullptr;
    // The progress is hidden only when a batch was still running.
    if (Converting()) report_.HideProgress();
    try {
        // Every task is stopped last, after the detaching, and any exception is swallowed so that
        // FinishClose always runs.
        s_.converter.StopTask(true);
    } catch (const std::exception&) {
        // Closing goes on whatever the component says.
    }
    recovery_.FinishClose(keepQueue);
}

}  // namespace zorvex::app
