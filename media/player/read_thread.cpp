// Opening and closing a playback, the read thread that fills the packet queues
// (with its limits, seeking and end of input), decoder opening and closing, and
// the refresh thread that paces the display.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/loader.h"
#include "media/log.h"
#include "media/main_thread.h"
#include "media/player/playback.h"
#include "media/player/player.h"

namespace zorvex {
namespace {

// Measures the text with a first snprintf into no buffer, then writes it; out.size() + 1 lets
// snprintf put its terminating null in the string's own trailing slot, so the result holds exactly
// n characters.
std::string Printf(const char* format, const std::string& a) {
    const int n = std::snprintf(nullptr, 0, format, a.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a.c_str());
    return out;
}

// After this many read errors in a row (100 ms apart) the input counts as ended.
constexpr int kReadErrorRetries = 10;

// The longest a seek with wait blocks its caller.
constexpr std::chrono::milliseconds kSeekWaitLimit{5000};

}  // namespace

// The timer that paces the pictures starts when the playback object is created, before any file is
// opened.
TPlayback::TPlayback(TCustomPlayer& player, std::string name, bool startPaused)
    : owner(player), fileName(std::move(name)), startPaused_(startPaused) {
    if (startPaused) {
        paused = true;
        stepCounter = 1;
    }
    frameTimer_ = Now();
}

// All four threads are woken by the abort and joined before the members they use are freed.
TPlayback::~TPlayback() {
    // Normally StreamClose has run; this only covers a playback that failed early.
    RequestAbort();
    for (std::thread* t : {&readThread_, &refreshThread_, &videoThread_, &subtitleThread_}) {
        if (t->joinable()) t->join();
    }
    for (TSubpictureEntry& entry : subpictures_) FreeSubpicture(entry);
    ff::av_channel_layout_uninit(&converterLayout_);
}

// Taking and dropping wakeMutex_ before notifying means a thread that checked its condition under
// that lock is either already waiting, and gets the notification, or has not checked yet, and will
// see the new state.
void TPlayback::WakeThreads() {
    { std::lock_guard lock(wakeMutex_); }
    wakeChanged_.notify_all();
    WakeWaits();  // the player's own waits (open, seek, close) watch these too
}

void TPlayback::RequestAbort() {
    abortRequest = true;
    WakeThreads();
}

// True when the whole time passed; false as soon as abortRequest is set, since wait_for with a
// condition returns that condition's value.
bool TPlayback::PaceUnlessAborted(std::chrono::milliseconds time) {
    std::unique_lock lock(wakeMutex_);
    return !wakeChanged_.wait_for(lock, time, [this] { return abortRequest.load(); });
}

// FFmpeg polls this during blocking input calls; a nonzero result makes a pending open or read
// return early, so an abort is not held up by slow input.
int TPlayback::InterruptCallback(void* opaque) {
    return static_cast<TPlayback*>(opaque)->abortRequest.load() ? 1 : 0;
}

// The read thread opens the input and reports through openStatus: 1 on success; on failure -1,
// then -2 once its streams and input are closed. Both waits here serve main-thread calls while
// they block.
std::shared_ptr<TPlayback> TPlayback::StreamOpen(TCustomPlayer& player, const std::string& fileName,
                                                 bool startPaused) {
    std::shared_ptr<TPlayback> playback;
    try {
        playback = std::make_shared<TPlayback>(player, fileName, startPaused);
    } catch (const std::bad_alloc&) {
        player.ReportError("av_mallocz() failed.", true);
        return nullptr;
    }
    try {
        playback->readThread_ = std::thread(&TPlayback::ReadThread, playback.get());
    } catch (const std::system_error&) {
        player.ReportError("SDL_CreateThread() failed.", true);
        return nullptr;
    }
    WaitServingMainThread([&] { return playback->openStatus.load() != 0; });
    if (playback->openStatus.load() == 1) {
        // With no pictures to show and the display not disabled, audioDisplayMode 1 makes the
        // refresh thread pace at 20 ms instead of 5 ms.
        if (!playback->HasVideo() && !player.disableDisplay_) playback->audioDisplayMode = 1;
        try {
            playback->refreshThread_ = std::thread(&TPlayback::RefreshThread, playback.get());
        } catch (const std::system_error&) {
            player.ReportError("SDL_CreateThread() failed.", true);
            // StreamClose aborts and joins the read thread, which closes the decoders it opened,
            // before the playback is dropped.
            playback->StreamClose();
            return nullptr;
        }
        return playback;
    }
    // Waiting past -1 until -2 ensures the read thread has closed its streams and the input before
    // it is joined and the player is reset.
    WaitServingMainThread([&] { return playback->openStatus.load() != -1; });
    playback->readThread_.join();
    player.ResetPlayer();
    return nullptr;
}

// Joining the read thread also ends the decoding threads, because ReadThreadEnd on that thread
// closes every stream; the picture buffers are released only after that.
void TPlayback::StreamClose() {
    RequestAbort();
    if (readThread_.joinable()) readThread_.join();
    if (refreshThread_.joinable()) refreshThread_.join();
    std::lock_guard lock(pictureMutex_);
    for (TPictureEntry& entry : pictures_) {
        entry.Picture.reset();
        entry.Allocated = false;
    }
}

// ReadLoop can return early (no packet could be allocated), so the thread then waits for the abort
// before ReadThreadEnd closes the streams the other threads still use.
void TPlayback::ReadThread() {
    if (OpenInput()) {
        openStatus = 1;
        WakeWaits();
        ReadLoop();
        WaitWhile([this] { return !abortRequest; });
    }
    ReadThreadEnd();
}

// The interrupt callback is set before avformat_open_input so that an abort can cut short a
// blocking open as well as later reads.
bool TPlayback::OpenInput() {
    formatContext = ff::avformat_alloc_context();
    if (formatContext == nullptr) {
        owner.SetLastError(FFmpegErrorText(fileName, AVERROR(ENOMEM)));
        return false;
    }
    formatContext->interrupt_callback.callback = &TPlayback::InterruptCallback;
    formatContext->interrupt_callback.opaque = this;
    Dictionary options;
    SetLocalProtocolWhitelist(options.Out());
    // Only when both sizes are positive: 640 and 480 give the option "640x480"; either at 0 leaves
    // the option out.
    if (owner.frameWidth_ > 0 && owner.frameHeight_ > 0) {  // for raw inputs
        options.Set(
            "video_size",
            (std::to_string(owner.frameWidth_) + "x" + std::to_string(owner.frameHeight_)).c_str());
    }
    int ret = ff::avformat_open_input(&formatContext, ToFFmpegFileName(fileName).c_str(), nullptr,
                                      options.Out());
    if (ret < 0) {  // the context was freed by the failed open
        formatContext = nullptr;
        owner.SetLastError(FFmpegErrorText(fileName, ret));
        return false;
    }
    // A failure here leaves formatContext open; ReadThreadEnd closes it.
    if (FindStreamInfoLocked(formatContext) < 0) {
        owner.SetLastError(Printf("%s: could not find codec parameters", fileName));
        return false;
    }
    // Resets the end-of-input mark the stream probing may have left, so the first reads are not
    // taken as the end.
    if (formatContext->pb != nullptr) formatContext->pb->eof_reached = 0;

    const char* demuxer = formatContext->iformat->name;
    image2 = std::strcmp(demuxer, "image2") == 0;
    capture = std::strcmp(demuxer, "video4linux2,v4l2") == 0 || std::strcmp(demuxer, "vfwcap") == 0;
    // Unknown values become 0 for the start time and -1 for the duration, the value SeekTarget
    // treats as no known duration.
    startTime = formatContext->start_time != AV_NOPTS_VALUE ? formatContext->start_time : 0;
    duration = formatContext->duration != AV_NOPTS_VALUE ? formatContext->duration : -1;

    // Every stream is discarded first; StreamComponentOpen re-enables only the streams it opens,
    // so packets of other streams are not demuxed.
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        formatContext->streams[i]->discard = AVDISCARD_ALL;
    }
    auto best = [&](AVMediaType type, bool wanted) {
        return wanted ? ff::av_find_best_stream(formatContext, type, -1, -1, nullptr, 0) : -1;
    };
    const int audio = best(AVMEDIA_TYPE_AUDIO, !owner.disableAudio_);
    const int video = best(AVMEDIA_TYPE_VIDEO, !owner.disableVideo_);
    // Subtitles follow the video switch: with video disabled no subtitle stream is chosen.
    const int subtitle = best(AVMEDIA_TYPE_SUBTITLE, !owner.disableVideo_);
    if (audio >= 0) StreamComponentOpen(audio);
    if (video >= 0) StreamComponentOpen(video);
    if (subtitle >= 0) StreamComponentOpen(subtitle);
    // A subtitle stream alone does not make a file playable.
    if (!HasAudio() && !HasVideo()) {
        owner.SetLastError(Printf("%s: could not open codecs, no stream to play.", fileName));
        return false;
    }
    return true;
}

// Failure is published as -1 before the cleanup and as -2 after it; a successful open keeps
// openStatus at 1 throughout.
void TPlayback::ReadThreadEnd() {
    if (openStatus.load() != 1) {
        openStatus = -1;
        WakeWaits();
    }
    if (HasAudio()) StreamComponentClose(audioStreamIndex);
    if (HasVideo()) StreamComponentClose(videoStreamIndex);
    if (HasSubtitles()) StreamComponentClose(subtitleStreamIndex);
    CloseInputLocked(&formatContext);
    if (openStatus.load() == -1) {
        openStatus = -2;
        WakeWaits();
    }
}

// Full when all queues together exceed MaxQueueBytes; otherwise full unless at least one open
// stream wants more: audio at or below MinAudioQueueBytes, or video or subtitles at or below
// MinPackets packets. A stream that is not open never wants more.
bool TPlayback::QueuesFull() const {
    const int audioSize = audioQueue_ ? audioQueue_->Size() : 0;
    const int videoSize = videoQueue_ ? videoQueue_->Size() : 0;
    const int subtitleSize = subtitleQueue_ ? subtitleQueue_->Size() : 0;
    if (audioSize + videoSize + subtitleSize > MaxQueueBytes) return true;
    const bool wantAudio = HasAudio() && audioSize <= MinAudioQueueBytes;
    const bool wantVideo = HasVideo() && videoQueue_->Count() <= MinPackets;
    const bool wantSubtitles = HasSubtitles() && subtitleQueue_->Count() <= MinPackets;
    return !(wantAudio || wantVideo || wantSubtitles);
}

// A positive range bounds the seek from below, a negative one from above: target 10000000 with
// range 5000000 allows 5000002 up to any value; range -5000000 allows any value up to 14999998;
// range 0 leaves both sides open. Failing that, av_seek_frame is tried with the given direction
// and then with the backward flag flipped.
void TPlayback::HandleSeekRequest(bool& endMark) {
    const std::int64_t target = seekPosition_;
    const std::int64_t range = seekRange_;
    const int flags = seekFlags_;
    const std::int64_t minimum = range > 0 ? target - range + 2 : INT64_MIN;
    const std::int64_t maximum = range < 0 ? target - range - 2 : INT64_MAX;
    int ret = ff::avformat_seek_file(formatContext, -1, minimum, target, maximum, flags);
    if (ret < 0) ret = ff::av_seek_frame(formatContext, -1, target, flags);
    if (ret < 0) ret = ff::av_seek_frame(formatContext, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    // A failed seek is reported but not stored as LastError; pictureAfterSeek_ is set so a waiting
    // StreamSeek is not held until its time limit.
    if (ret < 0) {
        owner.ReportError(Printf("%s: error while seeking", fileName), false);
        {
            std::lock_guard lock(seekMutex_);
            dropUntilFlush_ = true;  // the next picture ends it
        }
        if (HasVideo()) owner.pictureAfterSeek_.Set();
    } else {
        // Before the flush packet is queued: an idle video thread may take it at
        // once, and must then find drop mode on and flush-seen off.
        BeginSeekFlush();
        // Each queue loses its pending packets and gets the flush marker, so its decoder sees
        // where the packets of the new position start.
        for (TPacketQueue* queue : {audioQueue_.get(), videoQueue_.get(), subtitleQueue_.get()}) {
            if (queue == nullptr) continue;
            queue->Flush();
            queue->PutFlush();
        }
    }
    // A seek clears the end of input, so reading and the end report start over from the new
    // position.
    endOfFile = false;
    drained = false;
    seekRequest_ = false;
    owner.seekDone_.Set();
    // With video, seeking_ is left set here.
    if (!HasVideo()) {
        owner.seeking_ = false;
        owner.RearmEndReport(*this);  // without pictures, the seek starts a new end
    }
    endMark = false;
}

// Each seek gets a new serial under seekMutex_, so a picture tagged with an older serial cannot
// release the wait for this one.
void TPlayback::BeginSeekFlush() {
    std::lock_guard lock(seekMutex_);
    ++seekSerial_;
    flushSeen_ = false;
    dropUntilFlush_ = true;
    if (HasVideo()) owner.pictureAfterSeek_.Reset();
}

// Drop mode ends only once the flush marker has been seen, that is, once pictures come from
// packets read after the seek.
void TPlayback::EndDropOnFlush() {
    std::lock_guard lock(seekMutex_);
    if (dropUntilFlush_ && flushSeen_) {
        dropUntilFlush_ = false;
        seekWhilePaused_ = false;
    }
}

// A picture decoded before the flush is tagged -1.
int TPlayback::PictureSerial() {
    std::lock_guard lock(seekMutex_);
    return flushSeen_ ? seekSerial_ : -1;
}

// Only a picture carrying the latest seek's serial sets pictureAfterSeek_; one from an older seek
// leaves StreamSeek waiting.
void TPlayback::PictureAfterSeekShown(int serial) {
    std::lock_guard lock(seekMutex_);
    if (serial == seekSerial_) owner.pictureAfterSeek_.Set();
}

// Pause changes are passed to the demuxer once per change, tracked by lastPaused_, not on every
// pass.
void TPlayback::ReadLoop() {
    bool endMark = false;  // the input has ended (or failed) since the last seek
    int readErrors = 0;
    PacketPtr packet(ff::av_packet_alloc());
    if (!packet) return;
    while (!abortRequest) {
        const bool nowPaused = paused;
        if (nowPaused != lastPaused_) {
            lastPaused_ = nowPaused;
            if (nowPaused) {
                readPauseResult_ = ff::av_read_pause(formatContext);
            } else {
                ff::av_read_play(formatContext);
            }
        }
        // The seek is handled before the fullness check, so a seek still goes through while the
        // queues are full; flushing them makes room.
        if (seekRequest_) HandleSeekRequest(endMark);
        if (QueuesFull()) {
            PaceUnlessAborted(std::chrono::milliseconds(10));
            continue;
        }
        // After the end, the loop keeps feeding empty video packets every 10 ms and marks the
        // playback drained once the queues hold no bytes.
        if (endMark) {
            if (HasVideo()) {  // an empty packet makes the video decoder give out what it holds
                PacketPtr empty(ff::av_packet_alloc());
                if (empty) {
                    empty->stream_index = videoStreamIndex;
                    videoQueue_->Put(empty.get());
                }
            }
            PaceUnlessAborted(std::chrono::milliseconds(10));
            const int total = (audioQueue_ ? audioQueue_->Size() : 0) +
                              (videoQueue_ ? videoQueue_->Size() : 0) +
                              (subtitleQueue_ ? subtitleQueue_->Size() : 0);
            if (total == 0) drained = true;
            continue;
        }
        reading = true;
        const int ret = ff::av_read_frame(formatContext, packet.get());
        reading = false;
        // An abort during the read ends the loop instead of being handled as a read error.
        if (abortRequest) break;
        if (ret == AVERROR(EAGAIN)) {
            PaceUnlessAborted(std::chrono::milliseconds(10));
            continue;
        }
        // endOfFile is logged or reported once per end and cleared by a seek; image2 inputs set
        // neither. EOF or an I/O error ends the input at once; other errors end it after ten
        // failures in a row, about one second of retries.
        if (ret < 0) {
            if (!image2 && !endOfFile) {
                endOfFile = true;
                if (ret == AVERROR_EOF) {
                    Logger().LogFmt(&owner, llInfo, "reach end of file: %s", fileName.c_str());
                } else {
                    const int n = std::snprintf(nullptr, 0, "error #%d while reading file: %s", ret,
                                                fileName.c_str());
                    std::string text(static_cast<size_t>(n), '\0');
                    std::snprintf(text.data(), text.size() + 1, "error #%d while reading file: %s",
                                  ret, fileName.c_str());
                    owner.ReportError(text, false);
                }
            }
            // A read error that persists ends the input as its end would, so
            // the queued packets are played and the end is reported; a seek
            // tries again.
            const bool ioError = formatContext->pb != nullptr && formatContext->pb->error != 0;
            if (ret == AVERROR_EOF || ioError || ++readErrors >= kReadErrorRetries) {
                endMark = true;
                readErrors = 0;
            } else {
                PaceUnlessAborted(std::chrono::milliseconds(100));  // the retry's back-off
            }
            continue;
        }
        readErrors = 0;
        // Packets of streams not opened are dropped; the packet is reused for the next read, so
        // its reference is released on every pass.
        if (packet->stream_index == audioStreamIndex) {
            audioQueue_->Put(packet.get());
        } else if (packet->stream_index == videoStreamIndex) {
            videoQueue_->Put(packet.get());
        } else if (packet->stream_index == subtitleStreamIndex) {
            subtitleQueue_->Put(packet.get());
        }
        ff::av_packet_unref(packet.get());
    }
}

// The callers ignore the result and check HasAudio and HasVideo instead. A missing decoder still
// gets a context, and is refused at the open below.
int TPlayback::StreamComponentOpen(int streamIndex) {
    if (streamIndex < 0 || streamIndex >= static_cast<int>(formatContext->nb_streams)) return -1;
    AVStream* stream = formatContext->streams[streamIndex];
    const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContextPtr context(ff::avcodec_alloc_context3(codec));
    if (!context || ff::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        owner.ReportError("avcodec_open() failed.", false);
        return -1;
    }
    // The packets' time base tells the decoder how to read their timestamps.
    context->pkt_timebase = stream->time_base;
    context->workaround_bugs = 1;
    context->lowres = 0;
    context->idct_algo = 0;
    context->skip_frame = AVDISCARD_DEFAULT;
    context->skip_idct = AVDISCARD_DEFAULT;
    context->skip_loop_filter = AVDISCARD_DEFAULT;
    context->error_concealment = 3;
    {
        std::lock_guard lock(CodecLock());
        // Decoders are opened and freed under CodecLock, here and in StreamComponentClose.
        if (codec == nullptr || ff::avcodec_open2(context.get(), codec, nullptr) < 0) {
            context.reset();
            owner.ReportError("avcodec_open() failed.", false);
            return -1;
        }
    }
    const AVMediaType type = context->codec_type;
    // The sound device is opened before the stream is enabled; when that fails the context is
    // freed under CodecLock and the stream stays discarded.
    if (type == AVMEDIA_TYPE_AUDIO && !OpenAudioDevice(context.get())) {
        std::lock_guard lock(CodecLock());
        context.reset();
        return -1;
    }
    stream->discard = AVDISCARD_DEFAULT;
    try {
        switch (type) {
            case AVMEDIA_TYPE_VIDEO:
                videoStream_ = stream;
                videoCodec_ = std::move(context);
                videoQueue_ = std::make_unique<TPacketQueue>(owner.flushPacket_.get());
                // The stream index is stored before the thread starts, so StreamComponentClose can
                // find and undo the stream if the thread cannot be created.
                videoStreamIndex = streamIndex;
                videoThread_ = std::thread(&TPlayback::VideoThread, this);
                break;
            case AVMEDIA_TYPE_AUDIO:
                audioStream_ = stream;
                audioCodec_ = std::move(context);
                // The stream start time in microseconds: 90000 in a 1/90000 time base gives
                // 1000000; unknown gives -1.
                audioStartTime_ = stream->start_time != AV_NOPTS_VALUE
                                      ? ff::av_rescale_q(stream->start_time, stream->time_base,
                                                         AVRational{1, 1000000})
                                      : -1;
                audioBufferSize_ = 0;
                audioBufferIndex_ = 0;
                audioQueue_ = std::make_unique<TPacketQueue>(owner.flushPacket_.get());
                audioStreamIndex = streamIndex;
                // The sound callback is started only after the audio queue and index are in place.
                sdl::SDL_PauseAudioDevice(audioDevice_, 0);
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                subtitleStream_ = stream;
                subtitleCodec_ = std::move(context);
                subtitleQueue_ = std::make_unique<TPacketQueue>(owner.flushPacket_.get());
                subtitleStreamIndex = streamIndex;
                subtitleThread_ = std::thread(&TPlayback::SubtitleThread, this);
                break;
            default:
                break;
        }
    } catch (const std::system_error&) {
        owner.ReportError("SDL_CreateThread() failed.", false);
        StreamComponentClose(streamIndex);
        return -1;
    }
    return 0;
}

// Mono stays mono, every other layout asks for two channels; a 6-channel stream is played as
// stereo. A sample rate of 0 or less fails without opening a device. 1024 samples per callback is
// about 21 ms at 48000 Hz.
bool TPlayback::OpenAudioDevice(AVCodecContext* codec) {
    SDL_AudioSpec wanted{}, obtained{};
    wanted.freq = codec->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(codec->ch_layout.nb_channels == 1 ? 1 : 2);
    wanted.silence = 0;
    wanted.samples = 1024;
    wanted.callback = &TPlayback::AudioCallbackEntry;
    wanted.userdata = this;
    // SDL converts to whatever the device takes, so the format is the one we ask for.
    audioDevice_ =
        wanted.freq > 0 ? sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0) : 0;
    if (audioDevice_ == 0) {
        owner.ReportError(std::string("SDL_OpenAudio() failed: ") + sdl::SDL_GetError(), false);
        return false;
    }
    // With allowed changes 0 the device runs at the requested format, so the wanted values are
    // stored, not the obtained ones.
    audioRate_ = wanted.freq;
    audioChannels_ = wanted.channels;
    return true;
}

// Each stream's thread is woken and joined before its decoder and queue are freed; an index that
// belongs to no open stream changes nothing.
void TPlayback::StreamComponentClose(int streamIndex) {
    if (streamIndex < 0 || formatContext == nullptr ||
        streamIndex >= static_cast<int>(formatContext->nb_streams)) {
        return;
    }
    if (streamIndex == videoStreamIndex) {
        videoQueue_->Abort();
        WakeThreads();  // a paused video thread
        {
            std::lock_guard lock(pictureMutex_);
            pictureChanged_.notify_all();
        }
        if (videoThread_.joinable()) videoThread_.join();
    } else if (streamIndex == audioStreamIndex) {
        audioQueue_->Abort();
        if (audioDevice_ != 0) sdl::SDL_CloseAudioDevice(audioDevice_);  // waits for the callback
        audioDevice_ = 0;
        audioConverter_.reset();
    } else if (streamIndex == subtitleStreamIndex) {
        subtitleQueue_->Abort();
        WakeThreads();  // a paused subtitle thread
        {
            std::lock_guard lock(subpictureMutex_);
            subtitleStreamChanged_ = true;
            subpictureChanged_.notify_all();
        }
        if (subtitleThread_.joinable()) subtitleThread_.join();
    } else {
        return;
    }
    formatContext->streams[streamIndex]->discard = AVDISCARD_ALL;
    std::lock_guard lock(CodecLock());
    if (streamIndex == videoStreamIndex) {
        videoStreamIndex = -1;
        videoCodec_.reset();
        videoStream_ = nullptr;
        videoQueue_.reset();
    } else if (streamIndex == audioStreamIndex) {
        audioStreamIndex = -1;
        audioCodec_.reset();
        audioStream_ = nullptr;
        audioStartTime_ = -1;
        audioQueue_.reset();
    } else {
        subtitleStreamIndex = -1;
        subtitleCodec_.reset();
        subtitleStream_ = nullptr;
        subtitleQueue_.reset();
    }
}

// A request made while another is pending is ignored. seekDone_ is reset before seekRequest_ is
// set, so the read thread's Set cannot come first and be lost.
void TPlayback::StreamSeek(std::int64_t position, std::int64_t range, int flags, bool wait) {
    if (seekRequest_) return;  // one seek at a time
    owner.seeking_ = true;
    seekWhilePaused_ = paused.load();
    seekRange_ = range;
    seekPosition_ = position;
    seekFlags_ = flags & 0x0F;
    owner.seekDone_.Reset();
    seekRequest_ = true;
    WakeThreads();  // paused decoding threads take the pictures of the seek
    if (!wait) return;
    // Both waits share one five-second limit: if the first takes 3 s, the second gets at most 2 s;
    // left() never goes below zero.
    const auto deadline = std::chrono::steady_clock::now() + kSeekWaitLimit;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero()));
    };
    // A false result from this wait ends the call without waiting for the picture.
    if (!WaitServingMainThread([&] { return owner.seekDone_.IsSet() || abortRequest; }, left())) {
        return;
    }
    // The picture at the new position is on screen, or the video decoder has
    // given out everything without one.
    if (HasVideo()) {
        WaitServingMainThread([&] { return owner.pictureAfterSeek_.IsSet() || abortRequest; },
                              left());
    }
}

// refreshPending keeps at most one refresh event queued; a new one is posted only once the flag is
// clear again.
void TPlayback::RefreshThread() {
    // Pacing, not a wait: the display is refreshed 50 or 200 times a second.
    while (!abortRequest) {
        if (!refreshPending.exchange(true)) owner.PostPlayEvent(peRefresh);
        PaceUnlessAborted(std::chrono::milliseconds(HasAudio() && audioDisplayMode != 0 ? 20 : 5));
    }
}

}  // namespace zorvex
