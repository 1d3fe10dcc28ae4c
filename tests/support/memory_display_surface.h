// A display surface in memory: the player draws into it in tests, which look
// at the last picture and wait for the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "media/player/display_surface.h"

namespace zorvex {

// Keeps the last presented image; its size is set by the owner.
class TMemoryDisplaySurface : public TDisplaySurface {
public:
    TMemoryDisplaySurface(int width, int height) : width_(width), height_(height) {}
    void ClientSize(int& width, int& height) const override;
    void Present(const TDisplayImage& image) override;

    // Changes the client size and tells the listener, as a window resize would.
    void Resize(int width, int height);
    TDisplayImage LastImage() const;
    int PresentCount() const;
    // Waits until more than `count` images were presented.
    bool WaitForPresentCount(int count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable presented_;
    int width_;
    int height_;
    TDisplayImage last_;
    int presentCount_ = 0;
};

}  // namespace zorvex
