// The desktop services on a real D-Bus: every test of this binary runs inside
// dbus-run-session, on a private session bus where a stand-in notification
// service and dock listen on a connection of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QVariantMap>

#include "app/core/workbench/product_info.h"
#include "tests/app/qt_test_app.h"
#include "tests/app/workbench_fakes.h"
#include "tests/support/fixtures.h"
#include "tests/support/inline_background_work.h"
#include "tests/support/platform_fakes.h"

namespace zorvex::app::test {
namespace {

// The fields of one Notify call that the test checks.
struct Notification {
    QString app, icon, summary, body;
    QVariantMap hints;
};

// org.freedesktop.Notifications as a desktop's notification daemon offers it.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> received;

public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.append({app, icon, summary, body, hints});
        return static_cast<uint>(received.size());
    }
    // Advertises only body text.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// A dock reading the launcher entry signals.
class FakeDock : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString uri;
        QVariantMap properties;
    };
    QList<Update> updates;

public slots:
    // Records every LauncherEntry Update signal, in arrival order.
    void OnUpdate(const QString& uri, const QVariantMap& properties) {
        updates.append({uri, properties});
    }
};

class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override {
        zorvex::test::TestApplication();
        // Every test needs the session bus that dbus-run-session provides.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (ctest does)";
    }
    // The desktop's side, on a connection apart from the program's.
    void StartDesktop(bool withNotifications) {
        // A connection of its own, so the program's messages travel through the bus daemon to the
        // desktop side.
        desktop_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
        ASSERT_TRUE(desktop_.isConnected());
        if (withNotifications) {
            ASSERT_TRUE(desktop_.registerObject("/org/freedesktop/Notifications", &service,
                                                QDBusConnection::ExportAllSlots));
            // The service name is claimed only when notifications are wanted. Without it, the
            // program's Notify has no one to reach.
            ASSERT_TRUE(desktop_.registerService("org.freedesktop.Notifications"));
        }
        // Listens for the Update signal from any sender and any path.
        ASSERT_TRUE(desktop_.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                     "Update", &dock, SLOT(OnUpdate(QString, QVariantMap))));
    }
    // Dropping the named connection lets the next test's connectToBus open a fresh one.
    void TearDown() override { QDBusConnection::disconnectFromBus("desktop"); }
    // Serves the event loop until done() or the time is up; then a little
    // longer, so a message that should not come has had its chance.
    template <typename Done>
    static void ServeUntil(Done done, int milliseconds = 10000) {
        QElapsedTimer clock;
        clock.start();
        // Polls in slices of up to 20 ms until done() is true or the limit passes.
        while (!done() && clock.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A ping through the bus orders everything sent before it.
        QDBusConnection::sessionBus().interface()->isServiceRegistered("org.example.none");
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    FakeNotificationService service;
    FakeDock dock;

private:
    // Stays an unconnected connection until StartDesktop replaces it.
    QDBusConnection desktop_{QString()};
};

TEST_F(DesktopBus, UnwatchedBatchEndGivesOneNotificationWithItsCounts) {
    StartDesktop(true);
    zorvex::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    QStringList files;
    for (const char* name : {"c.avi", "b.avi", "a.avi"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        files << file.fileName();
    }
    QDir().mkpath(folder + "/out");
    DBusDesktopNotifier notifier(kProductName, kDesktopId);
    DBusLauncherEntry launcher(kDesktopId);
    FakeConverter converter;
    MemorySettingsStore settings;
    settings.WriteString("OutPath", "OutPath", folder + "/out");
    RecordingShell shell;
    RecordingPowerControl power;
    FakeUi ui;
    FakeFormats formats;
    zorvex::test::InlineBackgroundWork background;
    // No preview and no queue store: the notifier and launcher are the real D-Bus ones under test.
    WorkbenchController controller{WorkbenchController::Services{
        converter, settings, shell, power, ui, formats, background, nullptr, "/opt/zorvex/LibAV",
        folder + "/Video_Directory", "/opt/zorvex", &notifier, &launcher}};
    controller.Startup();
    // caNothing keeps the batch end from running a completion action.
    controller.SetCompletionAction(caNothing);
    ui.files = files;
    controller.AddSeveralFiles();
    ui.active = false;  // the user works in another window

    controller.StartOrResume();
    converter.Progress(0, 5000000, 10000000);
    converter.End(0, true);
    // Tasks 0 and 2 finish and task 1 fails with an error, which gives the counts of 2 and 1
    // checked in the body below.
    converter.End(1, false, "Conversion failed!");
    converter.End(2, true);
    // The three End calls have already sent the batch-end report, so this only waits for the
    // notification to cross the bus.
    ServeUntil([&] { return !service.received.isEmpty(); });

    ASSERT_EQ(service.received.size(), 1);
    const Notification& n = service.received[0];
    EXPECT_EQ(n.app, "Zorvex");
    EXPECT_EQ(n.icon, kDesktopId);
    EXPECT_EQ(n.summary, "转换完毕");
    EXPECT_EQ(n.body, "2 个文件转换成功，1 个文件失败");
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), kDesktopId);

    ASSERT_GE(dock.updates.size(), 3);
    double last = -1;
    // Among updates that show progress, the value never goes down. Updates with progress hidden
    // are skipped.
    for (const FakeDock::Update& u : dock.updates) {
        EXPECT_EQ(u.uri, "application://org.example.zorvex.desktop");
        if (!u.properties.value("progress-visible").toBool()) continue;
        const double progress = u.properties.value("progress").toDouble();
        EXPECT_GE(progress, last);
        last = progress;
    }
    // The batch start shows progress and a count of 3 files. The last update hides both.
    const QVariantMap& first = dock.updates.front().properties;
    EXPECT_TRUE(first.value("progress-visible").toBool());
    EXPECT_EQ(first.value("count").toLongLong(), 3);
    EXPECT_TRUE(first.value("count-visible").toBool());
    const QVariantMap& end = dock.updates.back().properties;
    EXPECT_FALSE(end.value("progress-visible").toBool());
    EXPECT_FALSE(end.value("count-visible").toBool());
}

TEST_F(DesktopBus, NothingHappensWithoutANotificationService) {
    StartDesktop(false);
    DBusDesktopNotifier notifier(kProductName, kDesktopId);
    QElapsedTimer clock;
    clock.start();
    notifier.Notify("转换完毕", "1 个文件转换成功，0 个文件失败");
    // Notify must return well within a second even though no service owns the name.
    EXPECT_LT(clock.elapsed(), 1000) << "never waits for an answer";
    // A done() that is never true makes this serve the full 500 ms, so a late notification would
    // still be seen.
    ServeUntil([] { return false; }, 500);
    EXPECT_TRUE(service.received.isEmpty());
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
}

}  // namespace
}  // namespace zorvex::app::test

#include "desktop_bus_test.moc"
