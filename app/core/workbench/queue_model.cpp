/*
 * Serves the conversion queue to Qt views as a seven-column table backed by a vector of jobs, with
 * the records of removed rows kept in a second vector that the task slot table reads. Each editing
 * method wraps its vector change in the matching begin/end notification, then emits dataChanged
 * for rows whose number column shifted. Callers change a job through At and then call Changed so
 * that its row repaints.
 */
#include "app/core/workbench/queue_model.h"

#include <utility>

#include "app/core/file_names.h"
#include "app/core/native_names.h"

namespace zorvex::app {

namespace {
// One caption per column, in display order; headerData indexes it by section only after checking
// the range.
constexpr const char* kCaptions[QueueModel::kColumnCount] = {
    "序号", "视频源文件", "源格式", "目标格式", "当前时间", "转换进度", "状态",
};
}  // namespace

QueueModel::QueueModel(QObject* parent) : QAbstractTableModel(parent) {}

void QueueModel::Changed(int row) {
    // A stale or out-of-range row does nothing; otherwise every column of that row repaints.
    if (row < 0 || row >= Count()) return;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int QueueModel::RowOfTask(int task) const {
    // A negative task id never matches, so a failed AddTask result maps to no row.
    if (task < 0) return -1;
    for (int row = 0; row < Count(); ++row) {
        if (jobs_[row].task == task) return row;
    }
    return -1;
}

bool QueueModel::HasFreeSlot() {
    // Live rows and removed records share the kSlotCount slots. Once together they fill the table,
    // the removed records are dropped so that live rows can take their places. With 4 slots, 3
    // rows and 1 removed record reach 4, so removed_ empties and 3 < 4 leaves a free slot.
    if (Count() + static_cast<int>(removed_.size()) >= TaskSlotTable::kSlotCount) removed_.clear();
    return Count() < TaskSlotTable::kSlotCount;
}

bool QueueModel::Append(ConversionJob job) {
    if (!HasFreeSlot()) return false;
    beginInsertRows({}, Count(), Count());
    jobs_.push_back(std::move(job));
    endInsertRows();
    return true;
}

void QueueModel::Remove(int row) {
    if (row < 0 || row >= Count()) return;
    beginRemoveRows({}, row, row);
    // The records move out before the erase so they outlive the job, kept in removal order for the
    // deleted slots.
    removed_.push_back(std::move(jobs_[row].records));  // its open file closes with the job
    jobs_.erase(jobs_.begin() + row);
    endRemoveRows();
    // The numbers of the rows below it changed.
    if (row < Count()) emit dataChanged(index(row, 0), index(Count() - 1, 0));
}

void QueueModel::Swap(int row, int other) {
    // The pair may be given in either order; a pair that is not adjacent or lies out of range is
    // ignored.
    if (row > other) std::swap(row, other);
    if (row < 0 || other != row + 1 || other >= Count()) return;
    // The lower row moves up above the upper one.
    beginMoveRows({}, other, other, {}, row);
    std::swap(jobs_[row], jobs_[other]);
    endMoveRows();
    emit dataChanged(index(row, 0), index(other, 0));  // renumbered
}

void QueueModel::Clear() {
    // A reset is used because both vectors empty at once, which frees every slot.
    beginResetModel();
    jobs_.clear();
    removed_.clear();
    endResetModel();
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no rows or columns.
    return parent.isValid() ? 0 : Count();
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or one past the last row, gets an empty variant.
    if (!index.isValid() || index.row() >= Count()) return {};
    const ConversionJob& job = jobs_[index.row()];
    // The raw percentage is answered for any column, so a delegate can draw the bar without
    // parsing the text.
    if (role == kProgressRole) return job.progress;
    if (role == Qt::ToolTipRole) {
        if (index.column() == kFileColumn) return ShownName(job.sourceFile);
        if (index.column() == kStatusColumn && !job.message.isEmpty()) return job.message;
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case 0:
            // The number is derived from the position, so swaps and removals renumber rows without
            // any stored field.
            return index.row() + 1;
        case 1:  // the name says which file; the full path is the tooltip
            return ShownName(FileNamePart(job.sourceFile));
        case 2:
            return job.sourceFormat;
        case 3:
            return job.targetFormat;
        case 4:
            return job.currentTime;
        case 5:
            // A negative progress shows a blank cell; 42 shows as "42%".
            return job.progress < 0 ? QString() : QString::number(job.progress) + '%';
        case 6:
            return job.status;
        default:
            return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount) {
        return {};
    }
    return QString::fromUtf8(kCaptions[section]);
}

// Sample strings for measuring column widths; column 1 and any unknown column give an empty text.
QString QueueModel::WidestText(int column) {
    switch (column) {
        case 0:
            return QStringLiteral("500");
        case 2:
        case 3:
            return QStringLiteral("RMVB");
        case 4:
            return QStringLiteral("999   (秒)");
        case 5:
            return QStringLiteral("100% 100%");  // room for a readable bar
        case 6:
            return QStringLiteral("转换中...");
        default:
            return {};
    }
}

}  // namespace zorvex::app
