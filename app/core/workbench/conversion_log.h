// The conversion log ("转换日志"): what the add commands and the batch say,
// and the log router's messages. Not on screen until its window is opened.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

#include "media/log.h"

namespace zorvex::app {

class ConversionLog : public QObject {
    Q_OBJECT
public:
    // Bounded, so a chatty batch at a high log level cannot grow it without end.
    static constexpr int kMaxLines = 20000;

    explicit ConversionLog(QObject* parent = nullptr) : QObject(parent) {}
    ~ConversionLog() override;

    const QStringList& Lines() const { return lines_; }
    void Append(const QString& line);
    // The line between two empty ones, as the batch and the adds report.
    void AppendFramed(const QString& line);
    void Clear();

    // A message of the log router: "#<thread>.<level>: <message>".
    void AppendRouterLine(std::uint32_t threadId, TLogLevel level, const QString& message);
    // Routes the log router's messages (delivered on the main thread) here,
    // until DetachRouter or the log's end.
    void AttachRouter();
    void DetachRouter();

signals:
    void Appended(const QString& line);
    void Cleared();

private:
    QStringList lines_;
    std::shared_ptr<std::atomic<bool>> attached_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zorvex::app
