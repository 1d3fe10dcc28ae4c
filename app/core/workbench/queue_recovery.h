// The queue kept for a crash: written to the queue store whenever it changes,
// offered back at the next start when a run did not end normally, and
// restored as rows of their own.
#pragma once

#include <QString>
#include <functional>

#include "app/core/workbench/conversion_job.h"

namespace zorvex::app {

class ConversionLog;
class ConverterCalls;
class QueueModel;
class QueueStore;
class WorkbenchUi;
struct SavedQueue;

class QueueRecovery {
public:
    struct Services {
        QueueStore* store;  // none: the queue is not kept
        QueueModel& queue;
        ConverterCalls& calls;
        ConversionLog& log;
        WorkbenchUi& ui;
        QString libraryFolder;
    };
    // What restoring asks of the window controller.
    struct Hooks {
        std::function<bool()> busy;  // an add or a batch runs: nothing is restored
        std::function<bool(ConversionJob)> append;
        std::function<void(int row)> select;
    };
    QueueRecovery(Services services, Hooks hooks);

    // Writes the queue to the store, or notes that it must be written once
    // every hold has ended.
    void Save();
    bool Closed() const { return closed_; }

    // See WorkbenchController::OfferSavedQueue and RestoreQueue.
    void Offer();
    int Restore(const SavedQueue& queue);

    // The window closes; stopped: from outside (a signal, the session's end).
    // Returns whether the store keeps the queue for the next start, having
    // written what a hold kept back; nothing is saved after this.
    bool Close(bool stopped, bool adding);
    // The end of closing: the kept queue stays, any other goes.
    void FinishClose(bool keep);
    // Nothing more is saved (the owner goes without closing).
    void StopSaving() { closed_ = true; }

private:
    friend class QueueSaveHold;
    void Write();
    void SetAside();

    Services s_;
    Hooks hooks_;
    int holds_ = 0;
    bool wanted_ = false;
    bool failed_ = false;
    bool closed_ = false;
    bool offering_ = false;  // the restore question is open
};

// Holds the queue's saving back over a run of changes, which are then saved
// once (if any of them asked for it) when the last hold ends.
class QueueSaveHold {
public:
    explicit QueueSaveHold(QueueRecovery& recovery) : recovery_(recovery) { ++recovery_.holds_; }
    ~QueueSaveHold() {
        if (--recovery_.holds_ == 0 && recovery_.wanted_) recovery_.Save();
    }
    QueueSaveHold(const QueueSaveHold&) = delete;
    QueueSaveHold& operator=(const QueueSaveHold&) = delete;

private:
    QueueRecovery& recovery_;
};

}  // namespace zorvex::app
