// Shows the preview panel, in the real main window or on its own: opens a file
// in it the way a selected queue row does, and can play and pause it, capture
// the screen and take a snapshot. For trying the panel by hand and under Xvfb.
//
//   preview_harness FILE [--main-window] [--play] [--after MS] [--pause]
//                        [--screenshot PNG] [--snapshot] [--settings INI] [--quit]
//
// With --main-window the file is dropped onto the queue of the program's main
// window (queued for MPEG-4 AVI, never converted); the new row is selected and
// opens in the preview group.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>

#include "app/core/workbench/controller.h"
#include "app/core/workbench/converter_port.h"
#include "app/core/workbench/format_dialogs.h"
#include "app/platform/qt_dispatcher.h"
#include "app/ui/main_window.h"
#include "app/ui/preview_panel.h"
#include "app/ui/video_view.h"
#include "media/loader.h"
#include "tests/support/inline_background_work.h"
#include "tests/support/platform_fakes.h"
#include "tools/workbench_run/unattended_format_choice.h"

using namespace zorvex;
using namespace zorvex::app;

namespace {

// Queues files (opened by the real component) but converts nothing: the harness
// only previews them.
class QueueOnlyConverter : public ConverterPort {
public:
    // Only library loading and source opening reach the real ComponentConverter, so queued rows
    // get real media details; every other call just keeps a task count or does nothing, so no
    // conversion ever starts.
    bool LibrariesLoaded() const override { return real_.LibrariesLoaded(); }
    bool LoadLibraries(const std::string& folder) override { return real_.LoadLibraries(folder); }
    // The returned index is the count before the increment, so the first two adds return 0 and 1;
    // AddPreparedTask shares the same counter.
    int AddTask(const std::string&, const TInputOptions&) override { return tasks_++; }
    PreparedSourcePtr PrepareTask(const std::string& fileName, const TInputOptions& options,
                                  TaskFailure* failure, std::string* error) override {
        return real_.PrepareTask(fileName, options, failure, error);
    }
    int AddPreparedTask(const PreparedSourcePtr&) override { return tasks_++; }
    // Renames and output settings are accepted and dropped, because nothing is ever written.
    bool RenameOutputFile(int, const std::string&) override { return true; }
    bool SetOutputFile(int, const std::string&, const TOutputOptions&) override { return true; }
    // The index is ignored; only the count shrinks.
    void RemoveTask(int) override { --tasks_; }
    void ClearTasks() override { tasks_ = 0; }
    int TaskCount() const override { return tasks_; }
    std::string LastError() const override { return {}; }
    void SetThreadPriority(TThreadPriority) override {}
    // Starting, pausing, resuming and stopping do nothing, and SetHandlers keeps no handlers, so
    // no progress or termination report ever reaches the controller.
    void StartTask(int) override {}
    void PauseTask() override {}
    void ResumeTask() override {}
    void StopTask(bool) override {}
    void SetHandlers(ProgressHandler, TerminateHandler) override {}

private:
    ComponentConverter real_;
    int tasks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addPositionalArgument("file", "the file to preview");
    options.addOption({"main-window", "show the panel in the program's main window"});
    options.addOption({"play", "play after opening (the panel opens files paused)"});
    options.addOption({"after", "milliseconds before the screenshot and snapshot", "ms", "1500"});
    options.addOption({"pause", "press pause 300 ms before the screenshot and snapshot"});
    options.addOption({"screenshot", "save a screenshot of the whole screen", "png"});
    options.addOption({"snapshot", "press the snapshot button"});
    options.addOption({"settings", "system.ini to use (default: a temporary one)", "ini"});
    options.addOption({"quit", "quit after the screenshot and snapshot"});
    options.addHelpOption();
    options.process(application);
    // Exactly one FILE is accepted; otherwise showHelp prints the usage and exits the process with
    // code 2.
    if (options.positionalArguments().size() != 1) options.showHelp(2);

    // The dispatcher is installed before any window exists and is cleared only after the window is
    // destroyed at the end of main.
    QtMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    Loader().SetLibraryFolder(DefaultLibraryFolder());
    // The temporary folder is deleted when main returns; it holds the default system.ini and the
    // out folder.
    QTemporaryDir scratch;
    IniSettingsStore settings(options.isSet("settings") ? options.value("settings")
                                                        : scratch.filePath("system.ini"));
    // OutPath is written even when --settings names a real file, so that file is changed on disk.
    settings.WriteString("OutPath", "OutPath", scratch.filePath("out"));
    DesktopShell shell;
    RecordingPowerControl power;
    SdlCameraSound sound;
    QueueOnlyConverter converter;
    UnattendedFormatChoice formats;
    test::InlineBackgroundWork background;
    const QString programFolder = QStringLiteral(ZORVEX_APP_DIR);  // sounds/ and LibAV/
    const QString file = QFileInfo(options.positionalArguments().at(0)).absoluteFilePath();

    std::unique_ptr<QMainWindow> window;
    PreviewPanelWidget* panel = nullptr;
    MainWindow* mainWindow = nullptr;
    if (options.isSet("main-window")) {
        // The controller's Startup runs before the event loop, so the queue is ready when the 100
        // ms timer drops the file.
        auto* w = new MainWindow(MainWindow::Services{
            converter, settings, shell, power, background, &formats, programFolder,
            QString::fromStdString(DefaultLibraryFolder()), scratch.filePath("out"), &sound});
        w->Controller().Startup();
        window.reset(w);
        mainWindow = w;
        panel = w->Preview();
    } else {
        // Without --main-window the panel is the central widget of a bare window, and its status
        // text is copied to that window's status bar.
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("Zorvex");
        panel = new PreviewPanelWidget(settings, shell, sound, window.get(), programFolder);
        window->setCentralWidget(panel);
        QObject::connect(panel, &PreviewPanelWidget::statusTextChanged, window->statusBar(),
                         [&](const QString& text) { window->statusBar()->showMessage(text); });
    }
    // Every panel log line goes to stderr, so a script can read it apart from the printf results
    // on stdout.
    QObject::connect(panel, &PreviewPanelWidget::logLine, [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    });
    // Placing the window at the screen origin makes the view coordinates printed later line up
    // with the full-screen PNG.
    window->move(0, 0);
    window->show();

    // The lambdas capture main's locals by reference; that works because they only run inside
    // application.exec(). Opening waits 100 ms after the loop starts, and --play presses Play 200
    // ms after that.
    QTimer::singleShot(100, panel, [&] {
        if (mainWindow != nullptr) {
            mainWindow->Controller().AddDroppedFiles({file});  // selects the new row
            if (mainWindow->Controller().RowCount() == 0) {
                std::fprintf(
                    stderr, "not queued:\n%s\n",
                    mainWindow->Controller().Log().Lines().join('\n').toUtf8().constData());
            }
        } else {
            panel->ShowFile(file);
        }
        if (options.isSet("play"))
            QTimer::singleShot(200, panel, [&] { panel->Controller().Play(); });
    });
    // Capture time counts from the loop start. For example, the default --after of 1500 gives 1600
    // ms, and --pause then clicks at 1300 ms.
    const int captureAt = 100 + options.value("after").toInt();
    if (options.isSet("pause")) {
        QTimer::singleShot(captureAt - 300, panel,
                           [&] { panel->findChild<QToolButton*>("pauseButton")->click(); });
    }
    QTimer::singleShot(captureAt, panel, [&] {
        // State() is used as an index into this array, which assumes the enum runs in this order
        // starting at zero.
        static const char* const kStates[] = {"psPlay", "psPause", "psResume",
                                              "psStep", "psStop",  "psEnd"};
        std::printf("player: %s, %s\n", kStates[panel->Player().State()],
                    panel->Player().Playing() ? "playing a file" : "no file open");
        if (options.isSet("screenshot")) {
            // With window id 0, grabWindow captures the whole screen rather than only this window.
            const QPixmap screen = window->screen()->grabWindow(0);
            screen.save(options.value("screenshot"));
            // The video view's global origin and size are printed so a checker can find the video
            // area inside the PNG.
            const QPoint origin = panel->View()->mapToGlobal(QPoint(0, 0));
            std::printf("screenshot %s: video panel at %d,%d size %dx%d\n",
                        options.value("screenshot").toLocal8Bit().constData(), origin.x(),
                        origin.y(), panel->View()->width(), panel->View()->height());
        }
        if (options.isSet("snapshot")) {
            // The button is looked up by object name; the folder is listed right after the click,
            // so it shows only files that already exist by then.
            panel->findChild<QToolButton*>("snapshotButton")->click();
            std::printf("snapshot folder %s: %s\n",
                        panel->Controller().SnapshotFolder().toLocal8Bit().constData(),
                        QDir(panel->Controller().SnapshotFolder())
                            .entryList(QDir::Files)
                            .join(" ")
                            .toLocal8Bit()
                            .constData());
            std::printf("status bar: %s\n",
                        window->statusBar()->currentMessage().toLocal8Bit().constData());
        }
        std::fflush(stdout);
        // Closing the only window emits lastWindowClosed, which the connection below turns into
        // quit.
        if (options.isSet("quit")) window->close();
    });
    QObject::connect(&application, &QApplication::lastWindowClosed, &application,
                     &QApplication::quit);
    // After exec returns, the window has to go before the dispatcher is cleared.
    const int result = application.exec();
    window.reset();  // the playback ends before the dispatcher goes
    SetMainThreadDispatcher(nullptr);
    return result;
}
