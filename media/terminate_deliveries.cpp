/*
 * Runs each termination call on a thread of its own through a replaceable starter, keeping the
 * bookkeeping in a State shared with the running threads. Task deliveries raise a pending count
 * that a batch-end delivery waits to see at zero, so the batch end runs after the tasks started
 * before it. CloseAndWait sets a closed flag that stops new and not-yet-begun calls, then waits
 * for and joins every thread but the calling one. Reap joins threads marked done.
 */
#include "media/terminate_deliveries.h"

#include <system_error>
#include <utility>

#include "media/main_thread.h"

namespace zorvex {

TerminateDeliveries::TerminateDeliveries(ThreadStarter starter)
    : state_(std::make_shared<State>()) {
    state_->starter = std::move(starter);
}

void TerminateDeliveries::SetStarter(ThreadStarter starter) {
    std::lock_guard lock(state_->mutex);
    state_->starter = std::move(starter);
}

std::function<void()> TerminateDeliveries::Start(std::function<void()> call, bool batchEnd) {
    // Each thread holds its own shared_ptr copy of the state, so the state outlives this object if
    // a handler destroys it.
    const std::shared_ptr<State> state = state_;
    auto entry = std::make_shared<Entry>();
    ThreadStarter starter;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed) return nullptr;
        starter = state->starter;
        // Counted before the thread starts, so a batch end started afterwards cannot miss this
        // task.
        if (!batchEnd) ++state->pendingTasks;
    }
    // Everything the thread touches after the call is its own or shared.
    auto run = [state, entry, call, batchEnd] {
        bool deliver = true;
        {
            std::unique_lock lock(state->mutex);
            if (batchEnd) {
                // Woken by every finished delivery and by CloseAndWait; closing releases a waiting
                // batch end without its call being made.
                state->changed.wait(lock,
                                    [&] { return state->pendingTasks == 0 || state->closed; });
            }
            deliver = !state->closed;
        }
        if (deliver) call();
        {
            std::lock_guard lock(state->mutex);
            if (!batchEnd) --state->pendingTasks;
            // done is set under the lock after the count is updated; from then on the thread only
            // returns, so joining it does not block.
            entry->done = true;
        }
        state->changed.notify_all();
        WakeWaits();
    };
    try {
        // The starter is called without the state lock; a thread that finishes first only marks
        // its shared Entry, which is listed below.
        entry->thread = starter(run);
    } catch (const std::system_error&) {
        // No thread to be had: delivered by the caller rather than lost.
        {
            std::lock_guard lock(state->mutex);
            // The count is undone and waiters woken, so a waiting batch end is not held back by a
            // task that will never run.
            if (!batchEnd) --state->pendingTasks;
        }
        state->changed.notify_all();
        return [call, state] {
            call();
            WakeWaits();
        };
    }
    std::lock_guard lock(state->mutex);
    state->threads.push_back(std::move(entry));
    return nullptr;
}

void TerminateDeliveries::Reap() {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(state_->mutex);
        // Taken out under the lock, joined after it is released.
        finished = TakeFinishedLocked(*state_);
    }
    for (std::thread& t : finished) t.join();  // it only has its return left
}

void TerminateDeliveries::CloseAndWait() {
    const std::shared_ptr<State> state = state_;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(state->mutex);
        state->closed = true;
    }
    // Wakes batch ends waiting on the pending count so they see the closed flag.
    state->changed.notify_all();
    WaitServingMainThread([&] {
        std::lock_guard lock(state->mutex);
        for (const auto& t : state->threads) {
            // The caller's own thread is left out, since it cannot wait for itself to finish.
            if (!t->done && t->thread.get_id() != self) return false;
        }
        return true;
    });
    std::vector<std::shared_ptr<Entry>> threads;
    {
        std::lock_guard lock(state->mutex);
        threads.swap(state->threads);
    }
    for (auto& t : threads) {
        if (t->thread.get_id() == self) {
            // Joining the calling thread from itself would throw, so it is detached and ends by
            // itself.
            t->thread.detach();  // freeing the component from its own delivery
        } else {
            t->thread.join();
        }
    }
}

std::vector<std::thread> TerminateDeliveries::TakeFinishedLocked(State& state) {
    const auto self = std::this_thread::get_id();
    std::vector<std::thread> finished;
    for (auto it = state.threads.begin(); it != state.threads.end();) {
        // The calling thread is left in the list even when done, so Reap never tries to join
        // itself.
        if ((*it)->done && (*it)->thread.get_id() != self) {
            finished.push_back(std::move((*it)->thread));
            it = state.threads.erase(it);
        } else {
            ++it;
        }
    }
    return finished;
}

}  // namespace zorvex
