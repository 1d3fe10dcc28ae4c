/*
 * Implements the in-memory display surface. Every member reads or writes the client size, the last
 * image and the present count under one mutex. Present wakes any thread blocked in
 * WaitForPresentCount.
 */
#include "tests/support/memory_display_surface.h"

namespace zorvex {

void TMemoryDisplaySurface::ClientSize(int& width, int& height) const {
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
}

// The image is copied and the count raised under the lock. The lock is released before notify_all,
// so woken waiters can take it at once.
void TMemoryDisplaySurface::Present(const TDisplayImage& image) {
    {
        std::lock_guard lock(mutex_);
        last_ = image;
        ++presentCount_;
    }
    presented_.notify_all();
}

void TMemoryDisplaySurface::Resize(int width, int height) {
    {
        std::lock_guard lock(mutex_);
        width_ = width;
        height_ = height;
    }
    // The listener is told outside the lock, so a listener that calls ClientSize does not deadlock
    // on the non-recursive mutex.
    NotifyResized(width, height);
}

TDisplayImage TMemoryDisplaySurface::LastImage() const {
    std::lock_guard lock(mutex_);
    return last_;
}

int TMemoryDisplaySurface::PresentCount() const {
    std::lock_guard lock(mutex_);
    return presentCount_;
}

bool TMemoryDisplaySurface::WaitForPresentCount(int count,
                                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The result is false if no more than count
    // images have arrived by the timeout. Pass the PresentCount read before an action to wait for
    // the next image.
    return presented_.wait_for(lock, timeout, [&] { return presentCount_ > count; });
}

}  // namespace zorvex
