// The main thread's calls into the converter. A call may deliver terminations
// on this thread (a stop reports every task before it returns): those wait
// until the outermost call has returned, so that a handler never runs inside
// another step of the queue. An exception of the converter ends the call it
// came from and goes to the conversion log.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <vector>

#include "app/core/workbench/conversion_log.h"
#include "app/core/workbench/converter_port.h"

namespace zorvex::app {

class WorkbenchUi;

class ConverterCalls {
public:
    ConverterCalls(ConverterPort& converter, ConversionLog& log)
        : converter_(converter), log_(log) {}

    ConverterPort& Port() { return converter_; }

    template <typename Fn>
    void operator()(Fn&& fn) {
        ++depth_;
        try {
            fn();
        } catch (const std::exception& e) {
            log_.AppendFramed(QStringLiteral("***") + QString::fromUtf8(e.what()));
        }
        if (--depth_ > 0) return;
        while (!heldBack_.empty()) {
            std::vector<TTerminateInfo> pending;
            pending.swap(heldBack_);
            for (const TTerminateInfo& info : pending) {
                if (onTerminate_) onTerminate_(info);
            }
        }
    }

    // Where terminations go, now or once the call under way has returned.
    void SetTerminateHandler(std::function<void(const TTerminateInfo&)> handler) {
        onTerminate_ = std::move(handler);
    }
    void Terminated(const TTerminateInfo& info) {
        if (depth_ > 0) {
            heldBack_.push_back(info);
        } else if (onTerminate_) {
            onTerminate_(info);
        }
    }

    // The media libraries, loaded from folder on first need. When they cannot
    // be, their error goes to the log and on screen (nothing can be added
    // without them) and the answer is false.
    bool LibrariesReady(const QString& folder, WorkbenchUi& ui);

private:
    ConverterPort& converter_;
    ConversionLog& log_;
    int depth_ = 0;
    std::vector<TTerminateInfo> heldBack_;
    std::function<void(const TTerminateInfo&)> onTerminate_;
};

}  // namespace zorvex::app
