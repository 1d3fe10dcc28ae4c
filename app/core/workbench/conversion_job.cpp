/*
 * Builds queue rows from a task's option records and resets or fails a row's batch fields.
 */
#include "app/core/workbench/conversion_job.h"

#include <utility>

#include "app/core/file_names.h"
#include "app/core/native_names.h"

namespace zorvex::app {

namespace {

// The extension without its dot, upper-cased: the queue's format columns.
QString FormatColumnText(const QString& path) {
    // mid(1) drops the part's first character, so a part ".mkv" reads "MKV".
    return ExtensionPart(path).mid(1).toUpper();
}

}  // namespace

ConversionJob ConversionJob::Queued(const TInputOptions& input, const TOutputOptions& output,
                                    const std::string& outputBase) {
    ConversionJob job;
    job.sourceFile = NameFromBytes(input.FileName);
    job.sourceFormat = FormatColumnText(job.sourceFile);
    job.targetFormat = FormatColumnText(QString::fromStdString(output.FileName));
    job.records.input = input;
    job.records.output = output;
    // Empty outputBase: the output file's own name.
    job.records.outputBase = outputBase.empty() ? output.FileName : outputBase;
    return job;
}

std::shared_ptr<PreparedSource> ConversionJob::TakePrepared(FileStamp now) {
    std::shared_ptr<PreparedSource> taken = std::exchange(prepared, nullptr);
    // The exchange has already cleared prepared, so even a refused task is gone; a negative size
    // or changed stamp refuses it.
    if (!taken || now.size < 0 || !(now == stamp)) return nullptr;
    return taken;
}

void ConversionJob::ResetForBatch() {
    // 0 rather than -1, so the progress cell shows 0 instead of empty.
    progress = 0;
    currentTime = QStringLiteral("0");
    status = kStatusReady;
    message.clear();
    task = -1;
    fraction = 0;
    outcome = JobOutcome::Pending;
    failed = false;
    startError.clear();
}

void ConversionJob::MarkFailed(const QString& why) {
    failed = true;
    status = kStatusFailed;
    message = why;
}

}  // namespace zorvex::app
