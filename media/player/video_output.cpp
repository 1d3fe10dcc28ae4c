// Pictures: the video thread decodes and filters them into the picture queue,
// the target-delay rule times them, and the play thread shows them fitted to
// the display area (with bitmap subtitles blended in) or drops late ones.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/color_info.h"
#include "media/display_rotation.h"
#include "media/log.h"
#include "media/player/display_geometry.h"
#include "media/player/playback.h"
#include "media/player/player.h"
#include "media/player/subtitle_blend.h"

namespace zorvex {
namespace {

// Numerators and denominators must match exactly, so 1/2 and 2/4 count as different and
// ConfigureVideoFilters rebuilds the graph.
bool SameRational(AVRational a, AVRational b) {
    return a.num == b.num && a.den == b.den;
}

}  // namespace

void TPlayback::VideoThread() {
    decodedFrame_.reset(ff::av_frame_alloc());
    FramePtr filtered(ff::av_frame_alloc());
    if (!decodedFrame_ || !filtered) return;
    bool failed = false;
    while (!failed) {
        // A nonzero stepCounter lets pictures through while paused, for frame stepping.
        WaitWhile([this] {
            return paused && !videoQueue_->Aborted() && !seekWhilePaused_ && stepCounter == 0;
        });
        // A negative result means the queue was aborted. Zero means a flush or the end of input
        // was handled and there is no frame to filter.
        const int got = GetVideoFrame(decodedFrame_.get());
        if (got < 0) break;
        if (got == 0) continue;
        // The container's sample aspect wins when the codec's is missing or
        // differs (an anamorphic picture whose aspect only the container knows).
        decodedFrame_->sample_aspect_ratio =
            ff::av_guess_sample_aspect_ratio(formatContext, videoStream_, decodedFrame_.get());
        // A failed graph build ends the thread, the same as a failed decode.
        if (!ConfigureVideoFilters(decodedFrame_.get())) break;
        if (ff::av_buffersrc_add_frame(filterSource_, decodedFrame_.get()) < 0) break;
        for (;;) {
            const int ret = ff::av_buffersink_get_frame(filterSink_, filtered.get());
            // EAGAIN means the graph wants more input. Either EAGAIN or EOF ends the draining for
            // this decoded frame.
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
            if (ret < 0) {
                failed = true;
                break;
            }
            EndDropOnFlush();
            const AVRational timeBase = ff::av_buffersink_get_time_base(filterSink_);
            const bool timed = filtered->pts != AV_NOPTS_VALUE;
            // Seconds in the sink's time base: for example, pts 90000 at 1/90000 gives 1.0.
            const double time = timed ? filtered->pts * av_q2d(timeBase) : 0.0;
            const int queued = OutputPicture(filtered.get(), timed, time, filtered->pkt_pos);
            // The frame is unreferenced so it can be filled again by the next
            // av_buffersink_get_frame. QueuePicture has already taken its own reference.
            ff::av_frame_unref(filtered.get());
            if (queued < 0) {
                failed = true;
                break;
            }
            owner.RearmEndReport(*this);
            // The owner's seeking flag is cleared once a picture is queued and seekRequest_ is not
            // set.
            if (owner.seeking_ && !seekRequest_) owner.seeking_ = false;
            // A step starting at 1 becomes 2 after the first picture. At the second picture it is
            // reset to 0, so two pictures are queued per step.
            const int step = stepCounter;
            if (step != 0) {
                if (step > 1) {
                    stepCounter = 0;
                    // A Resume that came before the second picture has the say.
                    if (paused) owner.SetState(psPause);
                } else {
                    stepCounter = step + 1;
                }
            }
        }
    }
    filterGraph_.reset();
    decodedFrame_.reset();
}

// Returns 1 with a frame, 0 after handling a flush or the end of input, and -1 when the queue is
// aborted.
int TPlayback::GetVideoFrame(AVFrame* frame) {
    AVCodecContext* codec = videoCodec_.get();
    for (;;) {
        if (videoDecoderHasFrames_) {
            const int ret = ff::avcodec_receive_frame(codec, frame);
            if (ret >= 0) {
                frame->pts = frame->best_effort_timestamp;
                // skipCounter_ gains 1 per decoded frame, and a frame is kept once it reaches
                // skipRatio_. With a ratio of 1.25 the counter runs 1 (skip), 2 (keep, 0.75), 1.75
                // (keep, 0.5), and so on, so 4 of every 5 frames are kept. A ratio below 1
                // subtracts 1, so every frame is kept.
                skipCounter_ += 1.0f;
                const float ratio = skipRatio_;
                if (skipCounter_ >= ratio) {
                    skipCounter_ -= std::max(ratio, 1.0f);
                    return 1;
                }
                ff::av_frame_unref(frame);  // skipped to catch up
                continue;
            }
            // Any non-success from receive_frame sends the loop back to the packet queue.
            videoDecoderHasFrames_ = false;  // wants input, drained, or failed on this packet
        }
        AVPacket* packet = nullptr;
        if (videoQueue_->Get(packet, true) < 0) return -1;
        if (videoQueue_->IsFlush(packet)) {
            ff::avcodec_flush_buffers(codec);
            videoDrainSent_ = false;
            {
                std::unique_lock lock(pictureMutex_);
                // A target of 0 makes VideoRefresh treat each queued picture as due at once. The
                // wait then lets the play thread empty the queue before decoding goes on.
                for (TPictureEntry& entry : pictures_) entry.TargetClock = 0;
                pictureChanged_.wait(lock,
                                     [&] { return pictureCount_ == 0 || videoQueue_->Aborted(); });
            }
            {
                std::lock_guard lock(clockMutex_);
                // frameLastPts_ at AV_NOPTS_VALUE makes the first delay in TargetClock enormous,
                // so it falls back to frameLastDelay_ = 0. The first picture after the flush is
                // then targeted at the new frameTimer_, that is, now.
                videoCurrentPosition_ = -1;
                frameLastPts_ = static_cast<double>(AV_NOPTS_VALUE);
                frameLastDelay_ = 0;
                frameTimer_ = Now();
            }
            skipRatio_ = 1.0f;
            skipCounter_ = 0.0f;
            {
                std::lock_guard lock(seekMutex_);
                // Records that a flush happened, for the end-of-input check below.
                flushSeen_ = true;
            }
            return 0;
        }
        // An empty packet marks the end of input.
        if (packet->data == nullptr && packet->size == 0) {  // the input has ended
            ff::av_packet_free(&packet);
            if (!videoDrainSent_) {
                // A null packet is sent once to start draining the decoder. videoDrainSent_ keeps
                // later end packets from sending it again until the next flush.
                ff::avcodec_send_packet(codec, nullptr);
                videoDrainSent_ = true;
                videoDecoderHasFrames_ = true;
            }
            if (!endReported) owner.ReportPosition(*this);
            // The decoder's remaining frames are pulled first. An end packet that arrives after
            // the decoder has run dry reaches the check below.
            if (videoDecoderHasFrames_) continue;
            // The decoder has given out all it had: when no picture after the
            // last seek is waiting to be shown, none will come.
            {
                // The locks are taken in the order pictureMutex_ then seekMutex_.
                std::lock_guard pictureLock(pictureMutex_);
                std::lock_guard seekLock(seekMutex_);
                // Releases anyone waiting on pictureAfterSeek_, since no further picture can
                // arrive.
                if (flushSeen_ && pictureCount_ == 0) owner.pictureAfterSeek_.Set();
            }
            return 0;
        }
        const int ret = ff::avcodec_send_packet(codec, packet);
        ff::av_packet_free(&packet);
        // Errors other than EAGAIN are logged, and decoding goes on with the next packet.
        if (ret < 0 && ret != AVERROR(EAGAIN)) {
            Logger().LogFmt(&owner, llDebug, "video decoding error %d", ret);
        }
        // Set after every send so that the next pass tries avcodec_receive_frame.
        videoDecoderHasFrames_ = true;
    }
}

// Builds the chain buffer source, then rotation filters, then tone-map filters, then a sink
// limited to YUV420P. An existing graph is kept while size, format and SAR match the cached
// values. Any failure resets the graph and returns false.
bool TPlayback::ConfigureVideoFilters(const AVFrame* frame) {
    if (filterGraph_ && frame->width == filterWidth_ && frame->height == filterHeight_ &&
        frame->format == filterFormat_ && SameRational(frame->sample_aspect_ratio, filterSar_)) {
        return true;
    }
    filterGraph_.reset(ff::avfilter_graph_alloc());
    // Cleared before reallocating, so a failed build leaves no filter pointers into a freed graph.
    filterSource_ = filterSink_ = nullptr;
    if (!filterGraph_) return false;
    // The string is duplicated with av_strdup so that the graph owns it.
    filterGraph_->scale_sws_opts = ff::av_strdup("flags=bicubic");
    filterGraph_->nb_threads = 1;

    const AVRational timeBase = videoStream_->time_base;
    AVRational sar = frame->sample_aspect_ratio;
    // A missing or invalid SAR is passed as 0/1.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
    char args[256];
    // For example, for a 1920x1080 frame with time base 1/90000 and SAR 1/1 this gives
    // video_size=1920x1080:...:time_base=1/90000:pixel_aspect=1/1.
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                  frame->height, frame->format, timeBase.num, timeBase.den, sar.num, sar.den);
    if (ff::avfilter_graph_create_filter(&filterSource_, ff::avfilter_get_by_name("buffer"), "src",
                                         args, nullptr, filterGraph_.get()) < 0 ||
        ff::avfilter_graph_create_filter(&filterSink_, ff::avfilter_get_by_name("buffersink"),
                                         "out", nullptr, nullptr, filterGraph_.get()) < 0) {
        filterGraph_.reset();
        return false;
    }
    // Pictures of a phone held upright are stored on their side with a display
    // matrix that turns them; they are shown (and handed out) turned.
    AVFilterContext* last = filterSource_;
    // The index is shared by both loops, so instance names such as upright0 and tonemap1 never
    // collide.
    int index = 0;
    // Each filter is linked from the previous last. An empty list leaves the source linked
    // straight on.
    for (const auto& [name, filterArgs] : UprightFilters(RotationOf(videoStream_))) {
        AVFilterContext* turn = nullptr;
        const std::string instance = "upright" + std::to_string(index++);
        if (ff::avfilter_graph_create_filter(&turn, ff::avfilter_get_by_name(name),
                                             instance.c_str(), filterArgs, nullptr,
                                             filterGraph_.get()) < 0 ||
            ff::avfilter_link(last, 0, turn, 0) < 0) {
            filterGraph_.reset();
            return false;
        }
        last = turn;
    }
    // HDR pictures are shown tone-mapped to SDR, as the converter makes them.
    const AVCodecParameters* par = videoStream_->codecpar;
    const PictureColor color{par->color_trc, par->color_primaries, par->color_space,
                             par->color_range};
    // Tone mapping is chosen from the stream's codec parameters, not from each frame.
    if (NeedsToneMapping(color, AV_PIX_FMT_YUV420P)) {
        for (const auto& [name, filterArgs] : ToneMapFilters(color, AV_PIX_FMT_YUV420P)) {
            AVFilterContext* step = nullptr;
            const std::string instance = "tonemap" + std::to_string(index++);
            if (ff::avfilter_graph_create_filter(&step, ff::avfilter_get_by_name(name.c_str()),
                                                 instance.c_str(), filterArgs.c_str(), nullptr,
                                                 filterGraph_.get()) < 0 ||
                ff::avfilter_link(last, 0, step, 0) < 0) {
                filterGraph_.reset();
                return false;
            }
            last = step;
        }
    }
    // Limiting the sink to YUV420P makes the graph convert every input to three planes, which are
    // what PictureDisplay's blending and scaling read.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
    if (ff::av_opt_set_bin(filterSink_, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                           sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0 ||
        ff::avfilter_link(last, 0, filterSink_, 0) < 0 ||
        ff::avfilter_graph_config(filterGraph_.get(), nullptr) < 0) {
        filterGraph_.reset();
        return false;
    }
    // The frame's own SAR is cached, not the sanitized one, so the comparison at the top matches
    // the next frame's raw value.
    filterWidth_ = frame->width;
    filterHeight_ = frame->height;
    filterFormat_ = frame->format;
    filterSar_ = frame->sample_aspect_ratio;
    return true;
}

int TPlayback::OutputPicture(AVFrame* picture, bool timed, double time, std::int64_t position) {
    // Only a picture without a time takes the video clock's: a real time of 0
    // (the first picture, again after a rewind) is kept.
    if (timed) {
        // videoClock_ holds the expected time of the next picture.
        videoClock_ = time;
    } else {
        time = videoClock_;
    }
    const AVRational rate = ff::av_guess_frame_rate(formatContext, videoStream_, nullptr);
    // At 25 fps the frame delay is 0.04. When no frame rate is known, 0.04 is assumed.
    const double frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    // Each repeat_pict adds half a frame: at 25 fps with repeat_pict 1 the clock advances by 0.06.
    videoClock_ = videoClock_ + frameDelay + picture->repeat_pict * frameDelay * 0.5;
    return QueuePicture(picture, time, position);
}

// Blocks while the queue is full. Returns -1 on abort or when the frame cannot be referenced.
int TPlayback::QueuePicture(AVFrame* picture, double time, std::int64_t position) {
    {
        std::unique_lock lock(pictureMutex_);
        // A full queue while no refresh is pending shrinks skipRatio_ by 5% with a floor of 0.95,
        // for example from 1.2 to 1.14. This eases skipping once the display keeps up.
        if (pictureCount_ >= PictureQueueSize && !refreshPending) {
            skipRatio_ = std::max(0.95f, skipRatio_ * 0.95f);
        }
        pictureChanged_.wait(
            lock, [&] { return pictureCount_ < PictureQueueSize || videoQueue_->Aborted(); });
        if (videoQueue_->Aborted()) return -1;
    }
    const int index = pictureWriteIndex_;
    TPictureEntry& entry = pictures_[index];
    const int width = EvenSize(picture->width), height = EvenSize(picture->height);
    bool allocate;
    {
        std::lock_guard lock(pictureMutex_);
        // A reallocation is handed to the play thread through allocIndex_, allocWidth_ and
        // allocHeight_. This thread then waits for AllocatePicture to set Allocated.
        allocate = !entry.Allocated || entry.Width != width || entry.Height != height;
        if (allocate) {
            entry.Allocated = false;
            allocIndex_ = index;
            allocWidth_ = width;
            allocHeight_ = height;
        }
    }
    if (allocate) {  // the play thread sets the entry (and the display) up
        owner.PostPlayEvent(peAllocatePicture);
        std::unique_lock lock(pictureMutex_);
        pictureChanged_.wait(lock, [&] { return entry.Allocated || videoQueue_->Aborted(); });
        if (videoQueue_->Aborted()) return -1;
    }

    FramePtr kept(ff::av_frame_alloc());
    // kept holds its own reference, so the caller may unreference the filtered frame.
    if (!kept || ff::av_frame_ref(kept.get(), picture) < 0) return -1;
    // The hook runs only when the frame could be made writable.
    if (owner.hook_ && owner.OnHook && ff::av_frame_make_writable(kept.get()) >= 0) {
        owner.HookPicture(kept.get(), time, startTime);
    }
    entry.Picture = std::move(kept);
    entry.Time = time;
    entry.Position = position;
    pictureWriteIndex_ = (index + 1) % PictureQueueSize;
    {
        std::lock_guard lock(pictureMutex_);
        // The target is computed and the count raised under the same lock, so a counted entry
        // always has its target. pictureMutex_ is taken before clockMutex_, as in VideoRefresh.
        entry.TargetClock = TargetClock(time);
        entry.SeekSerial = PictureSerial();
        ++pictureCount_;
    }
    return 0;
}

// The delay is the gap to the previous picture's time, for example 1.04 − 1.00 = 0.04. A gap
// outside (0, 10) reuses the last good delay. With audio, video behind by at least max(0.01,
// delay) gets delay 0, and video ahead gets a doubled delay: 0.04 becomes 0.08. frameTimer_
// accumulates these delays.
double TPlayback::TargetClock(double time) {
    std::lock_guard lock(clockMutex_);
    double delay = time - frameLastPts_;
    if (delay <= 0 || delay >= 10.0) {
        delay = frameLastDelay_;
    } else {
        frameLastDelay_ = delay;
    }
    frameLastPts_ = time;
    if (HasAudio()) {
        const double diff = VideoClockLocked() - AudioClock();
        if (std::fabs(diff) < 10.0) {
            const double threshold = std::max(0.01, delay);
            if (diff <= -threshold) {
                delay = 0;
            } else if (diff >= threshold) {
                delay = 2 * delay;
            }
        }
    }
    frameTimer_ += delay;
    return frameTimer_;
}

void TPlayback::AllocatePicture() {
    // Called before taking pictureMutex_ because VideoOpen may lock it itself.
    VideoOpen(false);
    std::lock_guard lock(pictureMutex_);
    TPictureEntry& entry = pictures_[allocIndex_];
    entry.Picture.reset();
    entry.Width = allocWidth_;
    entry.Height = allocHeight_;
    entry.Allocated = true;
    pictureChanged_.notify_all();
}

// The caller holds pictureMutex_. The notify wakes QueuePicture waiting for a slot and the flush
// waiting for an empty queue.
void TPlayback::DropHead() {  // with pictureMutex_ held
    pictureReadIndex_ = (pictureReadIndex_ + 1) % PictureQueueSize;
    --pictureCount_;
    pictureChanged_.notify_all();
}

// A changed stream empties the whole ring. Otherwise at most the head is removed, once its end has
// passed or the next one's start has. For example, Time 10.0 with end_display_time 3000 expires
// after 13.0.
void TPlayback::ExpireSubpictures(double currentPts) {
    std::lock_guard lock(subpictureMutex_);
    if (subtitleStreamChanged_) {
        while (subpictureCount_ > 0) {
            FreeSubpicture(subpictures_[subpictureReadIndex_]);
            subpictureReadIndex_ = (subpictureReadIndex_ + 1) % SubpictureQueueSize;
            --subpictureCount_;
        }
        subtitleStreamChanged_ = false;
        subpictureChanged_.notify_all();
        return;
    }
    if (subpictureCount_ == 0) return;
    TSubpictureEntry& head = subpictures_[subpictureReadIndex_];
    const TSubpictureEntry* next =
        subpictureCount_ > 1 ? &subpictures_[(subpictureReadIndex_ + 1) % SubpictureQueueSize]
                             : nullptr;
    if (currentPts > head.Time + head.Subtitle.end_display_time / 1000.0 ||
        (next != nullptr && currentPts > next->Time + next->Subtitle.start_display_time / 1000.0)) {
        FreeSubpicture(head);
        subpictureReadIndex_ = (subpictureReadIndex_ + 1) % SubpictureQueueSize;
        --subpictureCount_;
        subpictureChanged_.notify_all();
    }
}

// advance decides whether the shown head is removed. An empty queue redraws the last picture when
// not advancing. A head that is not due returns without drawing or reporting.
void TPlayback::VideoRefresh(bool advance) {
    if (HasVideo()) {
        bool dropped = false;
        for (;;) {
            const bool dropMode = dropUntilFlush_;
            std::unique_lock lock(pictureMutex_);
            if (pictureCount_ == 0) {
                lock.unlock();
                if (!advance) VideoDisplay();
                break;
            }
            TPictureEntry& head = pictures_[pictureReadIndex_];
            const double now = Now();
            if (now < head.TargetClock) return;
            {
                std::lock_guard clock(clockMutex_);
                videoCurrentPts_ = head.Time;
                videoCurrentPtsDrift_ = head.Time - now;
                videoCurrentPosition_ = head.Position;
                pictureShown_ = true;
            }
            // With a single picture, the next target is extrapolated: target 5.00, time 2.00 and
            // videoClock_ 2.04 give 5.04.
            const double nextTarget =
                pictureCount_ > 1
                    ? pictures_[(pictureReadIndex_ + 1) % PictureQueueSize].TargetClock
                    : head.TargetClock + videoClock_ - head.Time;
            // A late picture raises skipRatio_ by 5%. It is dropped only if another picture is
            // queued, it is over half a second late, or drop mode is on, so a lone slightly late
            // picture is still shown. Capture exempts a picture from lateness but not from drop
            // mode.
            if ((now > nextTarget && !capture) || dropMode) {
                skipRatio_ = skipRatio_ * 1.05f;
                if (pictureCount_ > 1 || now > nextTarget + 0.5 || dropMode) {
                    DropHead();
                    dropped = true;
                    continue;
                }
            }
            if (HasSubtitles()) ExpireSubpictures(head.Time);
            {
                std::lock_guard shown(shownMutex_);
                // The shown picture is kept as a clone for redraws and for ShownPicture.
                shownPicture_.reset(ff::av_frame_clone(head.Picture.get()));
                shownTime_ = head.Time;
                shownWidth_ = head.Width;
                shownHeight_ = head.Height;
            }
            const int serial = head.SeekSerial;
            // Unlocked before drawing, because VideoOpen may lock pictureMutex_ and the mutex is
            // not recursive.
            lock.unlock();
            VideoDisplay();
            PictureAfterSeekShown(serial);
            if (advance) {
                std::lock_guard relock(pictureMutex_);
                DropHead();
            }
            break;
        }
        // The position is reported unless a picture was dropped during this call.
        if (!dropped) owner.ReportPosition(*this);
    } else if (HasAudio()) {
        VideoDisplay();
        owner.ReportPosition(*this);
    }
}

// Returns an independent clone, or null when nothing has been shown. time is set in both cases.
FramePtr TPlayback::ShownPicture(double& time) const {
    std::lock_guard lock(shownMutex_);
    time = shownTime_;
    return FramePtr(shownPicture_ ? ff::av_frame_clone(shownPicture_.get()) : nullptr);
}

// Uses the screen size, falling back to the last allocation size and then to 640x480. Unless
// forced, nothing is done while the size is unchanged.
int TPlayback::VideoOpen(bool force) {
    int width = owner.screenWidth_, height = owner.screenHeight_;
    if (width <= 0 || height <= 0) {
        std::lock_guard lock(pictureMutex_);
        width = allocWidth_ > 0 ? allocWidth_ : 640;
        height = allocHeight_ > 0 ? allocHeight_ : 480;
    }
    if (!force && displayReady_ && displayImage_.Width == width && displayImage_.Height == height) {
        return 0;
    }
    if (width > 16384 || height > 16384) {
        owner.ReportError("SDL: could not set video mode.", false);
        return -1;
    }
    displayImage_.SetSize(width, height);
    displayReady_ = true;
    return 0;
}

void TPlayback::VideoDisplay() {
    if (VideoOpen(false) < 0) return;
    // A nonzero audio display mode draws the wave even when there is video.
    if (HasAudio() && audioDisplayMode != 0) {
        WaveDisplay();
    } else if (HasVideo()) {
        PictureDisplay();
    }
}

void TPlayback::Present() {
    if (owner.surface_ != nullptr) owner.surface_->Present(displayImage_);
}

void TPlayback::PictureDisplay() {
    const TRect area = DisplayArea();
    FramePtr picture;
    double time = 0;
    int width = 0, height = 0;
    {
        std::lock_guard lock(shownMutex_);
        if (shownPicture_) {
            picture.reset(ff::av_frame_clone(shownPicture_.get()));
            time = shownTime_;
            width = shownWidth_;
            height = shownHeight_;
        }
    }
    // The whole area is filled with black, which leaves borders around a picture that does not
    // fill it.
    displayImage_.Fill(area, TDisplayImage::Black);
    if (!picture || width <= 0 || height <= 0 || area.Width <= 0 || area.Height <= 0) {
        Present();
        return;
    }

    // Subtitles are blended into a copy: the picture itself stays as decoded.
    if (HasSubtitles()) {
        std::lock_guard lock(subpictureMutex_);
        if (subpictureCount_ > 0) {
            const TSubpictureEntry& sub = subpictures_[subpictureReadIndex_];
            // The head subpicture is blended once its start is reached. For example, Time 10.0
            // with start_display_time 500 is blended from 10.5. Its end is handled by
            // ExpireSubpictures.
            if (time >= sub.Time + sub.Subtitle.start_display_time / 1000.0) {
                FramePtr copy(ff::av_frame_alloc());
                if (copy) {
                    copy->format = picture->format;
                    copy->width = picture->width;
                    copy->height = picture->height;
                }
                // If the copy cannot be made, the picture is shown without subtitles.
                if (copy && ff::av_frame_get_buffer(copy.get(), 0) >= 0 &&
                    ff::av_frame_copy(copy.get(), picture.get()) >= 0 &&
                    ff::av_frame_copy_props(copy.get(), picture.get()) >= 0) {
                    TYuvPicture yuv{{copy->data[0], copy->data[1], copy->data[2]},
                                    {copy->linesize[0], copy->linesize[1], copy->linesize[2]},
                                    width,
                                    height};
                    for (unsigned i = 0; i < sub.Subtitle.num_rects; ++i) {
                        BlendSubtitleRect(yuv, *sub.Subtitle.rects[i]);
                    }
                    picture = std::move(copy);
                }
            }
        }
    }

    const double aspect =
        PictureAspect(owner.aspectRatio_, width, height, picture->sample_aspect_ratio.num,
                      picture->sample_aspect_ratio.den, area);
    const TRect rect = PictureRectangle(area, aspect);
    if (rect.Width > 0 && rect.Height > 0) {
        // The cached context is reused when the parameters match. release hands ownership of the
        // old context to the call.
        displayScaler_.reset(ff::sws_getCachedContext(
            displayScaler_.release(), width, height, static_cast<AVPixelFormat>(picture->format),
            rect.Width, rect.Height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
        // Rows are rounded up to 64 bytes: a width of 1000 gives 4000 bytes, which becomes 4032.
        const int lineSize = (rect.Width * 4 + 63) & ~63;
        const size_t needed = static_cast<size_t>(lineSize) * rect.Height;
        // The buffer only grows. A failed allocation sets the size to 0 so the next call tries
        // again.
        if (scaledBufferSize_ < needed) {
            scaledBuffer_.reset(static_cast<std::uint8_t*>(ff::av_malloc(needed)));
            scaledBufferSize_ = scaledBuffer_ ? needed : 0;
        }
        if (displayScaler_ && scaledBuffer_) {
            std::uint8_t* dst[4] = {scaledBuffer_.get(), nullptr, nullptr, nullptr};
            const int dstLinesize[4] = {lineSize, 0, 0, 0};
            ff::sws_scale(displayScaler_.get(), picture->data, picture->linesize, 0, height, dst,
                          dstLinesize);
            // Each scaled row is copied into the display image at the rectangle's offset, 4 bytes
            // per pixel.
            for (int y = 0; y < rect.Height; ++y) {
                std::memcpy(displayImage_.Row(rect.Y + y) + rect.X,
                            scaledBuffer_.get() + static_cast<size_t>(lineSize) * y,
                            static_cast<size_t>(rect.Width) * 4);
            }
        }
    }
    Present();
}

// A paused player redraws the current head or the last picture without removing it. A playing one
// simply redraws.
void TPlayback::Resize(int width, int height) {
    owner.screenWidth_ = width;
    owner.screenHeight_ = height;
    VideoOpen(false);
    if (paused) {
        VideoRefresh(false);
    } else {
        VideoDisplay();
    }
}

}  // namespace zorvex
