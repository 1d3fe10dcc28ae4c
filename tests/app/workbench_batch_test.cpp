#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <thread>

#include "app/core/workbench/controller.h"
#include "app/core/workbench/output_naming.h"
#include "app/core/workbench/startup.h"
#include "media/cpu_cores.h"
#include "media/main_thread.h"
#include "media/output_paths.h"
#include "tests/app/workbench_fakes.h"
#include "tests/support/fixtures.h"

namespace zorvex::app::test {
namespace {

// The batch: tasks built from the queued jobs, started, paused, stopped, and
// the rows moved through the converter's events.
using Batch = WorkbenchTest;

TEST_F(Batch, RestartConvertsEveryRowAgainWithTheNewNameRule) {
    Bench bench(Out());
    Touch(Out("a.mp4"));  // a.avi's output exists at add time
    bench.AddSeveral({Touch(In("a.avi")), Touch(In("b.avi"))});
    ASSERT_EQ(bench.controller.RowCount(), 2);
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), Out("a(New_1).mp4"));

    for (int run = 0; run < 2; ++run) {
        bench.controller.StartOrResume();
        ASSERT_EQ(bench.converter.TaskCount(), 2) << "run " << run;
        if (run == 1) {
            // a.mp4 is gone now: the "(New_" name falls back to the plain one;
            // b.mp4, the first run's output, is tested too and kept.
            EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), Out("a.mp4"));
            EXPECT_EQ(QString::fromStdString(bench.converter.tasks[1].output), Out("b(New_1).mp4"));
        } else {
            EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), Out("a(New_1).mp4"));
            EXPECT_EQ(QString::fromStdString(bench.converter.tasks[1].output), Out("b.mp4"));
        }
        EXPECT_EQ(bench.Statuses(), QStringList({"准备", "准备"}));
        bench.converter.FinishAll();
        EXPECT_EQ(bench.Statuses(), QStringList({"完成", "完成"}));
        EXPECT_FALSE(bench.controller.Converting());
        QFile::remove(Out("a.mp4"));
        Touch(Out("b.mp4"));
    }
    // Under policy 1 an existing plain name is used again.
    Touch(Out("a.mp4"));
    bench.controller.SetNamingPolicy(npOverwrite);
    bench.controller.StartOrResume();
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), Out("a.mp4"));
}

// A batch start takes back only the "(New_k)" mark the queue itself added: a
// mark that came with the source's name stays, so under "直接覆盖该文件" the
// user's clip.mp4 is never taken for clip(New_1).avi's output. The name the
// queue marked survives a saved and restored queue.
TEST_F(Batch, ABatchStartKeepsMarksFromTheSourcesOwnName) {
    Touch(Out("clip.mp4"));
    Touch(Out("Trip .mp4"));
    Touch(Out("a.mp4"));
    Bench bench(Out());
    bench.AddSeveral(
        {Touch(In("clip(New_1).avi")), Touch(In("Trip (New_York).avi")), Touch(In("a.avi"))});
    ASSERT_EQ(bench.controller.RowCount(), 3);
    EXPECT_EQ(bench.converter.tasks[2].output, Out("a(New_1).mp4").toStdString());
    const SavedQueue saved = *bench.queueStore.saved;

    bench.controller.SetNamingPolicy(npOverwrite);
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.tasks[0].output, Out("clip(New_1).mp4").toStdString());
    EXPECT_EQ(bench.converter.tasks[1].output, Out("Trip (New_York).mp4").toStdString());
    EXPECT_EQ(bench.converter.tasks[2].output, Out("a.mp4").toStdString());
    EXPECT_FALSE(bench.controller.Log().Lines().join('\n').contains("改存为"));
    bench.converter.FinishAll();

    QFile::remove(Out("a.mp4"));
    Bench restored(Out());
    restored.queueStore.saved = saved;
    restored.controller.OfferSavedQueue();
    ASSERT_EQ(restored.controller.RowCount(), 3);
    restored.controller.StartOrResume();
    EXPECT_EQ(restored.converter.tasks[0].output, Out("clip(New_1).mp4").toStdString());
    EXPECT_EQ(restored.converter.tasks[2].output, Out("a.mp4").toStdString());
}

// "同时进行转换的文件个数：" and "CPU占用率修改项目：" come from system.ini at
// start-up, decide how the next batch starts and are written back when chosen.
TEST_F(Batch, FilesAtOnceAndPriorityAreKeptAndStartTheBatch) {
    const int autoAtOnce = AutoFilesAtOnce(3);
    struct Case {
        const char* files;  // stored "FilesAtOnce"; null: none
        const char* priority;
        int filesIndex, startedWith, priorityIndex;
    } cases[] = {
        {nullptr, nullptr, kFilesAtOnceAuto, autoAtOnce, 3},
        {"Auto", "0", kFilesAtOnceAuto, autoAtOnce, 0},
        {"2", "1", 1, 2, 1},
        {"10", "2", 9, 3, 2},  // never more than the rows
        {"0", "4", kFilesAtOnceAuto, autoAtOnce, 3},
        {"11", "x", kFilesAtOnceAuto, autoAtOnce, 3},
        {"2.5", "-1", kFilesAtOnceAuto, autoAtOnce, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.files ? k.files : "none");
        Bench bench(Out());
        if (k.files) bench.settings.WriteString("Convert", "FilesAtOnce", k.files);
        if (k.priority) bench.settings.WriteString("Convert", "CpuPriority", k.priority);
        bench.controller.Startup();
        EXPECT_EQ(bench.controller.FilesAtOnce(), k.filesIndex);
        EXPECT_EQ(bench.controller.CpuPriority(), k.priorityIndex);
        ThreeQueued(bench);
        bench.controller.StartOrResume();
        EXPECT_EQ(bench.converter.startedWith, k.startedWith);
        EXPECT_EQ(bench.converter.priority, static_cast<TThreadPriority>(k.priorityIndex));
        bench.converter.FinishAll();
    }

    Bench bench(Out());
    bench.controller.SetFilesAtOnce(4);
    bench.controller.SetCpuPriority(1);
    EXPECT_EQ(bench.settings.ReadString("Convert", "FilesAtOnce"), "5");
    EXPECT_EQ(bench.settings.ReadString("Convert", "CpuPriority"), "1");
    bench.controller.SetFilesAtOnce(10);  // out of range: kept as it was
    bench.controller.SetCpuPriority(4);
    EXPECT_EQ(bench.controller.FilesAtOnce(), 4);
    EXPECT_EQ(bench.controller.CpuPriority(), 1);
    bench.controller.SetFilesAtOnce(kFilesAtOnceAuto);
    EXPECT_EQ(bench.settings.ReadString("Convert", "FilesAtOnce"), "Auto");
}

TEST_F(Batch, StopLeavesUnstartedRowsReadyAndStillRunsTheCompletionAction) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.SetCompletionAction(caPowerOff);
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.startedWith, AutoFilesAtOnce(3));  // "自动" at start-up
    EXPECT_EQ(bench.converter.priority, tpNormal);
    bench.converter.Progress(0, 2500000, 10000000);

    bench.ui.confirmAnswer = false;
    bench.controller.StopBatch();
    EXPECT_EQ(bench.converter.stops, 0) << "cancelled";
    bench.ui.confirmAnswer = true;
    bench.controller.StopBatch();
    EXPECT_EQ(bench.ui.confirms, QStringList(2, "提示信息|您确实要终止目前的转换工作吗？"));
    EXPECT_TRUE(bench.converter.stoppedWaiting);
    EXPECT_EQ(bench.Statuses(), QStringList({"停止", "准备", "准备"}));
    EXPECT_EQ(bench.power.calls, 1);
    EXPECT_FALSE(bench.controller.Converting());
    EXPECT_TRUE(bench.controller.Commands().start);
    EXPECT_TRUE(bench.controller.Commands().remove);
    EXPECT_EQ(bench.converter.TaskCount(), 0) << "tasks cleared at the batch end";

    // A refused power-off is logged, never fatal.
    bench.power.result = false;
    bench.controller.StartOrResume();
    bench.converter.FinishAll();
    EXPECT_TRUE(bench.controller.Log().Lines().join('\n').contains("***无法关闭计算机: refused"));
}

TEST_F(Batch, StopWhilePausedKeepsStartDisabledUntilTheBatchEnds) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.StartOrResume();
    bench.converter.Progress(0, 1000000, 10000000);
    bench.controller.PauseBatch();
    EXPECT_EQ(bench.Statuses(), QStringList({"暂停", "准备", "准备"}));
    EXPECT_TRUE(bench.controller.Commands().start);
    EXPECT_FALSE(bench.controller.Commands().pause);

    // The stop's terminations arrive while StopTask is still running: they wait
    // until it returns, and meanwhile nothing can start a batch.
    bench.controller.StopBatch();
    EXPECT_EQ(bench.Statuses(), QStringList({"停止", "准备", "准备"}));
    EXPECT_EQ(bench.converter.starts, 1);

    // Stop pressed, batch end not yet here: "转换" stays disabled.
    Bench late(Out());
    ThreeQueued(late);
    late.controller.StartOrResume();
    late.controller.PauseBatch();
    auto terminate = late.converter.terminate;
    late.converter.terminate = [](const TTerminateInfo&) {};  // hold the events back
    late.controller.StopBatch();
    EXPECT_FALSE(late.controller.Paused());
    EXPECT_FALSE(late.controller.Commands().start);
    late.controller.StartOrResume();
    EXPECT_EQ(late.converter.starts, 1);
    terminate(TTerminateInfo{-1, true, false, {}, {}, {}});
    EXPECT_TRUE(late.controller.Commands().start);
}

TEST_F(Batch, PauseAndResume) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.StartOrResume();
    const CommandStates converting = bench.controller.Commands();
    EXPECT_FALSE(converting.add || converting.remove || converting.clear || converting.start ||
                 converting.browse || converting.naming || converting.moveUp);
    EXPECT_TRUE(converting.pause && converting.stop);
    bench.converter.Progress(0, 1000000, 10000000);
    bench.controller.PauseBatch();
    EXPECT_TRUE(bench.controller.Paused());
    bench.controller.StartOrResume();  // resumes, builds nothing
    EXPECT_FALSE(bench.controller.Paused());
    EXPECT_EQ(bench.converter.resumes, 1);
    EXPECT_EQ(bench.converter.starts, 1);
    EXPECT_EQ(bench.controller.Commands(), converting);
}

TEST_F(Batch, AFailedFileShowsFailedWithItsMessageAndTheBoxNamesIt) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.SetCompletionAction(caOpenFolder);
    bench.controller.SelectRow(2);
    bench.controller.StartOrResume();
    bench.converter.Progress(0, 4000000, 8000000);
    bench.converter.End(0, false, "Error while opening encoder for output stream #0:0");
    bench.converter.End(1, false, "Permission denied");
    bench.converter.End(2, false, "Invalid data found when processing input");
    EXPECT_EQ(bench.ui.warns,
              QStringList({"Zorvex|文件转换失败：" + In("a.avi") +
                               "\nError while opening encoder for output stream #0:0",
                           "Zorvex|文件转换失败：" + In("b.avi") + "\nPermission denied",
                           "Zorvex|文件转换失败：" + In("c.avi") +
                               "\nInvalid data found when processing input"}));
    // The selected row failed too: it is not reported as done.
    EXPECT_EQ(bench.Statuses(), QStringList({"失败", "失败", "失败"}));
    EXPECT_EQ(bench.controller.Rows()[1].message, "Permission denied");
    EXPECT_EQ(bench.controller.Rows()[0].progress, 50);
    ASSERT_EQ(bench.shell.opened.size(), 1);
    EXPECT_EQ(bench.shell.opened[0], QUrl::fromLocalFile(Out()));

    // The next start clears the failure and the time of the earlier run.
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.Statuses(), QStringList({"准备", "准备", "准备"}));
    EXPECT_EQ(bench.controller.Rows()[0].currentTime, "0");
    EXPECT_TRUE(bench.controller.Rows()[0].message.isEmpty());
}

// The output folder's reason is what the user sees, not the engine's complaint
// about a task without an output.
TEST_F(Batch, AnUnusableOutputIsReportedWithItsOwnReason) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.SelectRow(0);
    const QString plainFile = Touch(Out("not-a-folder"));
    bench.controller.SetOutputFolder(plainFile);
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.starts, 0);
    ASSERT_EQ(bench.ui.warns.size(), 1);
    EXPECT_EQ(bench.ui.warns[0], "提示|输出文件存放目录不能使用：" + plainFile +
                                     "\n同名的文件已经存在，它不是文件夹。");
    EXPECT_FALSE(bench.controller.Converting());

    // An output the component refuses at the start: the row says why.
    bench.controller.SetOutputFolder(Out());
    bench.converter.failOutputs = true;
    bench.controller.StartOrResume();
    bench.converter.failOutputs = false;
    bench.converter.End(0, false, "At least one output file must be specified");
    EXPECT_EQ(bench.controller.Rows()[0].status, "失败");
    EXPECT_EQ(bench.controller.Rows()[0].message, Out("a.mp4") + "：Unknown encoder 'nothing'");
    EXPECT_TRUE(
        bench.ui.warns.last().endsWith("\n" + Out("a.mp4") + "：Unknown encoder 'nothing'"));
}

// A progress report queued before the pause arrives after it.
TEST_F(Batch, ALateProgressReportKeepsThePausedStatus) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.StartOrResume();
    bench.converter.Progress(0, 1000000, 10000000);
    bench.controller.PauseBatch();
    bench.converter.Progress(0, 1500000, 10000000);
    EXPECT_EQ(bench.Statuses(), QStringList({"暂停", "准备", "准备"}));
    EXPECT_EQ(bench.controller.Rows()[0].currentTime, "1   (秒)");
    bench.controller.StartOrResume();
    bench.converter.Progress(0, 2000000, 10000000);
    EXPECT_EQ(bench.Statuses(), QStringList({"转换中...", "准备", "准备"}));
}

// The batch ends while the stop question is open; "确定" then has nothing to
// stop and must leave the commands of the ended batch alone.
TEST_F(Batch, AStopConfirmedAfterTheBatchEndedChangesNothing) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.StartOrResume();
    bench.ui.whileConfirming = [&] { bench.converter.FinishAll(); };
    bench.controller.StopBatch();
    EXPECT_FALSE(bench.controller.StopRequested());
    EXPECT_EQ(bench.converter.stops, 0);
    const CommandStates& c = bench.controller.Commands();
    EXPECT_TRUE(c.start && c.add && c.clear && c.remove);
    EXPECT_FALSE(c.pause || c.stop);
    EXPECT_EQ(bench.Statuses(), QStringList({"完成", "完成", "完成"}));
}

TEST_F(Batch, BatchEndMarksTheSelectedRowDoneUnlessItsFailureArrivesLater) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.SelectRow(2);
    bench.controller.StartOrResume();
    auto deliver = bench.converter.terminate;
    deliver(TTerminateInfo{0, true, false, {}, {}, {}});
    deliver(TTerminateInfo{1, true, false, {}, {}, {}});
    deliver(TTerminateInfo{-1, true, false, {}, {}, {}});  // the batch end overtakes task 2
    EXPECT_EQ(bench.Statuses(), QStringList({"完成", "完成", "完成"}));
    deliver(TTerminateInfo{2, false, true, "Conversion failed", {}, {}});
    EXPECT_EQ(bench.Statuses(), QStringList({"完成", "完成", "失败"}));
    EXPECT_EQ(bench.controller.Rows()[0].progress, 100);
}

TEST_F(Batch, ProgressColumns) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.StartOrResume();
    struct Case {
        std::int64_t current, total;
        int progress;
        const char* time;
    } cases[] = {
        {2999999, 10000000, 29, "2   (秒)"},
        {5000000, 0, 29, "5   (秒)"},  // unknown total: the bar stays
        {6000000, -1, 29, "6   (秒)"},
        {12000000, 10000000, 100, "12   (秒)"},  // past the expected end: never over 100 %
    };
    for (const Case& c : cases) {
        bench.converter.Progress(1, c.current, c.total);
        const ConversionJob& row = bench.controller.Rows()[1];
        EXPECT_EQ(row.progress, c.progress) << c.current;
        EXPECT_EQ(row.currentTime, QString::fromUtf8(c.time));
        EXPECT_EQ(row.status, "转换中...");
    }
    EXPECT_EQ(bench.controller.Rows()[0].currentTime, "0");
    EXPECT_EQ(bench.controller.Rows()[0].progress, 0);
}

TEST_F(Batch, AVanishedSourceIsSkippedAtBatchStart) {
    Bench bench(Out());
    ThreeQueued(bench);
    QFile::remove(In("a.avi"));
    // The user is asked whether to go on without it.
    bench.ui.confirmAnswer = false;
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.starts, 0);
    ASSERT_EQ(bench.ui.confirms.size(), 1);
    EXPECT_EQ(bench.ui.confirms[0], "提示|下列源文件无法打开，本次转换将跳过它们：\n" +
                                        In("a.avi") + "：" + In("a.avi") +
                                        ": No such file or directory\n\n是否转换其余的文件？");
    EXPECT_EQ(bench.Statuses(), QStringList({"失败", "准备", "准备"}));
    EXPECT_EQ(bench.converter.TaskCount(), 0);
    bench.ui.confirmAnswer = true;
    bench.controller.StartOrResume();
    ASSERT_EQ(bench.converter.TaskCount(), 2);
    EXPECT_EQ(bench.converter.startedWith, AutoFilesAtOnce(2));
    EXPECT_TRUE(bench.controller.Log().Lines().join('\n').contains(
        "***文件打开失败，本次转换跳过该文件: " + In("a.avi")));
    // Task 0 is b.avi, row 1.
    bench.converter.Progress(0, 1000000, 2000000);
    EXPECT_EQ(bench.Statuses(), QStringList({"失败", "转换中...", "准备"}));
    EXPECT_EQ(bench.controller.Rows()[0].message, In("a.avi") + ": No such file or directory");
    bench.controller.SelectRow(0);
    bench.converter.FinishAll();
    EXPECT_EQ(bench.Statuses(), QStringList({"失败", "完成", "完成"}));

    // Nothing left to convert: a message, no batch.
    QFile::remove(In("b.avi"));
    QFile::remove(In("c.avi"));
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.starts, 1);
    EXPECT_TRUE(bench.ui.informs.last().startsWith("提示|没有可以转换的文件"));
    EXPECT_TRUE(bench.ui.informs.last().contains(In("c.avi") + "："));
    EXPECT_TRUE(bench.controller.Commands().start);
}

TEST_F(Batch, TerminationsFromOtherThreadsWaitForTheMainThread) {
    QueuedMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    {
        Bench bench(Out());
        ThreeQueued(bench);
        bench.controller.StartOrResume();
        std::thread worker([&] {
            bench.converter.ended = true;  // the component counts the batch as ended first
            bench.converter.terminate(TTerminateInfo{0, true, false, {}, {}, {}});
            bench.converter.terminate(TTerminateInfo{-1, true, false, {}, {}, {}});
        });
        worker.join();
        EXPECT_EQ(bench.Statuses()[0], "准备");
        dispatcher.ProcessPending();
        EXPECT_EQ(bench.Statuses()[0], "完成");
        EXPECT_FALSE(bench.controller.Converting());

        bench.controller.StartOrResume();
        EXPECT_EQ(bench.converter.starts, 2);
    }
    SetMainThreadDispatcher(nullptr);
}

// Two rows whose outputs would share a name never write the same file; under
// "直接覆盖该文件" the later row gets a "(New_k)" name and the log says so. A
// stopped row whose destination held a file says where its partial output is,
// and a finished one put beside a file that appeared meanwhile where it went.
TEST_F(Batch, RowsOfOneBatchNeverShareAnOutput) {
    Bench bench(Out());
    QDir().mkpath(In("x"));
    QDir().mkpath(In("y"));
    bench.AddSeveral({Touch(In("x/clip.avi")), Touch(In("y/clip.avi"))});
    ASSERT_EQ(bench.controller.RowCount(), 2);
    Touch(Out("clip.mp4"));
    bench.controller.SetNamingPolicy(npOverwrite);
    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.tasks[0].output, Out("clip.mp4").toStdString());
    EXPECT_EQ(bench.converter.tasks[1].output, Out("clip(New_1).mp4").toStdString());
    EXPECT_TRUE(bench.controller.Log().Lines().join('\n').contains(
        "***输出文件已被本次转换的另一个文件或源文件占用，改存为: " + Out("clip(New_1).mp4")));

    bench.converter.terminate(
        TTerminateInfo{0, false, false, {}, Out("clip(New_2).mp4").toStdString(), {}});
    EXPECT_TRUE(bench.controller.Log().Lines().join('\n').contains(
        "***转换被终止，原有文件未改动，已转换的部分保存为: " + Out("clip(New_2).mp4")));

    // A file appeared at the name during the run: the output was put beside it.
    bench.converter.terminate(
        TTerminateInfo{1, true, false, {}, {}, Out("clip(New_3).mp4").toStdString()});
    EXPECT_TRUE(bench.controller.Log().Lines().join('\n').contains(
        "***转换时输出文件名已被另一个文件占用，原文件未改动，输出保存为: " +
        Out("clip(New_3).mp4")));
}

}  // namespace
}  // namespace zorvex::app::test
