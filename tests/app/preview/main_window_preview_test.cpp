// The preview panel in its place in the main window, driven by the queue.
#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

#include "app/platform/qt_dispatcher.h"
#include "app/ui/main_window.h"
#include "app/ui/preview_panel.h"
#include "app/ui/video_view.h"
#include "tests/app/preview/preview_support.h"
#include "tests/app/workbench_fakes.h"
#include "tests/support/platform_fakes.h"

namespace zorvex::app {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

TEST(MainWindowPreview, SelectedRowPlaysInThePanelAndSnapshotsReachTheStatusBar) {
    zorvex::test::EnsureApplication();
    zorvex::test::LoadConverterLibrariesOrFail();
    QtMainThreadDispatcher dispatcher;
    // The dispatcher is registered while the window lives and is unset only after the block has
    // destroyed the window.
    SetMainThreadDispatcher(&dispatcher);
    zorvex::test::TempDir dir;
    test::FakeConverter converter;
    MemorySettingsStore settings;
    settings.WriteString("OutPath", "OutPath", Q(dir.Path()));
    settings.WriteString("SnapShot", "Dir", Q(dir.File("snaps")));
    RecordingShell shell;
    RecordingPowerControl power;
    test::FakeFormats formats;
    FakeCameraSound sound;
    zorvex::test::InlineBackgroundWork background;
    {
        // The window is scoped in this block so it is destroyed before the dispatcher is unset at
        // the end.
        MainWindow window(MainWindow::Services{converter, settings, shell, power, background,
                                               &formats, Q(dir.File("program")),
                                               "/nonexistent/LibAV", Q(dir.File("out")), &sound});
        window.show();
        ASSERT_NE(window.Preview(), nullptr);
        // The panel's video view is the widget placed in the main window's preview area.
        EXPECT_EQ(window.PreviewPanelArea(), window.Preview()->View());

        // An add selects the new row: its file opens paused in the panel.
        const QString clip = Q(zorvex::test::PreviewClip());
        window.Controller().AddDroppedFiles({clip});
        ASSERT_EQ(window.Controller().SelectedRow(), 0);
        PreviewPanelWidget& preview = *window.Preview();
        // Opening runs asynchronously, so the test spins until the player is paused and a picture
        // has been drawn.
        ASSERT_TRUE(zorvex::test::SpinUntil([&] {
            return preview.Player().State() == psPause && !preview.View()->Picture().isNull();
        }));
        EXPECT_EQ(QString::fromStdString(preview.Player().FileName()), clip);

        preview.findChild<QToolButton*>("snapshotButton")->click();
        // The controller's status text reaches the window's status bar.
        EXPECT_EQ(window.statusBar()->currentMessage(), kSnapshotTakenText);

        // Removing the row closes the player and blanks the panel.
        window.findChild<QAction*>("removeAction")->trigger();
        EXPECT_FALSE(preview.Player().Playing());
        // Closing the player also leaves the view with no picture.
        EXPECT_TRUE(preview.View()->Picture().isNull());

        // An open failure goes to the conversion log.
        const QString broken = Q(dir.File("broken.avi"));
        zorvex::test::WriteFile(dir.File("broken.avi"), "not a video");
        converter.loaded = true;
        // The failed open is logged as the path followed by the decoder's message.
        window.Controller().AddDroppedFiles({broken});
        EXPECT_TRUE(window.Controller().Log().Lines().contains(
            broken + ": Invalid data found when processing input"));
        window.close();
    }
    SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace zorvex::app
