// Files that come from outside the program (command line, another start, a
// drop) and what the desktop hears of a batch: its notification and the
// launcher's progress.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include "app/core/native_names.h"
#include "app/core/workbench/source_paths.h"
#include "tests/app/qt_test_app.h"
#include "tests/app/workbench_fakes.h"
#include "tests/support/fixtures.h"
#include "tests/support/platform_fakes.h"

namespace zorvex::app::test {
namespace {

// Lists compared as text, so a failure shows the names.
std::string Lines(const QStringList& list) {
    return list.join('\n').toStdString();
}

// Fixture for tests that need a Qt application and files on disk. SetUp creates the test
// application before any Qt call, and every path helper resolves under the fixture's own TempDir.
class FromOutside : public ::testing::Test {
protected:
    void SetUp() override { zorvex::test::TestApplication(); }
    zorvex::test::TempDir dir;
    QString Path(const QString& name) const {
        return QString::fromStdString(dir.Path()) + "/" + name;
    }
    // Creates any missing parent folders, then an empty file, which is closed when the QFile goes
    // out of scope. Returns the full path so it can be handed straight to the code under test.
    QString Touch(const QString& name) const {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return Path(name);
    }
    QString OutFolder() const {
        QDir().mkpath(Path("out"));
        return Path("out");
    }
    static QStringList Sources(const Bench& bench) {
        QStringList out;
        for (const ConversionJob& row : bench.controller.Rows()) out << row.sourceFile;
        return out;
    }
    // Runs work the controller queued on the event loop; the tests below rely on this to pick up
    // files whose adding was put off.
    static void RunEventLoop() { QCoreApplication::processEvents(); }
};

// A folder expands recursively into media files, matching extensions regardless of case. Hidden
// folders, dot-files, non-media files such as notes.txt and the linked folder are skipped, while
// readme.txt, named directly, is kept. clip2.MP4 is reached three times yet listed once, and the
// nonexistent path goes to missing.
TEST_F(FromOutside, FoldersStandForTheirMediaFiles) {
    Touch("clips/clip10.mp4");
    Touch("clips/clip2.MP4");
    Touch("clips/notes.txt");
    Touch("clips/.hidden/secret.avi");
    Touch("clips/.dot.avi");
    Touch("clips/sub/旅行 日记.mkv");
    Touch("elsewhere/linked.avi");
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path("clips/link")));
    const QString readme = Touch("readme.txt");
    // A GBK name from an old archive ("中文"), which is not UTF-8.
    const std::string gbk = dir.Path() + "/clips/sub/\xd6\xd0\xce\xc4.avi";
    zorvex::test::WriteFile(gbk, "");

    const SourceFiles found = CollectSourceFiles(
        {Path("clips"), readme, Path("gone.mp4"), Path("clips/clip2.MP4"), Path("clips/")});
    QStringList files = found.files;
    // The byte-named file is found through NameFromBytes of its raw bytes and taken out before the
    // ordered comparison, so its position among the others is not checked.
    const qsizetype at = files.indexOf(NameFromBytes(gbk));
    ASSERT_GE(at, 0) << Lines(files);
    EXPECT_EQ(BytesOfName(files.takeAt(at)), gbk) << "the name's bytes, to open it by";
    // Natural order compares the digits as numbers, so clip2 comes before clip10, where plain text
    // order would put "clip10" first.
    EXPECT_EQ(Lines(files), Lines({Path("clips/clip2.MP4"), Path("clips/clip10.mp4"),
                                   Path("clips/sub/旅行 日记.mkv"), readme}))
        << "natural order, each file once, a named file kept whatever its type";
    EXPECT_EQ(Lines(found.missing), Lines({Path("gone.mp4")}));
}

// NameFromBytes must keep any bytes exactly, valid UTF-8 or not, so BytesOfName returns them.
// ShownName puts one U+FFFD per byte outside a valid sequence. For example, the five bytes of the
// overlong and surrogate case give five replacements, and the two trailing bytes of the cut-off
// case give two.
TEST(NativeNames, BytesComeBackAsTheyWereAndShowReplaced) {
    struct Case {
        const char* what;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"UTF-8 with spaces", "旅行 日记 (1).mp4", "旅行 日记 (1).mp4"},
        {"four-byte UTF-8", "clip \xf0\x9f\x8e\xac.mkv", "clip \U0001F3AC.mkv"},
        {"GBK", "\xd6\xd0\xce\xc4.avi", "\uFFFD\uFFFD\uFFFD\uFFFD.avi"},
        {"Big5 after UTF-8", "中\xa4\xa4.avi", "中\uFFFD\uFFFD.avi"},
        {"overlong and surrogate forms", "\xc0\x80\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut-off sequence at the end", "a\xe4\xb8", "a\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = NameFromBytes(c.bytes);
        EXPECT_EQ(BytesOfName(name), c.bytes);
        EXPECT_EQ(ShownName(name).toStdString(), c.shown.toStdString());
    }
    // Valid UTF-8 gives the same QString as an ordinary literal, so names that are already text
    // compare equal to plain strings.
    EXPECT_EQ(NameFromBytes("旅行.mp4"), QStringLiteral("旅行.mp4"));
}

// Relative arguments resolve against the given folder with ".", ".." and doubled slashes cleaned,
// so "../up/b.mkv" from /work/dir becomes /work/up/b.mkv. A file URL is percent-decoded to bytes,
// so an escaped non-UTF-8 name ends in the same NameFromBytes form as the raw byte argument.
TEST_F(FromOutside, CommandLineArgumentsBecomeAbsolutePaths) {
    struct Case {
        QString argument;
        QString expected;
    } cases[] = {
        {"a.mp4", "/work/dir/a.mp4"},
        {"../up/b.mkv", "/work/up/b.mkv"},
        {"./sub//c.avi", "/work/dir/sub/c.avi"},
        {"/abs/d.mp3", "/abs/d.mp3"},
        {"file:///media/%E4%B8%AD%E6%96%87%20e.mp4", "/media/中文 e.mp4"},
        {"file:///media/%D6%D0%CE%C4.mp4", NameFromBytes("/media/\xd6\xd0\xce\xc4.mp4")},
        {NameFromBytes("\xd6\xd0.avi"), NameFromBytes("/work/dir/\xd6\xd0.avi")},
    };
    QStringList arguments, expected;
    for (const Case& c : cases) {
        arguments << c.argument;
        expected << c.expected;
    }
    // Added only to arguments and not to expected, so the empty string must be dropped from the
    // result.
    arguments << QString();  // an empty argument is no file
    EXPECT_EQ(Lines(AbsoluteSourcePaths(arguments, "/work/dir")), Lines(expected));
}

// Opened files are added as with several at once: their given order is kept, and the folder is
// expanded in place in natural order. The chooser is shown once with no cut offered, the last new
// row is selected, and one message names the missing file.
TEST_F(FromOutside, OpenedFilesAreAddedLikeSeveralInTheGivenOrder) {
    Bench bench(OutFolder());
    const QString a = Touch("z-first.avi");
    Touch("folder/b2.avi");
    Touch("folder/b10.avi");
    bench.controller.OpenFiles({a, Path("folder"), Path("missing.avi")});

    EXPECT_EQ(Lines(Sources(bench)), Lines({a, Path("folder/b2.avi"), Path("folder/b10.avi")}));
    EXPECT_EQ(bench.formats.shown, 1) << "one format choice for the whole list";
    EXPECT_FALSE(bench.formats.cutOffered);
    // Row 2 is the last of the three rows added.
    EXPECT_EQ(bench.controller.SelectedRow(), 2);
    ASSERT_EQ(bench.ui.informs.size(), 1);
    EXPECT_TRUE(bench.ui.informs[0].contains(Path("missing.avi")))
        << bench.ui.informs[0].toStdString();
    EXPECT_TRUE(bench.ui.lastFilters.isEmpty()) << "no open dialog";
}

// A file opened while the format chooser is showing, whether for OpenFiles or AddOneFile, is added
// only after the event loop runs. During a running batch, opened files wait for the batch end with
// a single message.
TEST_F(FromOutside, FilesOpenedDuringAnAddOrABatchWaitForItsEnd) {
    Bench bench(OutFolder());
    const QString late = Touch("late.avi");
    // Clears itself before the nested OpenFiles, so the chooser that call shows does not trigger
    // it again.
    bench.formats.whileShown = [&] {
        bench.formats.whileShown = nullptr;
        bench.controller.OpenFiles({late});  // a second start while the chooser is open
    };
    bench.controller.OpenFiles({Touch("first.avi")});
    EXPECT_EQ(Lines(Sources(bench)), Lines({Path("first.avi")}));
    RunEventLoop();
    EXPECT_EQ(Lines(Sources(bench)), Lines({Path("first.avi"), late}));
    // One showing for first.avi and one for the put-off late.avi.
    EXPECT_EQ(bench.formats.shown, 2);

    // The same during "添加一个视频文件".
    const QString later = Touch("later.avi");
    bench.formats.whileShown = [&] {
        bench.formats.whileShown = nullptr;
        bench.controller.OpenFiles({later});
    };
    bench.ui.files = {Touch("single.avi")};
    bench.controller.AddOneFile();
    RunEventLoop();
    // mid(2) skips the two rows added earlier in this test.
    EXPECT_EQ(Lines(Sources(bench).mid(2)), Lines({Path("single.avi"), later}));

    bench.controller.StartOrResume();
    bench.controller.OpenFiles({Touch("during1.avi")});
    bench.controller.OpenFiles({Touch("during2.avi")});
    // Both files are held back while the batch runs, so the rows stay at four.
    EXPECT_EQ(bench.controller.RowCount(), 4);
    EXPECT_EQ(bench.ui.informs.size(), 1)
        << "said once: " << bench.ui.informs.join(";").toStdString();
    bench.converter.FinishAll();
    RunEventLoop();
    EXPECT_EQ(Lines(Sources(bench).mid(4)), Lines({Path("during1.avi"), Path("during2.avi")}));
    // The two files held during the batch are added together with a single showing, taking the
    // count from 4 to 5.
    EXPECT_EQ(bench.formats.shown, 5);
}

// gone.avi is deleted before the start, so only three tasks run. It counts as failed along with
// the task ending false, giving 2 succeeded and 2 failed. The notification comes only at the batch
// end and only while the window is inactive.
TEST_F(FromOutside, BatchEndNotifiesOnlyWhenTheWindowIsNotActive) {
    Bench bench(OutFolder());
    bench.AddSeveral({Touch("gone.avi"), Touch("a.avi"), Touch("b.avi"), Touch("c.avi")});
    ASSERT_EQ(bench.controller.RowCount(), 4);
    QFile::remove(Path("gone.avi"));  // left out of the batch: counts as failed
    bench.ui.active = false;
    bench.controller.StartOrResume();
    ASSERT_EQ(bench.converter.TaskCount(), 3);

    // The launcher fraction is (ended tasks plus the running task's done/total) over 3 tasks,
    // truncated to a percent: 0.5/3 gives 16 and 0.75/3 gives 25. Ends then give 33, 66 and 100,
    // followed by a hidden step.
    bench.converter.Progress(0, 5000000, 10000000);
    bench.converter.Progress(0, 7500000, 10000000);
    // A zero total gives no launcher update, which is why the expected steps have none for it.
    bench.converter.Progress(1, 2000000, 0);  // no total: no progress to show
    bench.converter.End(0, true);
    bench.converter.End(1, false, "Invalid data found when processing input");
    EXPECT_TRUE(bench.notifier.shown.isEmpty()) << "not before the batch end";
    bench.converter.End(2, true);
    EXPECT_EQ(Lines(bench.notifier.shown), "转换完毕|2 个文件转换成功，2 个文件失败");

    struct Step {
        int percent;
        int remaining;
        bool visible;
    };
    const std::vector<Step> expected = {{0, 3, true},  {16, 3, true},  {25, 3, true}, {33, 2, true},
                                        {66, 1, true}, {100, 0, true}, {0, 0, false}};
    ASSERT_EQ(bench.launcher.updates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const RecordingLauncherEntry::Update& u = bench.launcher.updates[i];
        EXPECT_EQ(static_cast<int>(u.fraction * 100), expected[i].percent) << i;
        EXPECT_EQ(u.remaining, expected[i].remaining) << i;
        EXPECT_EQ(u.visible, expected[i].visible) << i;
    }

    // Watched in the program's window, the same batch says nothing.
    bench.ui.active = true;
    bench.controller.StartOrResume();
    bench.converter.FinishAll();
    EXPECT_EQ(bench.notifier.shown.size(), 1);
}

// Stopping after one success reports 1 succeeded, 0 failed and 1 stopped, and the launcher's last
// update hides the progress.
TEST_F(FromOutside, StoppedBatchNotifiesWhatWasStopped) {
    Bench bench(OutFolder());
    bench.AddSeveral({Touch("a.avi"), Touch("b.avi")});
    bench.ui.active = false;
    bench.controller.StartOrResume();
    bench.converter.End(0, true);
    bench.controller.StopBatch();
    EXPECT_EQ(Lines(bench.notifier.shown),
              "转换已停止|1 个文件转换成功，0 个文件失败，1 个文件被停止");
    EXPECT_FALSE(bench.launcher.updates.back().visible);
}

}  // namespace
}  // namespace zorvex::app::test
