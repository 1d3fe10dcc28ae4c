// Background work done at once on the calling thread. Run opens the file
// there, then hands done to the receiver's event queue as the program's pool
// does, and delivers it before returning together with the queueing it
// schedules (two turns of the event loop), so a test sees each add complete
// when its command returns. Needs a QCoreApplication.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

#include "app/core/workbench/background_work.h"

namespace zorvex::test {

class InlineBackgroundWork : public app::BackgroundWork {
public:
    void Run(std::function<void()> work, QObject* receiver, std::function<void()> done) override {
        work();
        if (receiver == nullptr) return;
        QPointer<QObject> alive(receiver);
        QMetaObject::invokeMethod(
            receiver,
            [alive, done = std::move(done)] {
                if (alive) done();
            },
            Qt::QueuedConnection);
        for (int turn = 0; turn < 2 && alive; ++turn) {
            QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
        }
    }
};

}  // namespace zorvex::test
