// The task slot table: beside every queue row the two option records the
// converter needs to rebuild that row's task at each batch start. The records
// of a queued row live in its job (conversion_job.h); the table is the view
// of the queue in its 501 slots.
#pragma once

#include <QString>
#include <string>

#include "media/converter_options.h"

namespace zorvex::app {

enum class SlotState { Empty, Full, Deleted };

// "kong", "Full", "DELETED": the texts the table has always used for the states.
QString SlotStateText(SlotState state);

class PreparedSource;
class QueueModel;

// What a file was when it was opened: a later size or time tells that it has
// changed since.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& path);

struct TaskSlot {
    TaskSlot();  // records "not set"
    TInputOptions input;
    TOutputOptions output;
    // The name the output was made from before a "(New_k)" mark was added to
    // keep it from an existing file: each batch start reserves this name
    // afresh. A mark that came with the source's own name is part of it.
    std::string outputBase;
};

// 501 slots. With n queued rows slots 0..n-1 are Full and slot i belongs to
// row i; removed slots collect at the end and are reused only after a clear
// (or once nothing else is left). The state lives beside the records, never
// inside them.
class TaskSlotTable {
public:
    static constexpr int kSlotCount = 501;

    explicit TaskSlotTable(const QueueModel& queue) : queue_(queue) {}
    SlotState State(int index) const;
    const TaskSlot& Slot(int index) const;

private:
    const QueueModel& queue_;
};

}  // namespace zorvex::app
