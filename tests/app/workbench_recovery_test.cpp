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

// The queue kept for a crash, offered back and restored.
using Recovery = WorkbenchTest;

// The queue is kept while it changes, with each row's records, the output
// name its batch gave it and its status; a run that ended without closing
// offers it back, and restoring removes what that run's killed conversions
// left, but never a temporary file another run still writes.
TEST_F(Recovery, TheQueueSurvivesACrashAndComesBackOnRequest) {
    Bench first(Out());
    ThreeQueued(first);
    ASSERT_TRUE(first.queueStore.saved);
    EXPECT_EQ(first.queueStore.saved->rows.size(), 3u);
    first.controller.StartOrResume();
    first.converter.Progress(0, 2500000, 10000000);
    first.converter.End(0, true);
    first.converter.Progress(1, 2500000, 10000000);
    const SavedQueue left = *first.queueStore.saved;  // what a crash now leaves
    ASSERT_EQ(left.rows.size(), 3u);
    EXPECT_EQ(left.rows[1].input.FileName, In("b.avi").toStdString());
    EXPECT_EQ(left.rows[1].output.FileName, Out("b.mp4").toStdString());
    EXPECT_EQ(left.rows[1].output.VideoCodec, first.converter.tasks[1].outputOptions.VideoCodec);
    QStringList statuses;
    for (const SavedRow& row : left.rows) statuses << row.status;
    EXPECT_EQ(statuses, QStringList({"完成", "转换中...", "准备"}));

    // b.mp4's killed run left a temporary file; another run is writing c's.
    UniqueFd gone, held;
    const std::string leftover = CreateLockedTemporary(Out("b.mp4").toStdString(), gone);
    const std::string live = CreateLockedTemporary(Out("c.mp4").toStdString(), held);
    gone.Reset();

    for (bool agree : {false, true}) {
        Bench next(Out());
        next.queueStore.saved = left;
        next.ui.confirmAnswer = agree;
        next.controller.OfferSavedQueue();
        EXPECT_EQ(next.ui.confirms, QStringList{"提示|上次的转换列表没有完成，是否恢复？"});
        if (!agree) {
            EXPECT_EQ(next.controller.RowCount(), 0);
            EXPECT_FALSE(next.queueStore.saved) << "declined: nothing is offered again";
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(leftover)));
            continue;
        }
        EXPECT_EQ(next.Statuses(), QStringList({"完成", "准备", "准备"}));
        ASSERT_EQ(next.converter.TaskCount(), 3);
        EXPECT_EQ(next.converter.tasks[1].output, Out("b.mp4").toStdString());
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(leftover)));
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(live)));
        EXPECT_TRUE(
            next.controller.Log().Lines().join('\n').contains(QString::fromStdString(leftover)));
        ASSERT_TRUE(next.queueStore.saved);
        EXPECT_EQ(next.queueStore.saved->rows.size(), 3u);
        // The restored queue converts like any other; a normal close removes it.
        next.controller.StartOrResume();
        next.converter.FinishAll();
        EXPECT_EQ(next.Statuses(), QStringList({"完成", "完成", "完成"}));
        next.controller.Close();
        EXPECT_FALSE(next.queueStore.saved);
    }

    // Without the media libraries the queue is neither offered nor dropped.
    Bench unloaded(Out());
    unloaded.converter.loaded = unloaded.converter.loadable = false;
    unloaded.queueStore.saved = left;
    unloaded.controller.OfferSavedQueue();
    EXPECT_TRUE(unloaded.ui.confirms.isEmpty());
    EXPECT_TRUE(unloaded.queueStore.saved);

    // A source that has gone since is named and left out.
    QFile::remove(In("a.avi"));
    Bench after(Out());
    after.queueStore.saved = left;
    after.controller.OfferSavedQueue();
    EXPECT_EQ(after.controller.RowCount(), 2);
    EXPECT_TRUE(after.controller.Log().Lines().join('\n').contains(
        "***文件打开失败，未恢复该文件: " + In("a.avi")));
}

// Rows of a saved queue that cannot come back (beyond the table's 501 slots,
// a source gone) are named in the log, and the file that held them is moved
// aside instead of being replaced by the restored queue; so is a file that
// could not be read at all.
TEST_F(Recovery, RowsThatCannotBeRestoredAreSaidAndKept) {
    SavedQueue left;
    SavedRow row;
    row.status = QStringLiteral("准备");
    row.input.FileName = In("gone.avi").toStdString();
    row.output.FileName = Out("gone.mp4").toStdString();
    left.rows.push_back(row);
    row.input.FileName = Touch(In("a.avi")).toStdString();
    row.output.FileName = Out("a.mp4").toStdString();
    left.rows.insert(left.rows.end(), TaskSlotTable::kSlotCount + 2, row);
    Bench bench(Out());
    bench.queueStore.saved = left;
    bench.controller.OfferSavedQueue();
    EXPECT_EQ(bench.controller.RowCount(), TaskSlotTable::kSlotCount);
    const QString log = bench.controller.Log().Lines().join('\n');
    EXPECT_TRUE(log.contains("***文件打开失败，未恢复该文件: " + In("gone.avi")));
    EXPECT_TRUE(
        log.contains("***转换列表已满（最多 501 个文件），上次的转换列表中有 2 个文件未恢复"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("***上次的转换列表未能全部恢复，原列表已另存为: queue-aside.json"));
    ASSERT_TRUE(bench.queueStore.setAside);
    EXPECT_EQ(bench.queueStore.setAside->rows.size(), left.rows.size());
    ASSERT_TRUE(bench.queueStore.saved);
    EXPECT_EQ(bench.queueStore.saved->rows.size(), size_t{TaskSlotTable::kSlotCount});

    // A file that gave no rows: its problem is logged, no question is asked.
    Bench unreadable(Out());
    unreadable.queueStore.saved =
        SavedQueue{{}, {"上次的转换列表 /x/queue.json 不是普通文件，未读取"}};
    unreadable.controller.OfferSavedQueue();
    EXPECT_TRUE(unreadable.ui.confirms.isEmpty());
    EXPECT_TRUE(unreadable.controller.Log().Lines().join('\n').contains(
        "***上次的转换列表 /x/queue.json 不是普通文件，未读取"));
    EXPECT_TRUE(unreadable.queueStore.setAside);
}

// A stop from outside (a signal, the session's end) keeps an unfinished queue
// for the next start, and never replaces a queue that is being offered back
// with whatever arrived while the question was open.
TEST_F(Recovery, AStoppedProgramKeepsItsUnfinishedQueue) {
    using CloseKind = WorkbenchController::CloseKind;
    Bench first(Out());
    ThreeQueued(first);
    first.controller.StartOrResume();
    first.converter.End(0, true);
    first.converter.Progress(1, 2500000, 10000000);
    first.controller.Close(CloseKind::Stopped);
    ASSERT_TRUE(first.queueStore.saved);
    const SavedQueue left = *first.queueStore.saved;
    QStringList statuses;
    for (const SavedRow& row : left.rows) statuses << row.status;
    EXPECT_EQ(statuses, QStringList({"完成", "转换中...", "准备"}));

    Bench finished(Out());
    ThreeQueued(finished);
    finished.controller.StartOrResume();
    finished.converter.FinishAll();
    finished.controller.Close(CloseKind::Stopped);
    EXPECT_FALSE(finished.queueStore.saved) << "nothing was left to do";

    // Stopped while "上次的转换列表没有完成，是否恢复？" is open, after a file
    // was dropped meanwhile: the offered queue stays as it was.
    Bench asked(Out());
    asked.queueStore.saved = left;
    asked.ui.whileConfirming = [&] {
        asked.controller.AddDroppedFiles({Touch(In("d.avi"))});
        asked.controller.Close(CloseKind::Stopped);
    };
    asked.controller.OfferSavedQueue();
    ASSERT_TRUE(asked.queueStore.saved);
    ASSERT_EQ(asked.queueStore.saved->rows.size(), 3u);
    EXPECT_EQ(asked.queueStore.saved->rows[2].input.FileName, In("c.avi").toStdString());

    // Answered, the queue saved is the restored rows and the dropped one.
    Bench answered(Out());
    answered.queueStore.saved = left;
    answered.ui.whileConfirming = [&] { answered.controller.AddDroppedFiles({In("d.avi")}); };
    answered.controller.OfferSavedQueue();
    ASSERT_TRUE(answered.queueStore.saved);
    EXPECT_EQ(answered.queueStore.saved->rows.size(), 4u);
}

}  // namespace
}  // namespace zorvex::app::test
