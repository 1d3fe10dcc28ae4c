// One row of the conversion queue as a job: the file with the two option
// records its task is built from at every batch start, what its row shows,
// and how it fares in the batch that runs (or ran last).
#pragma once

#include <QString>
#include <memory>

#include "app/core/workbench/task_slots.h"
#include "media/converter_options.h"

namespace zorvex::app {

// Column 6 texts.
inline const QString kStatusReady = QStringLiteral("准备");
inline const QString kStatusConverting = QStringLiteral("转换中...");
inline const QString kStatusPaused = QStringLiteral("暂停");
inline const QString kStatusStopped = QStringLiteral("停止");
inline const QString kStatusDone = QStringLiteral("完成");
// A file that could not be converted; the row's message says why.
inline const QString kStatusFailed = QStringLiteral("失败");

// How a file of the batch ended, as the batch's report counts it. A file the
// batch could not start counts as failed.
enum class JobOutcome { Pending, Done, Failed, Stopped };

struct ConversionJob {
    // A job for a file whose converter task exists: "0", an empty progress
    // cell and "准备". outputBase: see TaskSlot (empty: the output's own name).
    static ConversionJob Queued(const TInputOptions& input, const TOutputOptions& output,
                                const std::string& outputBase = {});

    // The row's cells.
    QString sourceFile;                         // column 1
    QString sourceFormat;                       // column 2
    QString targetFormat;                       // column 3
    QString currentTime = QStringLiteral("0");  // column 4
    int progress = -1;                          // column 5; -1: empty cell
    QString status = kStatusReady;              // column 6
    QString message;                            // why the file failed (the status cell's tooltip)

    // What its task is built from at every batch start.
    TaskSlot records;
    // The task opened when the file was added, for the first batch; none when
    // the row came another way or a batch has taken it.
    std::shared_ptr<PreparedSource> prepared;
    FileStamp stamp;  // the file when it was opened

    // The batch.
    int task = -1;        // its converter task; -1: none in this batch
    double fraction = 0;  // how far its task has come, 0 to 1
    JobOutcome outcome = JobOutcome::Pending;
    bool failed = false;  // shown as failed in this batch
    // Why its output was refused at the start (the engine's later message
    // about a task without an output would mislead).
    QString startError;

    // The opened task, once, if the file still has the stamp it had then.
    std::shared_ptr<PreparedSource> TakePrepared(FileStamp now);
    // Every row starts a batch afresh.
    void ResetForBatch();
    void MarkFailed(const QString& why);
};

}  // namespace zorvex::app
