// The conversion queue: one job per row, listed for the queue view. Rows are
// inserted, moved and removed one at a time, so the view keeps its state
// (scroll position, selection) through every change but a clear.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "app/core/workbench/conversion_job.h"
#include "app/core/workbench/task_slots.h"

namespace zorvex::app {

class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 7;
    static constexpr int kFileColumn = 1;
    static constexpr int kProgressColumn = 5;
    static constexpr int kStatusColumn = 6;
    // Column 5's integer percentage; -1 for an empty cell.
    static constexpr int kProgressRole = Qt::UserRole + 1;

    explicit QueueModel(QObject* parent = nullptr);

    int Count() const { return static_cast<int>(jobs_.size()); }
    const std::vector<ConversionJob>& Jobs() const { return jobs_; }
    const ConversionJob& Job(int row) const { return jobs_.at(row); }
    // For a change of the job's state; Changed then shows it.
    ConversionJob& At(int row) { return jobs_.at(row); }
    void Changed(int row);
    // The row of the job with this converter task; -1 for none.
    int RowOfTask(int task) const;

    // Whether a slot is left for another row. Removed slots wait at the end
    // until a clear; once they are all that is left, they are taken back (the
    // queue may be empty, and "清空" with it).
    bool HasFreeSlot();
    // Appends the job; false when the slot table has no slot left.
    bool Append(ConversionJob job);
    // Its slot is marked removed and carried to the end of the table.
    void Remove(int row);
    // Exchanges two neighbouring rows.
    void Swap(int row, int other);
    void Clear();

    TaskSlotTable Slots() const { return TaskSlotTable(*this); }
    // The records of removed rows, the first removed first.
    const std::vector<TaskSlot>& RemovedSlots() const { return removed_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The widest text a column shows, besides its caption (none for the file
    // column, which takes the room the others leave).
    static QString WidestText(int column);

private:
    std::vector<ConversionJob> jobs_;
    std::vector<TaskSlot> removed_;
};

}  // namespace zorvex::app
