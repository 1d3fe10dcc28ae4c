// The engine object's life: creation, reset and release of everything a run
// holds, and the per-input lookups the later stages share.
#include "media/engine/engine.h"

#include <mutex>

#include "media/cpu_cores.h"
#include "media/engine/transcoder.h"
#include "media/ffapi.h"
#include "media/loader.h"
#include "media/text.h"

namespace zorvex {

using text::Fmt;

// Ignores a null context. Closes the byte stream only when one is attached and the muxer is not an
// AVFMT_NOFILE format, then frees the context itself.
void OutputContextDeleter::operator()(AVFormatContext* context) const {
    if (context == nullptr) return;
    if (context->pb != nullptr && context->oformat != nullptr &&
        (context->oformat->flags & AVFMT_NOFILE) == 0) {
        ff::avio_closep(&context->pb);
    }
    ff::avformat_free_context(context);
}

// Throws for any count outside MinMaxFiles..MaxMaxFiles, e.g. 0 or 513. Each file row of
// InputTsScale starts zeroed, so every stream reads as unscaled until "itsscale" sets it.
TCustomFFmpeg::TCustomFFmpeg(int maxFiles) : maxFiles_(maxFiles) {
    if (maxFiles < MinMaxFiles || maxFiles > MaxMaxFiles) {
        throw Exception(Fmt("MaxFiles must be between %d and %d", MinMaxFiles, MaxMaxFiles));
    }
    InputTsScale.assign(static_cast<size_t>(maxFiles_), {});
    control_ = std::make_shared<RunControl>();
}

TCustomFFmpeg::~TCustomFFmpeg() {
    // The worker and termination threads are ended before anything is released, so no thread is
    // still using what ReleaseAll frees.
    EndThreads();
    ReleaseAll();
}

bool TCustomFFmpeg::LibrariesLoaded() const {
    return Loader().LibrarySetLoaded(ConverterLibrarySet);
}

void TCustomFFmpeg::RequireLibraries() const {
    if (!LibrariesLoaded()) throw Exception("The converter libraries are not loaded.");
}

// Steps run in order: threads ended, resources released, settings defaulted, then fresh generic
// contexts allocated. The last step can throw FFmpegException.
void TCustomFFmpeg::Reset() {
    if (!LibrariesLoaded()) return;
    EndThreads();
    ReleaseAll();
    Settings = TEngineSettings{};
    JoinMode = false;
    Running = false;
    ClearRunOutcome();
    AutoThreadCount = 0;
    // Rows are zeroed again so that scales set for the previous task do not carry over.
    InputTsScale.assign(static_cast<size_t>(maxFiles_), {});
    SetOptionNames.clear();
    PrivateOptions.clear();
    substitutionLogged_ = false;
    optionWarnings_.clear();
    EnsureGenericContexts();
}

void TCustomFFmpeg::ClearRunOutcome() {
    StopRequested = false;
    Finished = false;
    Terminated = false;
    Failed = false;
    FailureMessage.clear();
    KeptPartialFiles.clear();
    IncompleteSource.clear();
    MovedOutputFiles.clear();
}

int TCustomFFmpeg::CodecThreads() const {
    if (Settings.ThreadCount > 0) return Settings.ThreadCount;
    // For example, ThreadCount 4 gives 4. ThreadCount 0 with AutoThreadCount 3 gives 3. Both at 0
    // falls back to AutoCodecThreads(1).
    return AutoThreadCount > 0 ? AutoThreadCount : AutoCodecThreads(1);
}

void TCustomFFmpeg::ReleaseAll() {
    // FFmpeg objects can only be freed through the loaded libraries.
    if (!LibrariesLoaded()) return;
    run_.reset();
    ReleaseGenericContexts();
    // Runs while OutputFiles still holds its entries.
    DiscardTemporaryOutputs();
    OutputFiles.clear();  // join entries share one file, released once
    InputFiles.clear();
    InputCodecs.clear();
    // Only settings holding matrices, names, filter chains or the override text are cleared here;
    // Reset replaces the rest of Settings whole.
    TEngineSettings& s = Settings;
    s.IntraMatrix.reset();
    s.InterMatrix.reset();
    s.VstatsFilename.clear();
    s.VideoCodecName.clear();
    s.AudioCodecName.clear();
    s.SubtitleCodecName.clear();
    s.VideoStandard.clear();
    s.RcOverride.reset();
    s.VideoLanguage.clear();
    s.AudioLanguage.clear();
    s.SubtitleLanguage.clear();
    s.SubtitleCodecTag = 0;
    s.VideoBsf.clear();
    s.AudioBsf.clear();
    s.SubtitleBsf.clear();
    Hooks.Release();
    Preview.Reset();
}

void TCustomFFmpeg::EnsureGenericContexts() {
    // A set entry 0 means all contexts exist, because a partial allocation is freed below.
    // Repeated calls therefore do nothing.
    if (CodecOptions[0] || !LibrariesLoaded()) return;
    // k walks the five media types in TStreamKind order, so entry k gets codec_type k.
    for (int k = 0; k < 5; ++k) {
        CodecOptions[k].reset(ff::avcodec_alloc_context3(nullptr));
        if (CodecOptions[k]) CodecOptions[k]->codec_type = static_cast<AVMediaType>(k);
    }
    FormatOptions = ff::avformat_alloc_context();
    // A 16x16 scaler with pixel format 0 on both sides, built with the current SwsFlags, only
    // holds scaler options.
    ScalerOptions = ff::sws_getContext(16, 16, static_cast<AVPixelFormat>(0), 16, 16,
                                       static_cast<AVPixelFormat>(0), Settings.SwsFlags, nullptr,
                                       nullptr, nullptr);
    bool complete = FormatOptions != nullptr && ScalerOptions != nullptr;
    for (auto& c : CodecOptions) complete = complete && c != nullptr;
    // If any context is missing, all are freed before throwing, so no partial set is left behind.
    if (!complete) {
        ReleaseGenericContexts();
        throw FFmpegException("avcodec_alloc_context failed");
    }
}

void TCustomFFmpeg::ReleaseGenericContexts() {
    for (auto& c : CodecOptions) c.reset();
    if (FormatOptions != nullptr) ff::avformat_free_context(FormatOptions);
    // Pointers are nulled after freeing, so a later call frees nothing twice.
    FormatOptions = nullptr;
    if (ScalerOptions != nullptr) ff::sws_freeContext(ScalerOptions);
    ScalerOptions = nullptr;
}

AVFormatContext* TCustomFFmpeg::InputFormatContext(int index) const {
    // An out-of-range index gives nullptr instead of throwing.
    if (index < 0 || index >= InputFileCount()) return nullptr;
    return InputFiles[static_cast<size_t>(index)].Context.get();
}

double TCustomFFmpeg::InputTsScaleOf(int file, int stream) const {
    // The file index is checked against the table rows (MaxFiles), not InputFileCount, because
    // scales are set before the file is added. For example, stream 25 gives 0.0.
    if (file < 0 || file >= static_cast<int>(InputTsScale.size()) || stream < 0 ||
        stream >= MaxStreams) {
        return 0.0;
    }
    return InputTsScale[static_cast<size_t>(file)][static_cast<size_t>(stream)];
}

}  // namespace zorvex
