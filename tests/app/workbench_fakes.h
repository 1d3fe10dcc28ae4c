// Scripted stand-ins for the converter, the screen and the format windows, so
// the workbench controller runs in tests without a display or an engine.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/workbench/background_work.h"
#include "app/core/workbench/controller.h"
#include "app/core/workbench/converter_port.h"
#include "app/core/workbench/format_dialogs.h"
#include "app/core/workbench/workbench_ui.h"
#include "app/platform/desktop_notifier.h"
#include "app/platform/launcher_entry.h"
#include "app/platform/power.h"
#include "app/platform/settings_store.h"
#include "app/platform/shell.h"
#include "tests/app/qt_test_app.h"
#include "tests/support/fixtures.h"
#include "tests/support/inline_background_work.h"
#include "tests/support/platform_fakes.h"
#include "tests/support/queue_store_fake.h"

namespace zorvex::app::test {

// Behaves like the component as far as the controller can tell: a task list
// that refuses changes while working, a batch that ends after every task has
// reported, a stop that reports every unfinished task.
class FakeConverter : public ConverterPort {
public:
    // One row of the fake's task list. hasOutput becomes true only through SetOutputFile, and
    // ended only through End.
    struct Task {
        std::string input;
        TInputOptions inputOptions;
        std::string output;
        TOutputOptions outputOptions;
        bool hasOutput = false;
        bool ended = false;
        PreparedSourcePtr source;  // the prepared source it was listed from
    };
    // The handle PrepareTask returns. task holds the input and, once SetOutputFile has run for its
    // row, the output too. StartTask sets ran on every source listed since the last clear, and
    // after that AddPreparedTask refuses it.
    struct Source : PreparedSource {
        Task task;
        bool ran = false;
    };

    // loaded starts true. A test sets it and loadable to false to act as if the media libraries
    // are missing.
    bool LibrariesLoaded() const override { return loaded; }
    // The folder is recorded even when loading fails. A failure leaves loaded unchanged and leaves
    // its message in lastError.
    bool LoadLibraries(const std::string& folder) override {
        loadedFrom = folder;
        if (!loadable) {
            lastError = "Load library libavcodec.so.59 error: not found";
            return false;
        }
        loaded = true;
        return true;
    }
    // Opens like the component: an unprobeable file is not recognised, an
    // unopenable one is refused when it becomes a task.
    PreparedSourcePtr PrepareTask(const std::string& fileName, const TInputOptions& options,
                                  TaskFailure* failure, std::string* error) override {
        // Holds the lock for the whole call, so the probes counter and the reads of the two sets
        // never overlap across threads.
        std::lock_guard lock(prepareMutex);
        ++probes;
        // The unprobeable set and a missing path are both checked before unopenable. So a path
        // that is not a regular file reports Unreadable even when it is also listed as unopenable.
        if (unprobeable.count(fileName) || !QFileInfo(QString::fromStdString(fileName)).isFile()) {
            *failure = TaskFailure::Unreadable;
            *error = fileName + ": Invalid data found when processing input";
            return nullptr;
        }
        if (unopenable.count(fileName)) {
            *failure = TaskFailure::NotAdded;
            *error = fileName + ": No such file or directory";
            return nullptr;
        }
        auto source = std::make_shared<Source>();
        // The new source carries only the input and its options: no output, not ended, and no
        // back-pointer.
        source->task = {fileName, options, {}, {}, false, false, {}};
        return source;
    }
    int AddPreparedTask(const PreparedSourcePtr& prepared) override {
        Refuse("AddTask");
        // Gives null for a prepared source this fake did not make. Null and an already-run source
        // both give -1 with the same message.
        auto* source = dynamic_cast<Source*>(prepared.get());
        if (source == nullptr || source->ran) {
            lastError = "The task has already run or is in the list.";
            return -1;
        }
        // The row is a copy. Its source pointer lets SetOutputFile write the output back, and the
        // sources list keeps the handle so StartTask can mark it as run.
        tasks.push_back(source->task);
        tasks.back().source = prepared;
        sources.push_back(prepared);
        ++listedPrepared;
        // Returns the new row's index, for example 2 for the third row listed.
        return static_cast<int>(tasks.size()) - 1;
    }
    // Changes the output name and outputOptions.FileName but not hasOutput. tasks.at throws
    // std::out_of_range for a bad index.
    bool RenameOutputFile(int taskIndex, const std::string& fileName) override {
        Refuse("RenameOutputFile");
        if (failOutputs) {
            lastError = "Unknown encoder 'nothing'";
            return false;
        }
        tasks.at(taskIndex).output = fileName;
        tasks.at(taskIndex).outputOptions.FileName = fileName;
        ++renames;
        return true;
    }
    // The reopening path checks for an unopenable or missing file but not for unprobeable. The row
    // has no source, so a later SetOutputFile writes nothing back.
    int AddTask(const std::string& fileName, const TInputOptions& options) override {
        Refuse("AddTask");
        if (unopenable.count(fileName) || !QFileInfo(QString::fromStdString(fileName)).isFile()) {
            lastError = fileName + ": No such file or directory";
            return -1;
        }
        tasks.push_back({fileName, options, {}, {}, false, false, {}});
        ++reopened;
        return static_cast<int>(tasks.size()) - 1;
    }
    bool SetOutputFile(int taskIndex, const std::string& fileName,
                       const TOutputOptions& options) override {
        Refuse("SetOutputFile");
        if (failOutputs) {
            lastError = "Unknown encoder 'nothing'";
            return false;
        }
        Task& task = tasks.at(taskIndex);
        // A non-empty options.FileName wins over the fileName argument.
        task.output = options.FileName.empty() ? fileName : options.FileName;
        task.outputOptions = options;
        task.hasOutput = true;
        // The prepared source carries its output into a later listing.
        if (auto* source = dynamic_cast<Source*>(task.source.get())) {
            source->task = task;
            source->task.source.reset();
        }
        return true;
    }
    // Records the index in call order. Rows after it shift down by one, and the sources list is
    // left as it is.
    void RemoveTask(int taskIndex) override {
        Refuse("RemoveTask");
        removed.push_back(taskIndex);
        tasks.erase(tasks.begin() + taskIndex);
    }
    // Allowed when no batch runs or after the batch-end report. Resetting working and ended here
    // is the only way, besides a new StartTask, to lift Refuse after a batch.
    void ClearTasks() override {
        if (working && !ended) throw std::runtime_error("Cannot ClearTasks while working.");
        tasks.clear();
        sources.clear();
        working = ended = false;
        lastError.clear();
        ++clears;
    }
    int TaskCount() const override { return static_cast<int>(tasks.size()); }
    std::string LastError() const override { return lastError; }
    void SetThreadPriority(TThreadPriority p) override { priority = p; }
    // Every source listed since the last clear is marked as run, so adding one of them again
    // fails. Clearing ended starts a new batch report.
    void StartTask(int threadCount) override {
        Refuse("StartTask");
        working = true;
        ended = false;
        startedWith = threadCount;
        for (const PreparedSourcePtr& listed : sources) dynamic_cast<Source&>(*listed).ran = true;
        ++starts;
    }
    // Pause and resume are only counted and change no state.
    void PauseTask() override { ++pauses; }
    void ResumeTask() override { ++resumes; }
    // Records the wait flag even when there is nothing to stop. Otherwise each unended task ends
    // as not finished, and the last of these makes End send the batch-end report.
    void StopTask(bool wait) override {
        ++stops;
        stoppedWaiting = wait;
        if (!working || ended) return;
        for (int i = 0; i < TaskCount(); ++i) {
            if (!tasks[i].ended) End(i, false);
        }
    }
    // Both handlers must be set, normally by the controller, before Progress or End. Calling an
    // empty std::function throws std::bad_function_call.
    void SetHandlers(ProgressHandler p, TerminateHandler t) override {
        progress = std::move(p);
        terminate = std::move(t);
    }

    // Scripted events.
    void Progress(int task, std::int64_t current, std::int64_t total) {
        TProgressInfo info;
        info.TaskIndex = task;
        info.CurrentDuration = current;
        info.TotalDuration = total;
        progress(info);
    }
    // Sends the task's report, with the error flag set only for a non-empty error. When every row
    // has ended and the batch has not, it sends a second report with index -1. With three tasks,
    // ending 0, 1 and 2 gives four reports.
    void End(int task, bool finished, const std::string& error = {}) {
        tasks.at(task).ended = true;
        terminate(TTerminateInfo{task, finished, !error.empty(), error, {}, {}});
        bool all = true;
        for (const Task& t : tasks) all = all && t.ended;
        if (all && !ended) {
            ended = true;
            terminate(TTerminateInfo{-1, true, false, {}, {}, {}});
        }
    }
    // Ends the remaining tasks as finished, in index order. The report with index -1 follows the
    // last one.
    void FinishAll() {
        for (int i = 0; i < TaskCount(); ++i) {
            if (!tasks[i].ended) End(i, true);
        }
    }

    // working stays true after the batch ends, so Refuse keeps throwing until ClearTasks runs.
    // failOutputs makes both output calls fail.
    bool loaded = true, loadable = true, working = false, ended = false, failOutputs = false;
    std::string loadedFrom, lastError;
    // File names that the tests fill in to make PrepareTask or AddTask fail.
    std::set<std::string> unprobeable, unopenable;
    std::vector<Task> tasks;
    std::vector<int> removed;
    std::vector<PreparedSourcePtr> sources;  // listed since the last clear
    // Prepared sources listed, sources opened again at a batch start, outputs renamed.
    int listedPrepared = 0, reopened = 0, renames = 0;
    std::mutex prepareMutex;  // PrepareTask runs on worker threads
    // Call counters and the last thread count passed to StartTask, for tests to assert on.
    int probes = 0, clears = 0, starts = 0, pauses = 0, resumes = 0, stops = 0, startedWith = 0;
    bool stoppedWaiting = false;
    // Stays tpIdle until SetThreadPriority is called.
    TThreadPriority priority = tpIdle;
    ProgressHandler progress;
    TerminateHandler terminate;

private:
    // Throws whenever working is set, even after the batch has ended.
    void Refuse(const char* what) {
        if (working) throw std::runtime_error(std::string("Cannot ") + what + " while working.");
    }
};

// Each message is recorded as a single "caption|text" string, so a test compares one value per
// message box.
class FakeUi : public WorkbenchUi {
public:
    void Inform(const QString& text, const QString& caption) override {
        informs << caption + "|" + text;
    }
    void Warn(const QString& text, const QString& caption) override {
        warns << caption + "|" + text;
    }
    bool Confirm(const QString& text, const QString& caption) override {
        confirms << caption + "|" + text;
        // The hook runs before the answer is returned, so a test can act while the question is
        // still open.
        if (whileConfirming) whileConfirming();  // what happens while the box is open
        return confirmAnswer;
    }
    QString ChooseFolder(const QString& title) override {
        folderTitles << title;
        return folderAnswer;
    }
    QString ChooseSourceFile(const QStringList& filters) override {
        lastFilters = filters;
        // Gives the first scripted file, or an empty string when files is empty.
        return files.isEmpty() ? QString() : files.first();
    }
    QStringList ChooseSourceFiles(const QStringList& filters) override {
        lastFilters = filters;
        return files;
    }
    void ShowMediaInformation(const QString& file) override { mediaInfo << file; }
    // Tests set active to false when the program's window should not count as the active one.
    bool IsActive() const override { return active; }

    QStringList informs, warns, confirms, folderTitles, mediaInfo, files, lastFilters;
    bool confirmAnswer = true;
    bool active = true;
    std::function<void()> whileConfirming;
    QString folderAnswer;
};

// The settings window proposes outputFolder/<source name><extension>.
class FakeFormats : public FormatDialogs {
public:
    void ResetPendingSettings() override { ++resets; }
    void SetSourceFile(const QString& path) override { source = path; }
    // Records the arguments and runs whileShown. It returns false only when cancel is set.
    bool ChooseFormat(bool offerCutRange, const QString& outputFolder) override {
        ++shown;
        cutOffered = offerCutRange;
        folder = outputFolder;
        if (whileShown) whileShown();  // what arrives while the modal windows are open
        return !cancel;
    }
    QString ProposedOutputFile() const override {
        // For example, source /in/a.b.avi with folder /out gives /out/a.b.mp4, since
        // completeBaseName drops only the last suffix.
        return folder + "/" + QFileInfo(source).completeBaseName() + extension;
    }
    void ApplyInputSettings(TInputOptions& options, bool alone) const override {
        // The cut start is applied only to a job configured alone.
        if (alone) options.StartTime = cutStart;
    }
    void ApplyOutputSettings(TOutputOptions& options, bool alone) const override {
        // Every output gets the codec "mpeg4". The start time is reset only for a job configured
        // alone.
        options.VideoCodec = "mpeg4";
        if (alone) options.StartTime = 0;
    }

    int resets = 0, shown = 0;
    bool cancel = false, cutOffered = false;
    QString source, folder, extension = ".mp4";
    std::int64_t cutStart = 10000000;
    std::function<void()> whileShown;
};

// Records the files shown and counts closes and repaints.
class FakePreview : public PreviewPanel {
public:
    void ShowFile(const QString& file) override { shownFiles << file; }
    void ClosePlayer() override { ++closes; }
    void RepaintPanel() override { ++repaints; }
    QStringList shownFiles;
    int closes = 0, repaints = 0;
};

// Background work that runs when a test says, in the order it says.
class ManualWork : public BackgroundWork {
public:
    // receiver is a QPointer, so it reads as null once that QObject is destroyed, and Finish then
    // skips done.
    struct Job {
        std::function<void()> work;
        QPointer<QObject> receiver;
        std::function<void()> done;
        bool finished = false;
    };
    // Only queues the job. Nothing runs until a test calls Finish.
    void Run(std::function<void()> work, QObject* receiver, std::function<void()> done) override {
        jobs.push_back({std::move(work), receiver, std::move(done)});
    }
    // Runs job i, then its done as the event loop would.
    void Finish(std::size_t i) {
        Job& job = jobs.at(i);
        // In a void function, ASSERT_FALSE returns on failure, so a job finished twice fails the
        // test without running again.
        ASSERT_FALSE(job.finished) << i;
        job.finished = true;
        job.work();
        if (job.receiver) job.done();
        // Delivers whatever the work or done step posted to the event loop.
        QCoreApplication::processEvents();
    }
    std::vector<Job> jobs;
};

// A controller wired to the fakes, started up on an in-memory system.ini.
// Added files open at once on the test's thread, through the same steps the
// program takes; with openInBackground they open only when a test finishes
// their jobs in work.
struct Bench {
    explicit Bench(const QString& outputFolder, const QString& folder = "/opt/zorvex",
                   bool openInBackground = false)
        : programFolder(folder), inBackground(openInBackground) {
        // The output folder must be in the settings before Startup reads them.
        settings.WriteString("OutPath", "OutPath", outputFolder);
        controller.Startup();
    }
    // The opens' results reach the queue through the event loop.
    QApplication& application = zorvex::test::TestApplication();
    QString programFolder;  // the help document lives there
    FakeConverter converter;
    MemorySettingsStore settings;
    RecordingShell shell;
    RecordingPowerControl power;
    FakeUi ui;
    FakeFormats formats;
    FakePreview preview;
    RecordingDesktopNotifier notifier;
    RecordingLauncherEntry launcher;
    MemoryQueueStore queueStore;
    ManualWork work;
    zorvex::test::InlineBackgroundWork inlineWork;
    bool inBackground;
    // Declared last, because members are built in declaration order. Every service it references,
    // and inBackground, which picks the background work, must already exist.
    WorkbenchController controller{WorkbenchController::Services{
        converter, settings, shell, power, ui, formats,
        inBackground ? static_cast<BackgroundWork&>(work) : inlineWork, &preview,
        "/opt/zorvex/LibAV", "/nonexistent/Video_Directory", programFolder, &notifier, &launcher,
        &queueStore}};

    // Adds the files through "添加多个视频文件" with the given dialog answer.
    void AddSeveral(const QStringList& files) {
        // Sets the dialog's answer before the call reads it. Without openInBackground the files
        // open before this returns.
        ui.files = files;
        controller.AddSeveralFiles();
    }
    QStringList Statuses() const {
        QStringList out;
        // One status per row, in row order.
        for (const ConversionJob& row : controller.Rows()) out << row.status;
        return out;
    }
};

// A temporary folder with the sources under in/ and the outputs under out/.
class WorkbenchTest : public ::testing::Test {
protected:
    // Creates or truncates the file with one byte, so the fake converter's isFile checks pass.
    // EXPECT rather than ASSERT lets a static helper return the path.
    static QString Touch(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
        return path;
    }
    zorvex::test::TempDir dir;
    // Creates in/ on every call, so callers need no setup. mkpath succeeds if the folder already
    // exists.
    QString In(const QString& name) const {
        QDir().mkpath(QString::fromStdString(dir.Path()) + "/in");
        return QString::fromStdString(dir.Path()) + "/in/" + name;
    }
    QString Out(const QString& name = {}) const {
        const QString out = QString::fromStdString(dir.Path()) + "/out";
        QDir().mkpath(out);
        // With no name, gives the out folder itself.
        return name.isEmpty() ? out : out + "/" + name;
    }
    // Three queued sources a.avi, b.avi, c.avi (rows in that order).
    Bench& ThreeQueued(Bench& bench) {
        // Each source is touched before it is added, because the fake converter refuses paths that
        // do not exist.
        bench.AddSeveral({Touch(In("a.avi")), Touch(In("b.avi")), Touch(In("c.avi"))});
        return bench;
    }
};

}  // namespace zorvex::app::test
