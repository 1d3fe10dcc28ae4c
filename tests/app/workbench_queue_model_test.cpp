// The queue as the view sees it: rows come and go one at a time, so the view
// keeps its scroll position and selection; the slot table follows the rows.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>

#include "app/core/workbench/queue_model.h"
#include "tests/app/qt_test_app.h"

namespace zorvex::app::test {
namespace {

// Default options, with the input named /in/<name>.avi and the output /out/<name>.mp4. The
// expected strings below rely on these names.
ConversionJob Job(const std::string& name) {
    TInputOptions input;
    InitInputOptions(input);
    input.FileName = "/in/" + name + ".avi";
    TOutputOptions output;
    InitOutputOptions(output);
    output.FileName = "/out/" + name + ".mp4";
    return ConversionJob::Queued(input, output);
}

QStringList Names(const QueueModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        names << model.index(row, 0).data().toString() + ":" +
                     model.index(row, QueueModel::kFileColumn).data().toString();
    }
    return names;
}

TEST(QueueModelRows, ChangeOneAtATime) {
    zorvex::test::TestApplication();
    QueueModel model;
    // The spies are attached before any change, so every signal is counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // Append returns true while the slot table has room.
    for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(model.Append(Job(name)));
    EXPECT_EQ(inserted.size(), 4);
    EXPECT_EQ(model.index(3, 2).data().toString(), "AVI");
    EXPECT_EQ(model.index(3, 3).data().toString(), "MP4");
    EXPECT_EQ(model.index(3, 6).data().toString(), "准备");
    EXPECT_EQ(model.index(3, QueueModel::kProgressColumn).data().toString(), "");

    // Trace: a b c d, then Swap(1, 2) gives a c b d, then Swap(3, 2) gives a c d b. The position
    // column renumbers with each move.
    model.Swap(1, 2);
    model.Swap(3, 2);
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(Names(model), QStringList({"1:a.avi", "2:c.avi", "3:d.avi", "4:b.avi"}));
    // Removing row 0 leaves c d b, numbered 1 to 3.
    model.Remove(0);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(Names(model), QStringList({"1:c.avi", "2:d.avi", "3:b.avi"}));
    EXPECT_EQ(resets.size(), 0) << "no reset but for a clear";

    // At gives a mutable row. The view sees the new value only after Changed emits dataChanged,
    // and the spy is created after the edit to count only that one signal.
    model.At(1).progress = 42;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.Changed(1);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(model.index(1, QueueModel::kProgressColumn).data().toString(), "42%");
    EXPECT_EQ(model.index(1, 0).data(QueueModel::kProgressRole).toInt(), 42);

    // Clear is the one call expected to reset the model.
    model.Clear();
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

// With n rows slots 0..n-1 are "Full", removed slots wait at the end (the
// last removed last) and come back only when nothing else is left.
TEST(QueueModelRows, TheSlotTableFollowsTheRows) {
    QueueModel model;
    for (const char* name : {"a", "b", "c"}) model.Append(Job(name));
    // Removes b, then a, which is row 0 by then. c is left in slot 0, and b, removed first, waits
    // just before a at the end.
    model.Remove(1);
    model.Remove(0);
    const TaskSlotTable table = model.Slots();
    EXPECT_EQ(SlotStateText(table.State(0)), "Full");
    EXPECT_EQ(table.Slot(0).input.FileName, "/in/c.avi");
    EXPECT_EQ(SlotStateText(table.State(1)), "kong");
    EXPECT_EQ(SlotStateText(table.State(498)), "kong");
    EXPECT_EQ(table.Slot(499).input.FileName, "/in/b.avi");
    EXPECT_EQ(table.Slot(500).input.FileName, "/in/a.avi");
    EXPECT_EQ(SlotStateText(table.State(500)), "DELETED");

    // Appends until the live rows and the waiting removed slots together fill the table, so no
    // removed slot has been taken back yet.
    while (model.Count() + static_cast<int>(model.RemovedSlots().size()) <
           TaskSlotTable::kSlotCount) {
        ASSERT_TRUE(model.Append(Job("x")));
    }
    EXPECT_EQ(SlotStateText(table.State(498)), "Full");
    EXPECT_TRUE(model.HasFreeSlot()) << "the removed slots are taken back";
    EXPECT_EQ(SlotStateText(table.State(500)), "kong");
    while (model.Count() < TaskSlotTable::kSlotCount) ASSERT_TRUE(model.Append(Job("y")));
    EXPECT_FALSE(model.Append(Job("z")));
    EXPECT_EQ(model.Count(), TaskSlotTable::kSlotCount);
}

}  // namespace
}  // namespace zorvex::app::test
