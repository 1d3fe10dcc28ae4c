// The main window controller: the commands and the fields of the window, its
// queue of conversion jobs and the selection, wired to the parts that do the
// work (the add pipeline, the batch, the queue kept for a crash, the
// conversion log, the desktop report and the completion action). Widgets only
// show its state and forward clicks.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/core/workbench/batch_report.h"
#include "app/core/workbench/batch_run.h"
#include "app/core/workbench/completion_action.h"
#include "app/core/workbench/conversion_job.h"
#include "app/core/workbench/conversion_log.h"
#include "app/core/workbench/converter_calls.h"
#include "app/core/workbench/file_adder.h"
#include "app/core/workbench/output_naming.h"
#include "app/core/workbench/queue_model.h"
#include "app/core/workbench/queue_recovery.h"
#include "app/core/workbench/task_slots.h"

namespace zorvex::app {

class BackgroundWork;
class ConverterPort;
class DesktopNotifier;
class FormatDialogs;
class LauncherEntry;
class PowerControl;
class PreviewPanel;
class QueueStore;
class SettingsStore;
struct SavedQueue;
class Shell;
class WorkbenchUi;

// Enabled commands. The queue group's "上移", "下移", "移除", "清空" show the
// same flags as active or inactive; the completion choice and "打开" are
// always enabled.
struct CommandStates {
    bool add = true;
    bool remove = false;
    bool clear = false;
    bool start = false;
    bool pause = false;
    bool stop = false;
    bool browse = true;
    bool naming = true;
    bool moveUp = true;  // shown active at start-up although nothing can move
    bool moveDown = true;
    bool operator==(const CommandStates&) const = default;
};

class WorkbenchController : public QObject {
    Q_OBJECT
public:
    struct Services {
        ConverterPort& converter;
        SettingsStore& settings;
        Shell& shell;
        PowerControl& power;
        WorkbenchUi& ui;
        FormatDialogs& formats;
        // Opens the files being added on other threads.
        BackgroundWork& background;
        PreviewPanel* preview = nullptr;  // none until the panel exists
        QString libraryFolder;            // "LibAV" in the program's folder
        QString defaultOutputFolder;      // ~/Video_Directory
        QString programFolder;            // its read-only files: skins, help
        // The desktop: a notification when a batch ends unseen, the batch's
        // progress on the launcher entry. None: not shown.
        DesktopNotifier* notifier = nullptr;
        LauncherEntry* launcher = nullptr;
        // Where the queue is kept so that it survives a crash. None: not kept.
        QueueStore* queueStore = nullptr;
    };

    explicit WorkbenchController(Services services, QObject* parent = nullptr);
    ~WorkbenchController() override;

    // Start-up after the window exists (the skin is applied by the window):
    // empty slot table, output folder, defaults, snapshot picture type, flags.
    void Startup();
    // A queue that a run which did not end normally left in the queue store
    // is offered back ("上次的转换列表没有完成，是否恢复？") and restored when the
    // user agrees; either way the store then holds this run's queue.
    void OfferSavedQueue() { recovery_.Offer(); }
    // Appends the saved rows as jobs (rows that were converting or paused
    // return to "准备"; what their killed run left in the output folders is
    // removed). Rows whose source cannot be opened any more are left out and
    // named in the log. Returns the number of rows restored.
    int RestoreQueue(const SavedQueue& queue) { return recovery_.Restore(queue); }
    // The preview panel the queue drives; nullptr for none.
    void SetPreviewPanel(PreviewPanel* panel) { s_.preview = panel; }

    // Queue.
    QueueModel& Queue() { return queue_; }
    const std::vector<ConversionJob>& Rows() const { return queue_.Jobs(); }
    int RowCount() const { return queue_.Count(); }
    int SelectedRow() const { return selected_; }
    TaskSlotTable Slots() const { return queue_.Slots(); }
    const CommandStates& Commands() const { return commands_; }

    // Fields.
    const QString& OutputFolder() const { return output_.folder; }
    void SetOutputFolder(const QString& folder);
    int NamingPolicy() const { return output_.namingPolicy; }
    void SetNamingPolicy(int index);
    int CompletionAction() const { return completionAction_; }
    void SetCompletionAction(int index);
    // 0 "闲置时进行" to 3 "正常转换"; stored in system.ini.
    int CpuPriority() const { return cpuPriority_; }
    void SetCpuPriority(int index);
    // kFilesAtOnceAuto ("自动") or 0 to 9 for "1个文件" to "10个文件"; stored
    // in system.ini.
    int FilesAtOnce() const { return filesAtOnce_; }
    void SetFilesAtOnce(int index);
    // The files the next batch of `rows` rows converts at once.
    int FilesAtOnceFor(int rows) const;
    BatchPhase Phase() const { return batch_.Phase(); }
    bool Paused() const { return Phase() == BatchPhase::Paused; }
    bool StopRequested() const { return Phase() == BatchPhase::Stopping; }
    bool Converting() const { return Phase() != BatchPhase::Idle; }
    // An add command runs (its windows, or the opens of its files).
    bool Adding() const { return adder_.Adding(); }
    const QString& PreviewFile() const { return previewFile_; }
    ConversionLog& Log() { return log_; }

    // Add commands.
    void AddOneFile() { adder_.AddOneFile(); }
    void AddSeveralFiles() { adder_.AddSeveralFiles(); }
    // As "添加多个视频文件" with this list in place of the dialog's.
    void AddDroppedFiles(const QStringList& files) { adder_.AddDroppedFiles(files); }
    // Files and folders from the command line, another start or a drop: each
    // folder stands for the media files inside it, and the list is added as
    // "添加多个视频文件" would add it, in the given order. Paths that do not
    // exist are named in a message. While an add or a batch runs, the files
    // wait and are added when it has ended.
    void OpenFiles(const QStringList& paths) { adder_.OpenFiles(paths); }

    // Queue commands.
    void RemoveSelected();
    void ClearQueue();
    void MoveUp();
    void MoveDown();
    void StartOrResume();
    void PauseBatch();
    void StopBatch();
    void ChooseOutputFolder();
    void OpenOutputFolder();
    void ShowMediaInformation();
    // A row became selected in the view (-1: a click left none selected).
    void SelectRow(int row);

    // Help menu.
    void OpenHelp();
    void OpenWebsite();
    void OpenMail();

    // Routes the log router's messages (delivered on the main thread) into the
    // conversion log.
    void AttachLogRouter() { log_.AttachRouter(); }
    // Appends one line to the conversion log (the preview's open failures).
    void AppendLog(const QString& line) { log_.Append(line); }

    // The window is closing: detach from the converter, the preview and the
    // log router, then stop whatever still runs and wait for it. A normal end
    // (the user closed the window) removes the saved queue. A stop from outside
    // (a signal, the end of the session) keeps it for the next start when it
    // holds a row that is not done, or when the question whether to restore
    // the queue left before has not been answered.
    enum class CloseKind { Normal, Stopped };
    void Close(CloseKind kind = CloseKind::Normal);

signals:
    void CommandsChanged();
    // The controller moved the selection (an add, a move, a remove).
    void SelectionChanged(int row);
    void OutputFolderChanged(const QString& folder);
    void FieldsChanged();
    // A line for the status bar (the progress of a long add); empty: none.
    void StatusMessage(const QString& text);
    // The batch-end event has been handled (rows marked, tasks cleared).
    void BatchEnded();

private:
    bool AppendToQueue(ConversionJob job);
    void SayQueueFull();
    void SelectRowInternal(int row);
    void MoveSelected(int by);

    void ViewsEmpty();
    void ViewsReady();
    void ViewsConverting();
    void SetCommands(const CommandStates& states);
    void FollowBatch(BatchPhase from, BatchPhase to);
    void BatchEndHandled();

    Services s_;
    CommandStates commands_;
    CommandStates commandsBeforeAdd_;
    int selected_ = -1;
    bool reordering_ = false;  // a move or a removal: the preview does not follow
    bool closed_ = false;
    QString previewFile_;

    OutputChoice output_;
    int completionAction_ = caOpenFolder;
    int cpuPriority_ = 3;
    int filesAtOnce_ = -1;  // kFilesAtOnceAuto

    // In the order they need each other.
    ConversionLog log_;
    QueueModel queue_;
    ConverterCalls calls_{s_.converter, log_};
    CompletionActionRunner completion_{s_.power, s_.shell, log_};
    BatchReport report_{s_.ui, s_.notifier, s_.launcher};
    QueueRecovery recovery_;
    BatchRun batch_;
    FileAdder adder_;
};

}  // namespace zorvex::app
