// Decoder setup: the decoders of the streams that feed an encoder, opened and
// closed under CodecLock, and the input streams' first timestamps.
#include <cmath>
#include <mutex>

#include "media/engine/transcoder.h"
#include "media/loader.h"
#include "media/log.h"
#include "media/text.h"
#include "media/util.h"

namespace zorvex {

using text::Fmt;

// Only sources that feed an encoder are decoded; copied streams never open a
// decoder.
void Transcoder::OpenDecoders() {
    for (InputStreamState& ist : ist_) {
        if (ist.DecodingNeeded) OpenDecoder(ist);
    }
}

const AVCodec* Transcoder::DecoderFor(const InputStreamState& ist) const {
    const size_t index = static_cast<size_t>(&ist - ist_.data());
    const AVCodec* decoder = index < e_.InputCodecs.size() ? e_.InputCodecs[index] : nullptr;
    return decoder != nullptr ? decoder : ff::avcodec_find_decoder(ist.Stream->codecpar->codec_id);
}

void Transcoder::FailNoDecoder(const InputStreamState& ist) {
    FailAfterReport(Fmt("No decoder for stream #%d of %s", ist.StreamIndex,
                        e_.InputFiles[static_cast<size_t>(ist.FileIndex)].FileName.c_str()));
}

void Transcoder::OpenDecoder(InputStreamState& ist) {
    if (ist.DecoderOpen) return;
    const AVCodecParameters* par = ist.Stream->codecpar;
    const AVCodec* decoder = DecoderFor(ist);
    if (decoder == nullptr) FailNoDecoder(ist);
    ist.Decoder.reset(ff::avcodec_alloc_context3(decoder));
    if (!ist.Decoder || ff::avcodec_parameters_to_context(ist.Decoder.get(), par) < 0) {
        throw FFmpegException("av_mallocz fail");
    }
    AVCodecContext* d = ist.Decoder.get();
    d->pkt_timebase = ist.Stream->time_base;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        d->framerate = ist.Stream->avg_frame_rate.num != 0 ? ist.Stream->avg_frame_rate
                                                           : ist.Stream->r_frame_rate;
    }
    // Frame threads leave the decoded pictures as they are with one thread.
    d->thread_count = codecThreads_;
    e_.ApplyDecoderOptions(d);
    int ret;
    FFmpegErrorCapture reason;
    {
        std::lock_guard lock(CodecLock());
        ret = ff::avcodec_open2(d, decoder, nullptr);
    }
    if (ret < 0) {
        ist.Decoder.reset();
        Logger().Log(&e_, llError, FFmpegErrorText(decoder->name, ret));
        FailAfterReport(
            reason.Append(Fmt("Error while opening decoder for input stream #%d.%d (%s)",
                              ist.FileIndex, ist.StreamIndex, TypeName(par->codec_type))));
    }
    ist.DecoderOpen = true;
}

// Every input stream starts at zero less the delay of its reordered frames, so
// that the first picture gets the time at which it is shown.
void Transcoder::InitInputTimestamps() {
    for (InputStreamState& ist : ist_) {
        const AVRational rate = ist.Stream->avg_frame_rate;
        ist.CurrentTs = 0;
        if (rate.num != 0 && rate.den != 0) {
            ist.CurrentTs = -std::llround(static_cast<double>(ist.Stream->codecpar->video_delay) *
                                          1000000.0 * rate.den / rate.num);
        }
        ist.NextTs = NoPtsValue;
        ist.AtStart = true;
    }
}

void Transcoder::CloseDecoders() {
    for (InputStreamState& ist : ist_) {
        if (!ist.Decoder) continue;
        std::lock_guard lock(CodecLock());
        ist.Decoder.reset();
        ist.DecoderOpen = false;
    }
}

}  // namespace zorvex
