// The add commands: the open dialogs and format windows, then the opens of
// the chosen files on background threads, and the files queued in the order
// they were given as their opens finish, a slice at a time so the window
// stays responsive. Files that arrive while an add or a batch runs wait for
// its end.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/workbench/conversion_job.h"
#include "app/core/workbench/queue_recovery.h"

namespace zorvex::app {

class BackgroundWork;
class ConversionLog;
class ConverterCalls;
class FormatDialogs;
class QueueModel;
class WorkbenchUi;
struct OpenedSource;
struct OutputChoice;

class FileAdder : public QObject {
    Q_OBJECT
public:
    struct Services {
        ConverterCalls& calls;
        WorkbenchUi& ui;
        FormatDialogs& formats;
        BackgroundWork& background;
        ConversionLog& log;
        QueueModel& queue;
        QueueRecovery& recovery;
        const OutputChoice& output;
        QString libraryFolder;
    };
    // What an add asks of the window controller.
    struct Hooks {
        std::function<bool()> canAdd;  // "添加" is enabled
        std::function<bool(ConversionJob)> append;
        std::function<void()> queueFull;  // says that no slot is left
        std::function<void(int row)> select;
        std::function<void(const QString& file)> previewFile;
        std::function<void()> began;         // before its windows
        std::function<void()> holdCommands;  // while its files open
        std::function<void(bool rowsAdded)> ended;
        std::function<void(const QString& text)> status;  // empty: none
    };
    FileAdder(Services services, Hooks hooks);
    ~FileAdder() override;

    // An add command runs (its windows, or the opens of its files).
    bool Adding() const { return adding_; }

    void AddOneFile();
    void AddSeveralFiles();
    void AddDroppedFiles(const QStringList& files);
    void OpenFiles(const QStringList& paths);
    // Takes up the files that waited, from the event loop.
    void ScheduleWaitingFiles();
    // The window closes: opens that have not started are skipped.
    void Cancel();

private:
    struct AddRun;
    void AddFiles(const QStringList& files, bool fromDialog);
    void AddWaitingFiles();
    bool Ready();  // libraries and output folder
    void BeginAdd();
    void EndAdd();
    void OpenAndQueue(const QStringList& files, bool alone);
    void ScheduleQueueing(const std::shared_ptr<AddRun>& run);
    void QueueOpened(const std::shared_ptr<AddRun>& run);
    void QueueOpenedFile(const AddRun& run, int i, const OpenedSource& opened, bool* stopWalk);
    void ShowAddProgress();

    Services s_;
    Hooks hooks_;
    bool adding_ = false;
    std::shared_ptr<AddRun> run_;
    // The queue is saved once the add has ended.
    std::optional<QueueSaveHold> saveHold_;
    bool rowsAdded_ = false;
    bool progressShown_ = false;
    QStringList waitingFiles_;  // opened while an add or a batch ran
};

}  // namespace zorvex::app
