// The subtitle thread: decodes bitmap subtitles into the subpicture queue.
#include <chrono>

#include "media/player/playback.h"
#include "media/player/player.h"
#include "media/player/subtitle_blend.h"

namespace zorvex {

// Frees the subtitle data in a slot and resets it to an empty AVSubtitle, so a later free or a
// decode into the same slot starts from a clean struct.
void TPlayback::FreeSubpicture(TSubpictureEntry& entry) {
    ff::avsubtitle_free(&entry.Subtitle);
    entry.Subtitle = AVSubtitle{};
}

void TPlayback::SubtitleThread() {
    for (;;) {
        // A seek while paused lets the loop run so that a flush packet can still be taken from the
        // queue and handled.
        WaitWhile([this] { return paused && !subtitleQueue_->Aborted() && !seekWhilePaused_; });
        AVPacket* packet = nullptr;
        if (subtitleQueue_->Get(packet, true) < 0) return;
        if (subtitleQueue_->IsFlush(packet)) {
            ff::avcodec_flush_buffers(subtitleCodec_.get());
            continue;
        }
        PacketPtr owned(packet);
        {
            std::unique_lock lock(subpictureMutex_);
            // Blocks until the subpicture ring has a free slot, so a slot that the display side
            // still reads is never decoded into.
            subpictureChanged_.wait(lock, [&] {
                return subpictureCount_ < SubpictureQueueSize || subtitleQueue_->Aborted();
            });
            if (subtitleQueue_->Aborted()) return;
        }
        TSubpictureEntry& entry = subpictures_[subpictureWriteIndex_];
        const double pts =
            owned->pts != AV_NOPTS_VALUE ? owned->pts * av_q2d(subtitleStream_->time_base) : 0.0;
        int gotSubtitle = 0;
        const int ret = ff::avcodec_decode_subtitle2(subtitleCodec_.get(), &entry.Subtitle,
                                                     &gotSubtitle, owned.get());
        // On a failed decode or an incomplete subtitle, the write index stays put and the same
        // slot is decoded into next time.
        if (ret < 0 || !gotSubtitle) continue;
        if (entry.Subtitle.format != 0) {  // only bitmap subtitles are shown
            FreeSubpicture(entry);
            continue;
        }
        entry.Time = pts;
        for (unsigned i = 0; i < entry.Subtitle.num_rects; ++i) {
            ConvertRectPalette(*entry.Subtitle.rects[i]);
        }
        // The count is raised under subpictureMutex_ only after the slot is filled, so readers
        // never see a counted entry that is half written.
        subpictureWriteIndex_ = (subpictureWriteIndex_ + 1) % SubpictureQueueSize;
        std::lock_guard lock(subpictureMutex_);
        ++subpictureCount_;
    }
}

}  // namespace zorvex
