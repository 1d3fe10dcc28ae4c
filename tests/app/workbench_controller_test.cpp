/*
 * Tests drive the workbench controller through a Bench of recording fakes, then read back its
 * rows, slot table, converter tasks, settings and messages. Each test builds a Bench on the
 * fixture's output folder and queues files with AddSeveral, AddOneFile or ThreeQueued. It then
 * calls controller commands in the order a user would and checks the fakes. Across removals, moves
 * and clears, row i, slot i and converter task i must keep pointing at the same source file.
 * Settings, help and media information are checked through the same fakes.
 */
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

using Workbench = WorkbenchTest;

// The controller keeps the picked folder at once but writes it to settings only once the folder
// exists. The batch start creates it, and a later pick with the same answer then saves it.
TEST_F(Workbench, ChangedOutputFolderMovesTheNextBatch) {
    Bench bench(Out());
    bench.AddSeveral({Touch(In("a.avi"))});
    const QString moved = QString::fromStdString(dir.Path()) + "/moved/deeper";
    bench.ui.folderAnswer = moved;
    bench.controller.ChooseOutputFolder();
    EXPECT_EQ(bench.ui.folderTitles, QStringList({"选择输出文件存放目录"}));
    EXPECT_EQ(bench.controller.OutputFolder(), moved);
    // Not saved: the folder does not exist yet.
    EXPECT_EQ(bench.settings.ReadString("OutPath", "OutPath"), Out());

    bench.controller.StartOrResume();
    EXPECT_TRUE(QFileInfo(moved).isDir()) << "created with its parents at batch start";
    // The task's output is rebuilt under the new folder from the source's base name, so a.avi
    // becomes a.mp4. The output options recorded when the row was added stay unchanged.
    EXPECT_EQ(QString::fromStdString(bench.converter.tasks[0].output), moved + "/a.mp4");
    EXPECT_EQ(bench.converter.tasks[0].outputOptions.VideoCodec, "mpeg4");  // record kept

    bench.converter.FinishAll();
    // Same answer as before, but the folder now exists, so this pick reaches the settings.
    bench.controller.ChooseOutputFolder();
    EXPECT_EQ(bench.settings.ReadString("OutPath", "OutPath"), moved);
    bench.ui.folderAnswer.clear();  // cancelled picker: nothing changes
    bench.controller.ChooseOutputFolder();
    EXPECT_EQ(bench.controller.OutputFolder(), moved);
}

// Removing row 1 of a..e shifts c, d and e up into slots 1..3 and leaves slot 4 onwards empty. The
// removed b is parked as DELETED in slot 500, at the end of the table. The converter is asked to
// drop task 1 only.
TEST_F(Workbench, RemoveShiftsSlotsAndParksTheRemovedOneAtTheEnd) {
    Bench bench(Out());
    QStringList files;
    for (const char* name : {"a", "b", "c", "d", "e"}) files << Touch(In(QString(name) + ".avi"));
    bench.AddSeveral(files);  // rows a..e
    ASSERT_EQ(bench.controller.RowCount(), 5);
    ASSERT_EQ(bench.converter.TaskCount(), 5);

    bench.controller.SelectRow(1);
    bench.controller.RemoveSelected();
    const TaskSlotTable& table = bench.controller.Slots();
    EXPECT_EQ(bench.controller.RowCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SlotStateText(table.State(i)), "Full") << i;
    EXPECT_EQ(table.Slot(1).input.FileName, In("c.avi").toStdString());
    EXPECT_EQ(table.Slot(3).input.FileName, In("e.avi").toStdString());
    // Every slot between the last row and the parked one reads "kong", so a removal leaves no hole
    // inside the queue.
    for (int i = 4; i < 500; ++i) ASSERT_EQ(SlotStateText(table.State(i)), "kong") << i;
    EXPECT_EQ(SlotStateText(table.State(500)), "DELETED");
    EXPECT_EQ(table.Slot(500).input.FileName, In("b.avi").toStdString());
    EXPECT_EQ(bench.converter.removed, std::vector<int>({1}));
    EXPECT_EQ(bench.controller.Rows()[1].sourceFile, In("c.avi"));
    // After the removal, remove is off and start stays on for the four remaining rows; the preview
    // is repainted once.
    EXPECT_FALSE(bench.controller.Commands().remove);
    EXPECT_TRUE(bench.controller.Commands().start);
    EXPECT_EQ(bench.preview.repaints, 1);

    // Without a selection: the message, nothing removed.
    bench.controller.SelectRow(-1);
    bench.controller.SelectRow(0);
    bench.controller.SelectRow(-1);
    bench.controller.RemoveSelected();
    EXPECT_EQ(bench.ui.informs, QStringList({"提示|请先选择您需要删除的项目！"}));
    EXPECT_EQ(bench.controller.RowCount(), 4);
}

// Each add-then-remove cycle parks one more DELETED slot, so after kSlotCount cycles every slot is
// DELETED. The next add reclaims them only then: the new row takes slot 0, slot 1 reads empty, and
// no message is shown.
TEST_F(Workbench, RemovedSlotsAreReclaimedOnlyWhenTheTableRunsOut) {
    Bench bench(Out());
    const QString source = Touch(In("a.avi"));
    bench.ui.files = {source};
    for (int i = 0; i < TaskSlotTable::kSlotCount; ++i) {
        bench.controller.AddOneFile();
        bench.controller.SelectRow(0);
        bench.controller.RemoveSelected();
    }
    for (int i = 0; i < TaskSlotTable::kSlotCount; ++i) {
        ASSERT_EQ(SlotStateText(bench.controller.Slots().State(i)), "DELETED") << i;
    }
    // The queue is empty, so "清空" cannot help: the removed slots are taken back.
    bench.controller.AddOneFile();
    ASSERT_EQ(bench.controller.RowCount(), 1);
    EXPECT_EQ(SlotStateText(bench.controller.Slots().State(0)), "Full");
    EXPECT_EQ(SlotStateText(bench.controller.Slots().State(1)), "kong");
    EXPECT_TRUE(bench.ui.informs.isEmpty());

    // 501 queued rows: the next file is refused with a message, no task is left.
    for (int i = 1; i < TaskSlotTable::kSlotCount; ++i) bench.controller.AddOneFile();
    ASSERT_EQ(bench.controller.RowCount(), TaskSlotTable::kSlotCount);
    const int tasks = bench.converter.TaskCount();
    bench.AddSeveral({source});
    EXPECT_EQ(bench.controller.RowCount(), TaskSlotTable::kSlotCount);
    EXPECT_EQ(bench.converter.TaskCount(), tasks);
    ASSERT_EQ(bench.ui.informs.size(), 1);
    EXPECT_TRUE(bench.ui.informs[0].startsWith("提示|转换列表已满"));
    EXPECT_TRUE(bench.controller.Commands().clear);
}

// Moving the first row up or the last row down changes nothing. Moving row 1 down swaps its row,
// slot, selection and preview with row 2, and the next batch builds its tasks in that new order.
TEST_F(Workbench, MovesExchangeRowsAndSlots) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.SelectRow(0);
    bench.controller.MoveUp();
    EXPECT_EQ(bench.controller.Rows()[0].sourceFile, In("a.avi"));
    bench.controller.SelectRow(2);
    bench.controller.MoveDown();
    EXPECT_EQ(bench.controller.Rows()[2].sourceFile, In("c.avi"));

    bench.preview.shownFiles.clear();
    bench.controller.SelectRow(1);
    bench.controller.MoveDown();
    EXPECT_EQ(bench.controller.SelectedRow(), 2);
    EXPECT_EQ(bench.controller.Rows()[2].sourceFile, In("b.avi"));
    EXPECT_EQ(bench.controller.Slots().Slot(2).input.FileName, In("b.avi").toStdString());
    EXPECT_EQ(bench.controller.Slots().Slot(1).input.FileName, In("c.avi").toStdString());
    EXPECT_EQ(bench.controller.PreviewFile(), In("b.avi"));
    // The preview file follows the moved row, but the preview is not asked to show it again.
    EXPECT_EQ(bench.preview.shownFiles, QStringList({In("b.avi")})) << "not replayed by the move";

    bench.controller.StartOrResume();
    EXPECT_EQ(bench.converter.tasks[1].input, In("c.avi").toStdString());
}

// Clear drops every row and task, resets the format chooser once and returns slot 0 to empty.
// Afterwards only add stays enabled.
TEST_F(Workbench, ClearEmptiesQueueTasksAndSlots) {
    Bench bench(Out());
    ThreeQueued(bench);
    const int resets = bench.formats.resets;
    bench.controller.ClearQueue();
    EXPECT_EQ(bench.controller.RowCount(), 0);
    EXPECT_EQ(bench.converter.TaskCount(), 0);
    EXPECT_EQ(bench.formats.resets, resets + 1);
    EXPECT_EQ(SlotStateText(bench.controller.Slots().State(0)), "kong");
    const CommandStates& c = bench.controller.Commands();
    EXPECT_TRUE(c.add);
    EXPECT_FALSE(c.remove || c.clear || c.start || c.moveUp || c.moveDown);
}

// Close stops the running converter and waits for it, without asking anything even though
// power-off is set. Converter events after it are ignored, so power is never called and all three
// rows keep the ready status.
TEST_F(Workbench, CloseDetachesAndStops) {
    Bench bench(Out());
    ThreeQueued(bench);
    bench.controller.SetCompletionAction(caPowerOff);
    bench.controller.StartOrResume();
    bench.controller.Close();
    EXPECT_EQ(bench.converter.stops, 1);
    EXPECT_TRUE(bench.converter.stoppedWaiting);
    EXPECT_TRUE(bench.ui.confirms.isEmpty()) << "closing asks nothing";
    EXPECT_EQ(bench.power.calls, 0) << "events after close are ignored";
    EXPECT_EQ(bench.Statuses(), QStringList({"准备", "准备", "准备"}));
}

// Media information appears only for a selected row whose file still exists. The empty queue, no
// selection and the deleted b.avi each show nothing, so b.avi is recorded once.
TEST_F(Workbench, HelpAndMediaInformation) {
    Bench bench(Out());
    bench.controller.ShowMediaInformation();  // empty queue: nothing
    ThreeQueued(bench);
    bench.controller.SelectRow(-1);
    bench.controller.ShowMediaInformation();
    bench.controller.SelectRow(1);
    bench.controller.ShowMediaInformation();
    QFile::remove(In("b.avi"));
    bench.controller.ShowMediaInformation();
    EXPECT_EQ(bench.ui.mediaInfo, QStringList({In("b.avi")}));

    // Website and mail go through the shell fake in call order, as an https URL and a mailto URL.
    bench.controller.OpenWebsite();
    bench.controller.OpenMail();
    ASSERT_EQ(bench.shell.opened.size(), 2);
    EXPECT_EQ(bench.shell.opened[0].scheme(), "https");
    EXPECT_EQ(bench.shell.opened[1].scheme(), "mailto");
}

// Bench's second argument is the program folder, and help is looked up as help/index.html under
// it. A document the shell cannot open gives one warning, and a missing one gives another; both
// name the expected path.
TEST_F(Workbench, HelpOpensTheHelpDocumentOrSaysWhyNot) {
    // The repository's tree is laid out as the program's folder is.
    Bench shipped(Out(), QString(ZORVEX_SOURCE_DIR));
    shipped.controller.OpenHelp();
    const QString document = QString(ZORVEX_SOURCE_DIR) + "/help/index.html";
    EXPECT_EQ(shipped.shell.opened, QList<QUrl>{QUrl::fromLocalFile(document)});
    EXPECT_TRUE(shipped.ui.warns.isEmpty());

    shipped.shell.result = false;  // no program to show it
    shipped.controller.OpenHelp();
    EXPECT_EQ(shipped.ui.warns, QStringList{"提示|无法打开帮助文件 " + document});

    Bench bare(Out());  // a program folder without the document
    bare.controller.OpenHelp();
    EXPECT_TRUE(bare.shell.opened.isEmpty());
    EXPECT_EQ(bare.ui.warns, QStringList{"提示|找不到帮助文件 /opt/zorvex/help/index.html"});
}

}  // namespace
}  // namespace zorvex::app::test
