/*
 * Keeps the conversion log's bounded lines, signals each change, and takes the logger's messages
 * while a shared flag allows.
 */
#include "app/core/workbench/conversion_log.h"

namespace zorvex::app {

// So a callback still registered with the logger does nothing once this log is gone.
ConversionLog::~ConversionLog() {
    *attached_ = false;
}

void ConversionLog::Append(const QString& line) {
    // At the limit the oldest line goes before the new one.
    if (lines_.size() >= kMaxLines) lines_.removeFirst();
    lines_.append(line);
    emit Appended(line);
}

void ConversionLog::AppendFramed(const QString& line) {
    Append(QString());
    Append(line);
    Append(QString());
}

void ConversionLog::Clear() {
    lines_.clear();
    emit Cleared();
}

void ConversionLog::AppendRouterLine(std::uint32_t threadId, TLogLevel level,
                                     const QString& message) {
    // Thread 7 at level 2 saying "x" gives "#7.2: x".
    Append('#' + QString::number(threadId) + '.' + QString::number(static_cast<int>(level)) + ": " +
           message);
}

void ConversionLog::AttachRouter() {
    TFFLogger& logger = Logger();
    logger.SetTriggerEventInMainThread(true);
    *attached_ = true;
    auto attached = attached_;
    logger.SetOnLog([this, attached](TFFLogger*, std::uint32_t threadId, TLogLevel level,
                                     const std::string& message) {
        if (*attached) AppendRouterLine(threadId, level, QString::fromStdString(message));
    });
}

void ConversionLog::DetachRouter() {
    *attached_ = false;
    // The callback is only cleared when a logger exists.
    if (ExistingLogger() != nullptr) Logger().SetOnLog(nullptr);
}

}  // namespace zorvex::app
