// The three auxiliary windows on the offscreen platform: captions, texts,
// buttons and how each one ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>

#include "app/core/update/update_check.h"
#include "app/ui/media_info_window.h"
#include "app/ui/password_window.h"
#include "app/ui/update_window.h"
#include "tests/app/qt_test_app.h"
#include "tests/support/fixtures.h"
#include "tests/support/platform_fakes.h"

namespace zorvex::app {
namespace {

// Runs action once the modal window is up.
void WhenShown(std::function<void()> action) {
    // singleShot with 0 queues the action on the event loop. Showing a modal window blocks in that
    // window's own loop, so the action runs only once that loop turns, with the window up.
    QTimer::singleShot(0, std::move(action));
}

template <typename T>
T* Child(QWidget& window, const char* name) {
    // A missing child fails the check, naming the object, but lets the test go on; the null
    // pointer is returned to the caller.
    T* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(MediaInfoWindowTest, ShowsTheTextsInOneLineEach) {
    // Creates the QApplication that the widgets need; each test calls it, directly or through
    // LockedStore.
    test::TestApplication();
    MemorySettingsStore settings;
    MediaInfoWindow window(settings);
    EXPECT_EQ(window.windowTitle(), "视频信息提示");
    EXPECT_EQ(window.size(), QSize(650, 455));
    MediaInfoTexts texts;
    texts.fileName = "a.avi";
    // When shown, the trailing "\r\n" is stripped and the leading space stays, as the expectation
    // below reads.
    texts.fileSize = " 1.50 MB\r\n";
    texts.channels = "立体声";
    texts.videoStream = "无";
    window.SetTexts(texts);
    window.show();
    EXPECT_EQ(window.ShownText("文件名："), "a.avi");
    EXPECT_EQ(window.ShownText("文件大小："), " 1.50 MB");
    EXPECT_EQ(window.ShownText("音频声道："), "立体声");
    EXPECT_EQ(window.ShownText("视频流信息："), "无");

    // The next showing shows the next file's texts, none of the previous ones.
    window.hide();
    // Only the channels change; the other texts are set again from the same record.
    texts.channels = "6声道";
    window.SetTexts(texts);
    window.show();
    EXPECT_EQ(window.ShownText("音频声道："), "6声道");
}

TEST(MediaInfoWindowTest, ShowsOnlyForAnExistingFile) {
    test::TestApplication();
    test::LoadConverterLibrariesOrFail();
    MemorySettingsStore settings;
    TAVProbe probe;
    // An empty path, a missing file and a folder (the temporary folder) all return false.
    EXPECT_FALSE(ShowMediaInformation(nullptr, probe, "", settings));
    EXPECT_FALSE(ShowMediaInformation(nullptr, probe, "/nonexistent/a.avi", settings));
    EXPECT_FALSE(ShowMediaInformation(nullptr, probe, QDir::tempPath(), settings));

    // Made from lavfi test sources: one second of mpeg4 video, plus AAC audio from the sine
    // source, whose single channel is what the channels text below reports.
    const std::string file = test::Fixture(
        "window_av.mp4",
        "-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine -t 1 -c:v mpeg4 -c:a aac");
    QString shownName, shownChannels;
    // Queued before the call below, because ShowMediaInformation blocks while the modal window is
    // open. The action reads the texts and clicks OK to end it.
    WhenShown([&] {
        auto* window = qobject_cast<MediaInfoWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        shownName = window->ShownText("文件名：");
        shownChannels = window->ShownText("音频声道：");
        Child<QPushButton>(*window, "okButton")->click();
    });
    // Returns true only after the window was shown and closed, so the captured texts are filled by
    // then.
    EXPECT_TRUE(ShowMediaInformation(nullptr, probe, QString::fromStdString(file), settings));
    EXPECT_EQ(shownName, "window_av.mp4");
    EXPECT_EQ(shownChannels, "单声道");
}

struct LockedStore {
    // dir is declared before store, so it exists when store is built from its path. The key file
    // "ps" is written under the lock key folder and holds the encoded password.
    LockedStore() : store(QString::fromStdString(dir.Path())) {
        test::TestApplication();
        QDir().mkpath(store.KeyFolder(kLockKeyPath));
        test::WriteFile((store.KeyFolder(kLockKeyPath) + "/ps").toStdString(),
                        EncodeLockPassword(QStringLiteral("Secret")).toStdString());
    }
    test::TempDir dir;
    FileMachineStore store;
    MemorySettingsStore settings;
};

TEST(PasswordWindowTest, HowTheWindowEnds) {
    struct Case {
        const char* name;
        const char* typed;
        const char* button;  // nullptr: closed by its title bar
        bool accepted;
        bool message;
    };
    // Each row runs on a fresh LockedStore. The wrong-password row differs from the right one only
    // in letter case, so the comparison must be case-sensitive.
    const Case cases[] = {
        {"right password", "Secret", "okButton", true, false},
        {"master password", "wexqim", "okButton", true, false},
        {"wrong password", "secret", "okButton", false, true},
        {"quit", "Secret", "quitButton", false, false},
        {"title bar", "Secret", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockedStore f;
        const PasswordLock lock(f.store);
        PasswordWindow window(lock, f.settings);
        EXPECT_EQ(window.windowTitle(), "密码窗口");
        EXPECT_EQ(window.size(), QSize(360, 207));
        QStringList messages;
        // Replaces the message box with a recorder, so a wrong password does not block the test in
        // a second modal window; each message is kept as caption|text.
        window.SetErrorBox([&](QWidget*, const QString& text, const QString& caption) {
            messages << caption + "|" + text;
        });
        WhenShown([&] {
            auto* edit = Child<QLineEdit>(window, "passwordEdit");
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(c.typed);
            if (c.button != nullptr)
                Child<QPushButton>(window, c.button)->click();
            else
                window.close();
        });
        // exec blocks until the queued action ends the window. Only OK with an accepted password
        // yields Accepted; quit and the title bar both reject.
        EXPECT_EQ(window.exec() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(messages, c.message ? QStringList{"错误|输入的密码错误,请和本机管理人员联系！"}
                                      : QStringList{});
    }
}

TEST(PasswordWindowTest, EveryShowingStartsWithAnEmptyField) {
    LockedStore f;
    const PasswordLock lock(f.store);
    PasswordWindow window(lock, f.settings);
    window.show();
    Child<QLineEdit>(window, "passwordEdit")->setText("typed before");
    window.hide();
    // The text typed before hiding must be gone on the second showing.
    window.show();
    EXPECT_TRUE(Child<QLineEdit>(window, "passwordEdit")->text().isEmpty());
}

TEST(PasswordWindowTest, StartUpWithoutTheKeyShowsNothing) {
    test::TestApplication();
    test::TempDir dir;
    const FileMachineStore store(QString::fromStdString(dir.Path()));
    MemorySettingsStore settings;
    bool shown = false;
    WhenShown([&] { shown = QApplication::activeModalWidget() != nullptr; });
    // Without the key file the lock passes at once and returns true.
    EXPECT_TRUE(PassStartupLock(nullptr, store, settings));
    // No modal loop ran, so this runs the queued action now; it must find no modal window.
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    // The folder stays empty, so passing without a key creates no files.
    EXPECT_TRUE(QDir(QString::fromStdString(dir.Path())).isEmpty());
}

TEST(PasswordWindowTest, StartUpWithTheKeyAsksForThePassword) {
    LockedStore f;
    WhenShown([&] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), "密码窗口");
        Child<QLineEdit>(*window, "passwordEdit")->setText("Secret");
        Child<QPushButton>(*window, "okButton")->click();
    });
    // Returns true once the queued action has typed the stored password and clicked OK.
    EXPECT_TRUE(PassStartupLock(nullptr, f.store, f.settings));
}

// A download that waits until the test lets it finish.
class GatedDownloader : public Downloader {
public:
    // Waits in 5 ms steps until the test opens the gate. It then writes an update file announcing
    // version 2.00 and one download link, and reports success.
    DownloadResult DownloadToFile(const QUrl&, const QString& path) override {
        while (!open) QThread::msleep(5);
        test::WriteFile(path.toStdString(), "[version]\nnew=2.00\nlinks1=http://example.org/z\n");
        return {true, {}};
    }
    // Atomic because the test's timer sets it while the download loop polls it.
    std::atomic<bool> open{false};
};

TEST(UpdateWindowTest, ShowsTheCheckAndTakesNoCommandsMeanwhile) {
    test::TestApplication();
    test::TempDir dir;
    GatedDownloader downloader;
    RecordingShell shell;
    MemorySettingsStore settings;
    // The check downloads from the given URL into update.ini in the temp folder. The faked
    // downloader ignores the URL.
    UpdateCheck check(downloader, shell, QUrl("http://127.0.0.1/u.ini"),
                      QString::fromStdString(dir.File("update.ini")));
    UpdateWindow window(check, settings);
    EXPECT_EQ(window.windowTitle(), "网上升级");
    EXPECT_EQ(window.size(), QSize(604, 412));
    window.show();
    auto* status = Child<QLabel>(window, "statusLabel");
    auto* progress = Child<QProgressBar>(window, "progressBar");
    auto* download = Child<QPushButton>(window, "downloadButton");
    auto* checkButton = Child<QPushButton>(window, "checkButton");
    auto* back = Child<QPushButton>(window, "backButton");
    EXPECT_EQ(status->text(), "状态信息:");
    EXPECT_FALSE(download->isEnabled());
    EXPECT_EQ(progress->value(), 0);

    bool sawBusyWindow = false;
    // Fires 50 ms into the check. It can run only if the check keeps the GUI event loop turning
    // while the download waits. It opens the gate last, so the busy state is seen first.
    QTimer::singleShot(50, [&] {
        sawBusyWindow = status->text() == "正在连接软件网站...." && progress->value() == 20 &&
                        !checkButton->isEnabled() && !back->isEnabled();
        window.reject();  // ignored until the check ends
        window.close();
        // The window must still be visible after reject and close, since both are ignored while
        // the check runs.
        sawBusyWindow = sawBusyWindow && window.isVisible();
        downloader.open = true;
    });
    // Returns only after the check has finished, so the expectations below see its final state.
    checkButton->click();
    EXPECT_TRUE(sawBusyWindow);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(status->text(), "发现新版本程序,您可以升级下载新版本。");
    EXPECT_TRUE(
        Child<QPlainTextEdit>(window, "messageArea")->toPlainText().contains("最新版本:2.00"));
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(download->isEnabled());
    // Hands the found link to the shell and clears the message area.
    download->click();
    EXPECT_EQ(shell.opened, QList<QUrl>{QUrl("http://example.org/z")});
    EXPECT_TRUE(Child<QPlainTextEdit>(window, "messageArea")->toPlainText().isEmpty());

    back->click();
    EXPECT_FALSE(window.isVisible());
    // Showing the window again resets the status and disables the download button, while the check
    // keeps the link it found.
    window.show();
    EXPECT_FALSE(download->isEnabled());
    EXPECT_EQ(status->text(), "状态信息:");
    EXPECT_EQ(check.DownloadLink(), "http://example.org/z");
}

}  // namespace
}  // namespace zorvex::app
