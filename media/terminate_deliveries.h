// The threads that deliver OnTerminate in thread mode. Each delivery is a
// thread of its own; the batch end waits until the task deliveries before it
// have returned, so that it is always the last event of a batch. Finished
// threads are joined after the next report, by ClearTasks and at destruction.
//
// The threads share the state below with the component: a handler may free the
// component, and with it this object, while its own delivery thread still has
// its bookkeeping to do. Internal to the converter component.
//
// Finished threads are joined with no lock held: a thread counts as finished
// once it has done its bookkeeping, and only its return is left then.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/thread_start.h"

namespace zorvex {

class TerminateDeliveries {
public:
    explicit TerminateDeliveries(ThreadStarter starter = StartThread);
    // Replaces the starter of the threads started from now on.
    void SetStarter(ThreadStarter starter);
    // Hands call to a thread of its own; nothing is returned then. Without a
    // thread to be had, call is returned for the caller to make at once, once
    // it holds no lock (a batch end does not wait then). Called under the
    // terminate lock, so that the order of the deliveries is that of the
    // reports; starting a thread does not wait.
    [[nodiscard]] std::function<void()> Start(std::function<void()> call, bool batchEnd);
    // Joins the threads that have finished (never the calling thread); not
    // to be called with a lock held.
    void Reap();
    // No call that has not begun is made any more; waits for those that have,
    // serving the main thread when called on it. A delivery that frees the
    // component is not waited for: it ends by itself.
    void CloseAndWait();

private:
    struct Entry {
        std::thread thread;
        bool done = false;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int pendingTasks = 0;
        bool closed = false;
        ThreadStarter starter;
        std::vector<std::shared_ptr<Entry>> threads;
    };
    // Takes the finished threads out of the list, to be joined by the caller.
    static std::vector<std::thread> TakeFinishedLocked(State& state);

    std::shared_ptr<State> state_;
};

}  // namespace zorvex
