#include "media/main_thread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

namespace zorvex {
namespace {
std::atomic<MainThreadDispatcher*> g_dispatcher{nullptr};

// One call into the main thread and the caller waiting for it.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr failure;
};

// What WakeWaits signals: a count of the wake-ups so far. A waiter reads the
// count before it checks its condition and sleeps only while the count is
// unchanged, so a wake-up between the check and the sleep is never lost.
struct Wakeups {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
};

// Never destroyed: a delivery thread that ends after main() returns may still
// wake the waits on its way out.
Wakeups& TheWakeups() {
    static Wakeups* const wakeups = new Wakeups;
    return *wakeups;
}

std::uint64_t WakeupCount() {
    Wakeups& w = TheWakeups();
    std::lock_guard lock(w.mutex);
    return w.count;
}

using Clock = std::chrono::steady_clock;

// Sleeps until a wake-up after `seen` or the deadline; false at the deadline.
bool SleepUntilWoken(std::uint64_t seen, Clock::time_point deadline) {
    Wakeups& w = TheWakeups();
    std::unique_lock lock(w.mutex);
    const auto woken = [&] { return w.count != seen; };
    if (deadline == Clock::time_point::max()) {
        w.changed.wait(lock, woken);
        return true;
    }
    return w.changed.wait_until(lock, deadline, woken);
}
}  // namespace

void WakeWaits() {
    Wakeups& w = TheWakeups();
    {
        std::lock_guard lock(w.mutex);
        ++w.count;
    }
    w.changed.notify_all();
}

void SetMainThreadDispatcher(MainThreadDispatcher* dispatcher) {
    g_dispatcher = dispatcher;
}

MainThreadDispatcher* GetMainThreadDispatcher() {
    return g_dispatcher;
}

bool IsMainThread() {
    MainThreadDispatcher* d = g_dispatcher;
    return d == nullptr || d->IsMainThread();
}

void RunInMainThread(const std::function<void()>& fn) {
    MainThreadDispatcher* d = g_dispatcher;
    if (d == nullptr || d->IsMainThread()) {
        fn();
        return;
    }
    d->Invoke(fn, {});
}

bool RunInMainThreadUnless(std::function<void()> fn, const std::function<bool()>& abandon) {
    MainThreadDispatcher* d = g_dispatcher;
    if (d == nullptr || d->IsMainThread()) {
        fn();
        return true;
    }
    return d->Invoke(std::move(fn), abandon);
}

void PostToMainThread(std::function<void()> fn) {
    MainThreadDispatcher* d = g_dispatcher;
    if (d == nullptr) {
        fn();
        return;
    }
    d->Post(std::move(fn));
}

void ServeQueuedMainThreadCalls() {
    MainThreadDispatcher* d = g_dispatcher;
    if (d != nullptr && d->IsMainThread()) d->ProcessPending();
}

bool WaitServingMainThread(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const bool unlimited = timeout == std::chrono::milliseconds::max();
    const auto deadline = unlimited ? Clock::time_point::max() : Clock::now() + timeout;
    MainThreadDispatcher* d = g_dispatcher;
    const bool serve = d != nullptr && d->IsMainThread();
    for (;;) {
        const std::uint64_t seen = WakeupCount();
        if (done()) return true;
        if (serve) {
            // A queued call may be what done() waits for.
            d->ProcessPending();
            if (done()) return true;
        }
        if (!SleepUntilWoken(seen, deadline)) return done();
    }
}

QueuedMainThreadDispatcher::QueuedMainThreadDispatcher() : main_(std::this_thread::get_id()) {}

bool QueuedMainThreadDispatcher::IsMainThread() const {
    return std::this_thread::get_id() == main_;
}

void QueuedMainThreadDispatcher::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(fn));
    }
    queued_.notify_all();
    WakeWaits();
    Queued();
}

bool QueuedMainThreadDispatcher::Invoke(std::function<void()> fn,
                                        const std::function<bool()>& abandon) {
    auto call = std::make_shared<PendingCall>();
    // The queued call owns fn and the shared state: the caller may stop
    // waiting, and even be gone, before it runs or while it runs.
    Post([call, fn = std::move(fn)] {
        std::exception_ptr failure;
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(call->mutex);
            call->failure = failure;
            call->done = true;
        }
        call->changed.notify_all();
        WakeWaits();  // a caller that may abandon sleeps on the wake-ups
    });
    const auto finished = [&] {
        std::lock_guard lock(call->mutex);
        return call->done;
    };
    if (!abandon) {
        std::unique_lock lock(call->mutex);
        call->changed.wait(lock, [&] { return call->done; });
    } else {
        for (;;) {
            const std::uint64_t seen = WakeupCount();
            if (finished()) break;
            if (abandon()) return false;
            SleepUntilWoken(seen, Clock::time_point::max());
        }
    }
    std::lock_guard lock(call->mutex);
    if (call->failure) std::rethrow_exception(call->failure);  // on the calling thread
    return true;
}

void QueuedMainThreadDispatcher::ProcessPending() {
    size_t count;
    {
        std::lock_guard lock(mutex_);
        count = calls_.size();
    }
    // One call at a time from the front: a wait inside a call drains the rest
    // of the queue in order, and what it leaves is still here afterwards.
    for (; count > 0; --count) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

void QueuedMainThreadDispatcher::WaitAndProcess(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        queued_.wait_for(lock, timeout, [&] { return !calls_.empty(); });
    }
    ProcessPending();
}

}  // namespace zorvex
