/*
 * Presents the queue as a fixed table of kSlotCount slots derived from the QueueModel on each
 * call. Live rows fill the front, removed records fill the back, and the slots in between are
 * empty. Also reads a regular file's size and modification time.
 */
#include "app/core/workbench/task_slots.h"

#include <sys/stat.h>

#include <QDateTime>
#include <stdexcept>

#include "app/core/native_names.h"
#include "app/core/workbench/queue_model.h"

namespace zorvex::app {

QString SlotStateText(SlotState state) {
    switch (state) {
        case SlotState::Empty:
            return QStringLiteral("kong");
        case SlotState::Full:
            return QStringLiteral("Full");
        case SlotState::Deleted:
            return QStringLiteral("DELETED");
    }
    return {};
}

TaskSlot::TaskSlot() {
    InitInputOptions(input);
    InitOutputOptions(output);
}

// With 8 slots, 3 rows and 2 removed records, slots 0–2 are full, 3–5 empty and 6–7 deleted.
SlotState TaskSlotTable::State(int index) const {
    if (index < 0 || index >= kSlotCount) throw std::out_of_range("task slot");
    if (index < queue_.Count()) return SlotState::Full;
    const int removed = static_cast<int>(queue_.RemovedSlots().size());
    return index >= kSlotCount - removed ? SlotState::Deleted : SlotState::Empty;
}

const TaskSlot& TaskSlotTable::Slot(int index) const {
    // One shared default record answers every empty slot.
    static const TaskSlot kEmpty;
    switch (State(index)) {
        case SlotState::Full:
            return queue_.Job(index).records;
        case SlotState::Deleted: {
            const auto& removed = queue_.RemovedSlots();
            // Slot 6 of 8 with 2 removed records gives removed[0], the first removed.
            return removed[index - (kSlotCount - static_cast<int>(removed.size()))];
        }
        case SlotState::Empty:
            break;
    }
    return kEmpty;
}

FileStamp StampOf(const QString& path) {
    struct stat st {};
    // A failed stat or a file that is not regular gives a default stamp.
    if (::stat(BytesOfName(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // The modification time is in milliseconds: seconds times 1000 plus nanoseconds divided by
    // 1,000,000.
    return FileStamp{static_cast<qint64>(st.st_size),
                     static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

}  // namespace zorvex::app
