// One run of a task from start to end: the work objects, the handlers of the
// hooks and the preview, then setup, the loop and the end of the run in order.
#include "media/engine/transcoder.h"

#include <algorithm>
#include <cstdint>

namespace zorvex {

Transcoder::Transcoder(TCustomFFmpeg& engine)
    : e_(engine), s_(engine.Settings), codecThreads_(engine.CodecThreads()) {}

Transcoder::~Transcoder() {
    CloseEncoders();
    CloseDecoders();
}

const char* Transcoder::TypeName(AVMediaType type) const {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO:
            return "Video";
        case AVMEDIA_TYPE_AUDIO:
            return "Audio";
        case AVMEDIA_TYPE_DATA:
            return "Data";
        case AVMEDIA_TYPE_SUBTITLE:
            return "Subtitle";
        case AVMEDIA_TYPE_ATTACHMENT:
            return "Attachment";
        default:
            return "Unknown";
    }
}

void Transcoder::RunTranscode() {
    decoded_.reset(ff::av_frame_alloc());
    filtered_.reset(ff::av_frame_alloc());
    audioFrame_.reset(ff::av_frame_alloc());
    encoded_.reset(ff::av_packet_alloc());
    if (!decoded_ || !filtered_ || !audioFrame_ || !encoded_)
        throw FFmpegException("av_mallocz fail");

    // The component's handlers reach the hooks and the preview of this run.
    TCustomFFmpeg* engine = &e_;
    if (e_.HookCallback) {
        e_.Hooks.SetCustomHook(
            [engine](TBitmap& bitmap, int frameNumber, std::int64_t pts, bool& update, bool& stop) {
                engine->HookCallback(engine, bitmap, frameNumber, pts, update, stop);
            });
    }
    if (e_.PreviewCallback) {
        e_.Preview.SetBitmapHandler(
            [engine](const TBitmap& bitmap, int frameNumber, std::int64_t pts) {
                engine->PreviewCallback(engine, bitmap, frameNumber, pts);
            });
    } else {
        e_.Preview.SetBitmapHandler(nullptr);
    }

    // An output that starts later than its input ends sooner too.
    if (s_.RecordingTime == UnlimitedTime && s_.StartTime > 0 && s_.ExpectedDuration > 0) {
        s_.ExpectedDuration = std::max<std::int64_t>(s_.ExpectedDuration - s_.StartTime, 0);
    }

    BuildTables();
    MapStreams();
    SetupStreams();
    OpenEncoders();
    OpenDecoders();
    InitInputTimestamps();
    CopyMetadata();
    CopyChapters();
    if (!WriteHeaders()) return;  // stopped while waiting for a pipe's reader
    WriteMappingReport();
    MainLoop();
    EndOfRun();
}

}  // namespace zorvex
