/*
 * Tests how files enter the workbench queue. It covers output naming for a batch start, refusal of
 * an unusable output folder, single and several adds with their probe and converter failures,
 * dropped files, and adds that open files on background threads. Each test builds a Bench around a
 * WorkbenchController and reads what its parts recorded: dialog filters, warnings, converter
 * tasks, previewed files. The tests also choose which files fail to probe or open. The AddFiles
 * fixture owns a temporary folder and creates real empty files there with Touch, so existence
 * checks on sources and outputs see them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "app/core/workbench/output_naming.h"
#include "app/core/workbench/startup.h"
#include "tests/app/qt_test_app.h"
#include "tests/app/workbench_fakes.h"
#include "tests/support/fixtures.h"

namespace zorvex::app::test {
namespace {

class AddFiles : public ::testing::Test {
protected:
    zorvex::test::TempDir dir;
    // Joins a name to the temporary folder with a slash; the name may include subfolders.
    QString Path(const QString& name) const {
        return QString::fromStdString(dir.Path()) + "/" + name;
    }
    // Creates an empty file, or truncates an existing one, and returns its path; the folder must
    // already exist or the open fails the test.
    QString Touch(const QString& name) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return Path(name);
    }
    // Creates out on demand and returns it; each Bench here takes it as the output folder.
    QString OutFolder() const {
        QDir().mkpath(Path("out"));
        return Path("out");
    }
};

// The output keeps the source's base name and extension inside folder. Under npNewName an existing
// name is passed over by appending (New_k) with the lowest free k; under npOverwrite the plain
// name is used.
TEST_F(AddFiles, BatchStartNames) {
    const std::string o = Path("o").toStdString(), p = Path("p").toStdString();
    QDir().mkpath(Path("o"));
    // a.mp4 and a(New_1).mp4 are taken, so the next free mark for a is 2; b(New_1).mp4 exists but
    // b.mp4 does not, so b stays plain.
    for (const char* name : {"o/a.mp4", "o/a(New_1).mp4", "o/b(New_1).mp4"}) Touch(name);
    struct StartCase {
        std::string folder;
        const char* base;
        int policy;
        std::string expected;
    } batchStart[] = {
        {o, "/old/a.mp4", npNewName, o + "/a(New_2).mp4"},  // a.mp4 and a(New_1).mp4 exist
        {o, "/old/a.mp4", npOverwrite, o + "/a.mp4"},
        {o + "/", "/old/b.mp4", npNewName, o + "/b.mp4"},  // b.mp4 is free
        // A mark that came with the source's name is the name's own.
        {o, "/old/a(New_1).mp4", npNewName, o + "/a(New_1)(New_1).mp4"},
        {o, "/old/a(New_1).mp4", npOverwrite, o + "/a(New_1).mp4"},
        {p, "/old/Trip (New_York).avi", npNewName, p + "/Trip (New_York).avi"},
        {"/", "/old/zorvex-no-such-file", npNewName, "/zorvex-no-such-file"},
    };
    // A fresh reservation per case, so each name is judged only against files on disk.
    for (const StartCase& c : batchStart) {
        OutputReservation outputs;
        EXPECT_EQ(BatchStartOutputName(c.folder, c.base, c.policy, outputs), c.expected) << c.base;
    }
}

// Within one batch no two rows get the same output and none gets a source,
// whichever policy: two sources of the same name, one of them in the output
// folder with the output's own extension.
TEST_F(AddFiles, ABatchNeverGivesOneFileTwice) {
    QDir().mkpath(Path("a"));
    QDir().mkpath(Path("o"));
    const std::string a = Touch("a/clip.avi").toStdString();
    Touch("o/clip.avi");  // an older output: replaced only under npOverwrite
    const std::string o = Path("o").toStdString(), folderA = Path("a").toStdString();
    // Both policies skip names already reserved in this batch and the paths of registered sources.
    for (int policy : {npNewName, npOverwrite}) {
        SCOPED_TRACE(policy);
        OutputReservation outputs;
        // Registered sources can never be chosen as outputs; b/clip.avi is registered although no
        // file exists there.
        outputs.AddSource(a);
        outputs.AddSource(Path("b/clip.avi").toStdString());
        // Both bases are clip.avi, so the name first takes pushes second on. Under npOverwrite
        // first gets the plain name over the older output and second gets (New_1). Under npNewName
        // the older file keeps the plain name, so they get (New_1) and (New_2).
        const std::string first = BatchStartOutputName(o, "/x/clip.avi", policy, outputs);
        const std::string second = BatchStartOutputName(o, "/y/clip.avi", policy, outputs);
        EXPECT_EQ(first, o + (policy == npOverwrite ? "/clip.avi" : "/clip(New_1).avi"));
        EXPECT_EQ(second, o + (policy == npOverwrite ? "/clip(New_1).avi" : "/clip(New_2).avi"));
        // Into the source's own folder: never the source itself.
        EXPECT_EQ(BatchStartOutputName(folderA, "/x/clip.avi", policy, outputs),
                  folderA + "/clip(New_1).avi");
    }
}

// An output folder that cannot be used is refused when files are added, with
// its name and the reason, before any file is chosen: nothing is queued. One
// that does not exist yet is made.
TEST_F(AddFiles, AnUnusableOutputFolderIsRefusedBeforeAnythingIsQueued) {
    const QString source = Touch("a.avi");
    const QString plain = Touch("plain");
    // Each case pairs a folder with the reason expected after its name: a plain file, a device
    // node, a path below a plain file that cannot be created, and an empty setting.
    struct Case {
        QString folder, reason;
    } cases[] = {
        {plain, "同名的文件已经存在，它不是文件夹。"},
        {"/dev/null", "同名的文件已经存在，它不是文件夹。"},
        {plain + "/sub", "无法创建该文件夹："},  // and the system's reason
        {"", "没有设置输出文件存放目录。"},
    };
    for (const Case& c : cases) {
        // Both kinds of add must refuse before the format chooser opens: formats.shown stays 0 and
        // nothing reaches the converter.
        for (bool alone : {false, true}) {
            Bench bench(OutFolder());
            bench.controller.SetOutputFolder(c.folder);
            bench.ui.files = {source};
            alone ? bench.controller.AddOneFile() : bench.controller.AddSeveralFiles();
            EXPECT_EQ(bench.formats.shown, 0) << c.folder.toStdString();
            EXPECT_EQ(bench.controller.RowCount(), 0);
            EXPECT_EQ(bench.converter.TaskCount(), 0);
            ASSERT_EQ(bench.ui.warns.size(), 1);
            EXPECT_TRUE(bench.ui.warns[0].startsWith("提示|输出文件存放目录不能使用：" + c.folder +
                                                     "\n" + c.reason))
                << bench.ui.warns[0].toStdString();
            // The add command is enabled again after the refusal.
            EXPECT_TRUE(bench.controller.Commands().add) << "the add ended";
        }
    }
    if (::geteuid() != 0) {  // root writes into a read-only folder
        QDir().mkpath(Path("locked"));
        // Read and enter but no write, so the folder exists yet cannot take an output.
        QFile::setPermissions(Path("locked"), QFile::ReadOwner | QFile::ExeOwner);
        Bench bench(OutFolder());
        bench.controller.SetOutputFolder(Path("locked"));
        bench.AddSeveral({source});
        EXPECT_EQ(bench.controller.RowCount(), 0);
        EXPECT_EQ(bench.ui.warns, QStringList{"提示|输出文件存放目录不能使用：" + Path("locked") +
                                              "\n没有在该文件夹中写入文件的权限。"});
    }

    // A folder that is missing, even two levels deep, is created and the add goes ahead.
    Bench bench(OutFolder());
    bench.controller.SetOutputFolder(Path("new/deeper"));
    bench.AddSeveral({source});
    EXPECT_TRUE(QFileInfo(Path("new/deeper")).isDir());
    EXPECT_EQ(bench.controller.RowCount(), 1);
    EXPECT_TRUE(bench.ui.warns.isEmpty());
}

TEST_F(AddFiles, OneFileWithCutRangeAndCollision) {
    Bench bench(OutFolder());
    const QString source = Touch("a.avi");
    // With a.mp4 and a(New_1).mp4 already in out, the default policy picks a(New_2).mp4.
    Touch("out/a.mp4");
    Touch("out/a(New_1).mp4");
    bench.ui.files = {source};
    bench.controller.AddOneFile();

    // The open dialog offers 20 filters, the first listing every supported pattern.
    EXPECT_EQ(bench.ui.lastFilters.size(), 20);
    EXPECT_TRUE(bench.ui.lastFilters[0].startsWith("所有支持的文件类型 (*.AVI *.ASF *.asx"));
    EXPECT_EQ(bench.ui.lastFilters[3], "MPEG文件 (*.mpg;*.mpeg) (*.mpg *.mpeg)");
    // Only a single-file add offers the cut range; the fake chooser's range becomes the input
    // StartTime.
    EXPECT_TRUE(bench.formats.cutOffered);
    EXPECT_EQ(bench.formats.source, source);
    ASSERT_EQ(bench.converter.TaskCount(), 1);
    const FakeConverter::Task& task = bench.converter.tasks[0];
    EXPECT_EQ(task.inputOptions.StartTime, 10000000) << "input half, added alone";
    // An empty FileFormat leaves the input format to detection; DatSourcesAreReadAsMpeg covers the
    // case where one is set.
    EXPECT_EQ(task.inputOptions.FileFormat, "");
    EXPECT_EQ(QString::fromStdString(task.output), Path("out/a(New_2).mp4"));
    EXPECT_EQ(task.outputOptions.StartTime, 0) << "output half, added alone";

    // A new row starts at time "0", progress -1 and the ready status, with the source's extension
    // in upper case and the chooser's target format.
    ASSERT_EQ(bench.controller.RowCount(), 1);
    const ConversionJob& row = bench.controller.Rows()[0];
    EXPECT_EQ(row.sourceFile, source);
    EXPECT_EQ(row.sourceFormat, "AVI");
    EXPECT_EQ(row.targetFormat, "MP4");
    EXPECT_EQ(row.currentTime, "0");
    EXPECT_EQ(row.progress, -1);
    EXPECT_EQ(row.status, "准备");
    // A completed add selects the new row and shows its source in the preview.
    EXPECT_EQ(bench.controller.SelectedRow(), 0);
    EXPECT_EQ(bench.controller.PreviewFile(), source);
    EXPECT_EQ(bench.preview.shownFiles, QStringList({source}));
    // Each added file logs a blank line, the load line and another blank; the later tests count
    // log lines on this pattern.
    EXPECT_EQ(bench.controller.Log().Lines(), QStringList({"", "装入成功.", ""}));
    const CommandStates& c = bench.controller.Commands();
    // With no batch running, the editing and start commands are on; pause and stop need a running
    // batch.
    EXPECT_TRUE(c.add && c.remove && c.clear && c.start && c.moveUp && c.moveDown);
    EXPECT_FALSE(c.pause || c.stop);

    // Under npOverwrite the same source now targets the plain a.mp4 despite the existing file.
    bench.controller.SetNamingPolicy(npOverwrite);
    bench.controller.AddOneFile();
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[1].output), Path("out/a.mp4"));
}

TEST_F(AddFiles, SeveralFilesKeepTheirOrderAndStopAtAMissingFile) {
    Bench bench(OutFolder());
    bench.formats.extension = ".psp.mp4";  // only the part from the last dot counts
    // In the dialog's order: clip.rmvb, two.avi, then the missing one ends it.
    const QStringList files = {Touch("clip.rmvb"), Touch("two.avi"), Path("gone.avi"),
                               Touch("last.avi")};
    // gone.avi does not exist, so the walk stops there and last.avi is never added.
    bench.AddSeveral(files);
    EXPECT_FALSE(bench.formats.cutOffered);
    ASSERT_EQ(bench.controller.RowCount(), 2);
    EXPECT_EQ(bench.controller.Rows()[0].sourceFile, Path("clip.rmvb"));
    EXPECT_EQ(bench.controller.Rows()[1].sourceFile, Path("two.avi"));
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), Path("out/clip.mp4"));
    // An add of several files sets no cut range: both start times stay NoPtsValue.
    EXPECT_EQ(bench.converter.tasks[0].inputOptions.StartTime, NoPtsValue) << "not alone";
    EXPECT_EQ(bench.converter.tasks[0].outputOptions.StartTime, NoPtsValue);
    EXPECT_EQ(bench.controller.SelectedRow(), -1) << "an early end selects nothing";
    EXPECT_TRUE(bench.preview.shownFiles.isEmpty());

    // A complete walk selects the last row.
    bench.AddSeveral({Touch("more.avi")});
    // Row index 2 is the third row, the one just added.
    EXPECT_EQ(bench.controller.SelectedRow(), 2);
}

TEST_F(AddFiles, ProbeFailureSkipsOneFileWithAMessage) {
    Bench bench(OutFolder());
    const QStringList files = {Touch("c.avi"), Touch("b.txt"), Touch("a.avi")};
    // The fake cannot probe b.txt; the add tells the user the path and reason, logs it and goes on
    // with a.avi.
    bench.converter.unprobeable = {Path("b.txt").toStdString()};
    bench.AddSeveral(files);
    EXPECT_EQ(bench.controller.RowCount(), 2);
    EXPECT_EQ(bench.ui.informs, QStringList({"提示|无法识别的音频或视频文件！\n" + Path("b.txt") +
                                             "\nInvalid data found when processing input"}));
    // Selection ends on the last added row, index 1, since b.txt added none.
    EXPECT_EQ(bench.controller.SelectedRow(), 1);
    EXPECT_EQ(bench.controller.Log().Lines(),
              QStringList({"", "装入成功.", "", "",
                           "***文件打开失败 " + Path("b.txt") +
                               ": Invalid data found when processing input",
                           "", "", "装入成功.", ""}));

    // A single add that fails the probe ends there.
    bench.ui.files = {Path("b.txt")};
    // A lone add of a file that fails the probe adds neither a row nor a task.
    bench.controller.AddOneFile();
    EXPECT_EQ(bench.controller.RowCount(), 2);
    EXPECT_EQ(bench.converter.TaskCount(), 2);
}

TEST_F(AddFiles, ConverterFailures) {
    Bench bench(OutFolder());
    // AddTask fails: the walk stops.
    bench.converter.unopenable = {Path("b.avi").toStdString()};
    bench.AddSeveral({Touch("a.avi"), Touch("b.avi"), Touch("c.avi")});
    // Only a.avi got a row; c.avi was never tried.
    EXPECT_EQ(bench.controller.RowCount(), 1);
    EXPECT_TRUE(bench.controller.Log().Lines().contains("***打开文件失败: " + Path("b.avi") +
                                                        ": No such file or directory"));

    // SetOutputFile fails: the task is removed and the walk goes on.
    bench.converter.unopenable.clear();
    // Each SetOutputFile failure removes the task just added; d and e are each task 1 in turn, so
    // removed holds 1 twice.
    bench.converter.failOutputs = true;
    bench.AddSeveral({Touch("d.avi"), Touch("e.avi")});
    EXPECT_EQ(bench.controller.RowCount(), 1);
    EXPECT_EQ(bench.converter.TaskCount(), 1);
    EXPECT_EQ(bench.converter.removed, std::vector<int>({1, 1}));
    EXPECT_TRUE(
        bench.controller.Log().Lines().contains("***不能进行正常转换: Unknown encoder 'nothing'"));

    // The libraries cannot be loaded: their error alone, no dialog.
    bench.converter.loaded = false;
    bench.converter.loadable = false;
    bench.ui.lastFilters.clear();
    bench.controller.AddSeveralFiles();
    EXPECT_EQ(bench.converter.loadedFrom, "/opt/zorvex/LibAV");
    EXPECT_TRUE(bench.ui.lastFilters.isEmpty());
    const QStringList& log = bench.controller.Log().Lines();
    // The last three log lines put blank lines around the loader's message.
    EXPECT_EQ(log.mid(log.size() - 3),
              QStringList({"", "Load library libavcodec.so.59 error: not found", ""}));
    // Said on screen too, not only in the log.
    EXPECT_EQ(bench.ui.warns.last(),
              "提示|无法装入 FFmpeg 库，不能添加文件：\n"
              "Load library libavcodec.so.59 error: not found");
}

// Only the .dat extension, in any case, forces the mpeg input format; .data is left to detection.
TEST_F(AddFiles, DatSourcesAreReadAsMpeg) {
    Bench bench(OutFolder());
    bench.AddSeveral({Touch("z.data"), Touch("y.dat"), Touch("x.DAT")});
    ASSERT_EQ(bench.converter.TaskCount(), 3);
    EXPECT_EQ(bench.converter.tasks[0].inputOptions.FileFormat, "");  // z.data
    EXPECT_EQ(bench.converter.tasks[1].inputOptions.FileFormat, "mpeg");
    EXPECT_EQ(bench.converter.tasks[2].inputOptions.FileFormat, "mpeg");
}

// Cancelling the chooser ends both kinds of add before any probe; the chooser is shown once and
// reset once per add.
TEST_F(AddFiles, CancellingTheChooserAddsNothing) {
    Bench bench(OutFolder());
    bench.formats.cancel = true;
    bench.AddSeveral({Touch("a.avi")});
    bench.ui.files = {Path("a.avi")};
    bench.controller.AddOneFile();
    EXPECT_EQ(bench.formats.shown, 2);
    EXPECT_EQ(bench.formats.resets, 2);
    EXPECT_EQ(bench.controller.RowCount(), 0);
    EXPECT_EQ(bench.converter.probes, 0);
    EXPECT_EQ(bench.converter.TaskCount(), 0);
}

TEST_F(AddFiles, DroppedFilesAddLikeSeveral) {
    Bench bench(OutFolder());
    bench.controller.AddDroppedFiles({Touch("a.avi"), Touch("b.avi")});
    ASSERT_EQ(bench.controller.RowCount(), 2);
    EXPECT_EQ(bench.controller.Rows()[0].sourceFile, Path("a.avi"));
    EXPECT_TRUE(bench.ui.lastFilters.isEmpty()) << "no dialog";
    // Starts a batch so the next drop arrives while converting.
    bench.controller.StartOrResume();
    bench.controller.AddDroppedFiles({Touch("c.avi")});  // refused while converting
    EXPECT_EQ(bench.controller.RowCount(), 2);
}

// Files open on background threads and finish in any order: the queue keeps
// the order they were given in, shows the add's progress, holds the commands
// that would act on a half-built queue, and takes up a drop that came
// meanwhile once the add has ended.
TEST_F(AddFiles, FilesOpenInTheBackgroundAndQueueInTheOrderGiven) {
    zorvex::test::TestApplication();
    // openInBackground turns each file into a job on bench.work, which the test finishes by index
    // in any order.
    Bench bench(OutFolder(), "/opt/zorvex", /*openInBackground=*/true);
    QStringList messages;
    QObject::connect(&bench.controller, &WorkbenchController::StatusMessage,
                     [&](const QString& text) { messages << text; });
    auto sources = [&] {
        QStringList out;
        for (const ConversionJob& row : bench.controller.Rows())
            out << QFileInfo(row.sourceFile).fileName();
        return out;
    };
    const QStringList files = {Touch("a.avi"), Touch("b.avi"), Touch("c.avi"), Touch("d.avi"),
                               Touch("e.avi")};
    bench.converter.unprobeable = {Path("c.avi").toStdString()};
    bench.controller.AddDroppedFiles(files);
    ASSERT_EQ(bench.work.jobs.size(), 5u);
    EXPECT_EQ(bench.converter.probes, 0) << "nothing opened on the window's thread";
    EXPECT_TRUE(bench.controller.Adding());
    const CommandStates held = bench.controller.Commands();
    // While the add runs, add, start, remove, clear and move are held.
    EXPECT_FALSE(held.add || held.start || held.remove || held.clear || held.moveUp);
    // The status message counts finished opens against the total.
    EXPECT_EQ(messages, QStringList({"正在添加文件 0/5"}));

    // The jobs for e and b finish first, but rows wait for a, so nothing is queued yet.
    bench.work.Finish(4);
    bench.work.Finish(1);
    EXPECT_EQ(bench.controller.RowCount(), 0) << "the first file comes first";
    // Start and clear are ignored while the add runs, so no batch starts.
    bench.controller.StartOrResume();
    bench.controller.ClearQueue();
    EXPECT_EQ(bench.converter.starts, 0);
    bench.controller.AddDroppedFiles({Touch("f.avi")});  // waits for this add
    // No new job yet: the drop is held until this add ends.
    EXPECT_EQ(bench.work.jobs.size(), 5u);

    bench.work.Finish(0);
    // a's finish lets a and the already finished b in together, and the count moves to 2 of 5.
    EXPECT_EQ(sources(), QStringList({"a.avi", "b.avi"}));
    EXPECT_EQ(messages.last(), "正在添加文件 2/5");
    bench.work.Finish(3);
    bench.work.Finish(2);  // not recognised: said, and the add goes on
    // c leaves the order, and d and e follow b.
    EXPECT_EQ(sources(), QStringList({"a.avi", "b.avi", "d.avi", "e.avi"}));
    ASSERT_EQ(bench.ui.informs.size(), 1);
    EXPECT_TRUE(bench.ui.informs[0].contains(Path("c.avi")));
    // The last job ends the add: the message clears, the commands return and the last row, index
    // 3, is selected.
    EXPECT_FALSE(bench.controller.Adding());
    EXPECT_EQ(messages.last(), "");
    EXPECT_TRUE(bench.controller.Commands().start && bench.controller.Commands().add);
    EXPECT_EQ(bench.controller.SelectedRow(), 3);

    QCoreApplication::processEvents();  // the waiting drop
    // The held drop now becomes job 5.
    ASSERT_EQ(bench.work.jobs.size(), 6u);
    bench.work.Finish(5);
    EXPECT_EQ(sources(), QStringList({"a.avi", "b.avi", "d.avi", "e.avi", "f.avi"}));
    EXPECT_EQ(messages, QStringList({"正在添加文件 0/5", "正在添加文件 2/5", ""}))
        << "each count once; a single file shows none";
}

// The task opened when a file was added serves the first batch; a file that
// has changed since, and every later batch, open the file afresh.
TEST_F(AddFiles, TheAddTimeTaskServesTheFirstBatchUnlessTheFileChanged) {
    Bench bench(OutFolder());
    bench.AddSeveral({Touch("a.avi"), Touch("b.avi")});
    // Each add probes its file once.
    EXPECT_EQ(bench.converter.probes, 2);
    // Appending makes b.avi differ from the file that was added.
    QFile changed(Path("b.avi"));
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("more");
    changed.close();

    bench.controller.StartOrResume();
    ASSERT_EQ(bench.converter.TaskCount(), 2);
    EXPECT_EQ(bench.converter.probes, 2);
    // Two listings come from the adds and one from the start.
    EXPECT_EQ(bench.converter.listedPrepared, 3) << "a's add-time task listed again";
    EXPECT_EQ(bench.converter.reopened, 1) << "b only";
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), Path("out/a.mp4"));
    EXPECT_EQ(bench.converter.tasks[0].outputOptions.VideoCodec, "mpeg4");
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[1].output), Path("out/b.mp4"));

    // Every later start reopens both files: reopened goes from 1 to 3 and no add-time task is
    // listed again.
    bench.converter.FinishAll();
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.reopened, 3);
    EXPECT_EQ(bench.converter.listedPrepared, 3);
}

}  // namespace
}  // namespace zorvex::app::test
