// The playback clocks and pause.
#include <chrono>

#include "media/player/playback.h"
#include "media/player/player.h"

namespace zorvex {

// Wall-clock seconds: the monotonic clock's microseconds divided by a million.
double TPlayback::Now() {
    return static_cast<double>(ff::av_gettime_relative()) / 1000000.0;
}

double TPlayback::AudioClock() const {
    std::lock_guard lock(audioClockMutex_);
    // The device plays signed 16-bit samples, so bytes per second is rate × 2 × channels; at 48000
    // Hz stereo that is 192000, and 19200 bytes still pending move the clock back 0.1 s. Before a
    // device is set up (rate or channels 0), the stored clock is returned as it is.
    const double bytesPerSecond = static_cast<double>(audioRate_) * 2 * audioChannels_;
    if (bytesPerSecond == 0) return audioClock_;
    return audioClock_ - audioBytesPending_ / bytesPerSecond;
}

double TPlayback::VideoClock() const {
    std::lock_guard lock(clockMutex_);
    return VideoClockLocked();
}

double TPlayback::VideoClockLocked() const {
    // Paused, the clock stands at the last picture's time. Running, drift plus wall clock advances
    // in real time. With no drift yet, it reports the start time in seconds.
    if (paused) return videoCurrentPts_;
    if (videoCurrentPtsDrift_ != 0) return videoCurrentPtsDrift_ + Now();
    return static_cast<double>(startTime) / 1000000.0;
}

double TPlayback::MasterClock() const {
    return HasAudio() ? AudioClock() : VideoClock();
}

void TPlayback::TogglePause() {
    using std::chrono::milliseconds;
    // A seek still running gets up to 250 ms; after that its signal is forced so that the pause
    // cannot block on it.
    if (!owner.seekDone_.WaitFor(milliseconds(250))) owner.seekDone_.Set();
    if (abortRequest) return;
    if (paused) {
        std::lock_guard lock(clockMutex_);
        const double now = Now();
        // The frame timer moves on by the time spent paused, which is known
        // once a picture has been shown.
        if (pictureShown_) frameTimer_ += now + videoCurrentPtsDrift_ - videoCurrentPts_;
        // Unless the read pause returned ENOSYS, the picture time becomes what the running clock
        // reads now, and the new drift makes the clock go on from there.
        if (readPauseResult_ != AVERROR(ENOSYS)) videoCurrentPts_ = videoCurrentPtsDrift_ + now;
        videoCurrentPtsDrift_ = videoCurrentPts_ - now;
        paused = false;
        WakeThreads();  // the paused decoding threads go on
    } else {
        if (HasVideo()) {
            if (!owner.pictureAfterSeek_.WaitFor(milliseconds(250))) owner.pictureAfterSeek_.Set();
            if (abortRequest) return;
        }
        std::lock_guard lock(clockMutex_);
        paused = true;
    }
}

}  // namespace zorvex
