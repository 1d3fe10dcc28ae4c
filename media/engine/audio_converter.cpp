/*
 * Turns decoded audio frames into frames the encoder takes. A resampler converts format, rate and
 * layout, Store applies the volume as the converted samples enter a FIFO, and Pull cuts that FIFO
 * into encoder frames stamped from the running counter nextSample_. Push must come after Open, and
 * Push fails after Flush. Timing corrections in Push either move nextSample_ or add, drop or
 * stretch samples in the resampler, depending on the sync method. Close drops the resampler and
 * FIFO and resets the input format and clock state so that Open can start again.
 */
#include "media/engine/audio_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "media/log.h"

namespace zorvex {
namespace {

// Samples are scaled in blocks of a fixed length, which the compiler turns into
// vector code even where it vectorises only loops of a known trip count.
constexpr size_t kBlock = 64;

// Applies op in place to count samples: whole blocks of kBlock first, then the remainder one at a
// time; 150 samples are two blocks of 64 and then 22 single samples.
template <typename Sample, typename Op>
void ForEachSample(Sample* p, size_t count, Op op) {
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        for (size_t j = 0; j < kBlock; ++j) p[i + j] = op(p[i + j]);
    }
    for (; i < count; ++i) p[i] = op(p[i]);
}

// Multiplies in the wider type Wide, then clips to the sample type's range: an int16 sample of
// 30000 at volume 512 gives (30000 × 512 + 128) >> 8 = 60000, clipped to 32767.
template <typename Sample, typename Wide>
void ScaleIntegers(Sample* p, size_t count, int volume) {
    constexpr Wide lo = std::numeric_limits<Sample>::min();
    constexpr Wide hi = std::numeric_limits<Sample>::max();
    const Wide v = volume;
    ForEachSample(p, count, [v](Sample s) {
        const Wide scaled = (static_cast<Wide>(s) * v + 128) >> 8;  // floor
        return static_cast<Sample>(scaled < lo ? lo : (scaled > hi ? hi : scaled));
    });
}

// The factor is volume / 256 in the sample's own type, so volume 384 gives 1.5, and a sample of
// 0.8 becomes 1.2, which is clipped to 1.
template <typename Sample>
void ScaleFloats(Sample* p, size_t count, int volume) {
    const Sample factor = static_cast<Sample>(volume) / 256;
    ForEachSample(p, count, [factor](Sample s) {
        const Sample scaled = s * factor;
        return scaled < -1 ? Sample(-1) : (scaled > 1 ? Sample(1) : scaled);
    });
}

// Unsigned 8-bit samples are centred on 128: each is shifted to -128..127, scaled, clipped and
// shifted back; at volume 512, 200 becomes (72 × 512 + 128) >> 8 = 144, clipped to 127 and stored
// as 255.
void ScaleUnsigned8(std::uint8_t* p, size_t count, int volume) {
    ForEachSample(p, count, [volume](std::uint8_t s) {
        const int scaled = ((static_cast<int>(s) - 128) * volume + 128) >> 8;
        return static_cast<std::uint8_t>((scaled < -128 ? -128 : (scaled > 127 ? 127 : scaled)) +
                                         128);
    });
}

}  // namespace

// An unspecified channel order, or a failed copy, leaves the default layout of the same channel
// count instead.
ChannelLayout::ChannelLayout(const AVChannelLayout& layout) {
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        ff::av_channel_layout_copy(&layout_, &layout) < 0) {
        ff::av_channel_layout_default(&layout_, layout.nb_channels);
    }
}

ChannelLayout ChannelLayout::WithChannels(int channels) {
    ChannelLayout l;
    ff::av_channel_layout_default(&l.layout_, channels);
    return l;
}

// Only custom layouts own memory (their channel map); the others copy as plain
// values, so layouts can be made and dropped before the libraries are loaded.
ChannelLayout::ChannelLayout(const ChannelLayout& other) {
    *this = other;
}

// Custom layouts go through av_channel_layout_copy because their channel map is allocated; any
// other order is a plain struct copy, done after releasing a custom map this object held, so that
// map is not lost.
ChannelLayout& ChannelLayout::operator=(const ChannelLayout& other) {
    if (this == &other) return *this;
    if (other.layout_.order == AV_CHANNEL_ORDER_CUSTOM) {
        ff::av_channel_layout_copy(&layout_, &other.layout_);
    } else {
        if (layout_.order == AV_CHANNEL_ORDER_CUSTOM) ff::av_channel_layout_uninit(&layout_);
        layout_ = other.layout_;
    }
    return *this;
}

// Only a custom layout holds memory to release; every other order needs no library call here.
ChannelLayout::~ChannelLayout() {
    if (layout_.order == AV_CHANNEL_ORDER_CUSTOM) ff::av_channel_layout_uninit(&layout_);
}

// Equality is av_channel_layout_compare returning 0; PrepareResampler relies on it to tell whether
// a frame's layout still matches the resampler's input.
bool ChannelLayout::operator==(const ChannelLayout& other) const {
    return ff::av_channel_layout_compare(&layout_, &other.layout_) == 0;
}

std::string ChannelLayout::Describe() const {
    char text[128] = "";
    ff::av_channel_layout_describe(&layout_, text, sizeof text);
    return text;
}

// A context without a codec counts as having no capabilities, so neither a variable frame size nor
// a short last frame is assumed.
AudioOutputFormat AudioOutputFormat::OfEncoder(const AVCodecContext* encoder) {
    AudioOutputFormat f;
    f.SampleFormat = encoder->sample_fmt;
    f.SampleRate = encoder->sample_rate;
    f.Layout = ChannelLayout(encoder->ch_layout);
    f.FrameSize = encoder->frame_size;
    const int caps = encoder->codec != nullptr ? encoder->codec->capabilities : 0;
    f.VariableFrameSize = (caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    f.SmallLastFrame = (caps & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    f.TimeBase = encoder->time_base;
    return f;
}

// Returns at once for volume 256 and for empty input. Planar formats are walked one plane per
// channel with `samples` values each; packed formats have a single interleaved plane of samples ×
// channels values, so 1024 stereo samples are 2048 values.
void ApplyVolume(std::uint8_t* const* planes, AVSampleFormat format, int samples, int channels,
                 int volume) {
    if (volume == 256 || samples <= 0 || channels <= 0) return;
    const bool planar = ff::av_sample_fmt_is_planar(format) != 0;
    const int planeCount = planar ? channels : 1;
    const size_t count = static_cast<size_t>(samples) * (planar ? 1 : channels);
    const AVSampleFormat packed = ff::av_get_packed_sample_fmt(format);
    for (int i = 0; i < planeCount; ++i) {
        std::uint8_t* p = planes[i];
        // The packed counterpart picks the sample type, so S16 and S16P share one case.
        switch (packed) {
            case AV_SAMPLE_FMT_U8:
                ScaleUnsigned8(p, count, volume);
                break;
            case AV_SAMPLE_FMT_S16:
                ScaleIntegers<std::int16_t, std::int32_t>(reinterpret_cast<std::int16_t*>(p), count,
                                                          volume);
                break;
            case AV_SAMPLE_FMT_S32:
                ScaleIntegers<std::int32_t, std::int64_t>(reinterpret_cast<std::int32_t*>(p), count,
                                                          volume);
                break;
            case AV_SAMPLE_FMT_S64:
                ScaleIntegers<std::int64_t, __int128>(reinterpret_cast<std::int64_t*>(p), count,
                                                      volume);
                break;
            case AV_SAMPLE_FMT_FLT:
                ScaleFloats(reinterpret_cast<float*>(p), count, volume);
                break;
            case AV_SAMPLE_FMT_DBL:
                ScaleFloats(reinterpret_cast<double*>(p), count, volume);
                break;
            // Any other format leaves the samples unscaled.
            default:
                return;
        }
    }
}

// Closing first makes a reopen discard the previous resampler, FIFO and clock. The FIFO starts
// with room for 1024 samples per channel.
bool AudioConverter::Open(const AudioOutputFormat& output,
                          const AudioConversionSettings& settings) {
    Close();
    output_ = output;
    settings_ = settings;
    if (output_.SampleFormat == AV_SAMPLE_FMT_NONE || output_.SampleRate <= 0 ||
        output_.Layout.Channels() <= 0) {
        lastError_ = "Audio encoder format is unknown, stream cannot be encoded";
        return false;
    }
    // A missing time base becomes one tick per sample: at 48000 Hz it is 1/48000, and Pull's
    // timestamps then equal the sample counter.
    if (output_.TimeBase.num <= 0 || output_.TimeBase.den <= 0) {
        output_.TimeBase = AVRational{1, output_.SampleRate};
    }
    fifo_.reset(ff::av_audio_fifo_alloc(output_.SampleFormat, output_.Layout.Channels(), 1024));
    if (!fifo_) {
        lastError_ = "av_fifo_alloc fail";
        return false;
    }
    open_ = true;
    return true;
}

// output_, settings_, the position limit, the logged-jump flag, the output buffer and LastError
// stay as they are; only the resampler, FIFO, input format and clock state are reset.
void AudioConverter::Close() {
    open_ = false;
    resampler_.reset();
    fifo_.reset();
    inputFormat_ = AV_SAMPLE_FMT_NONE;
    inputRate_ = 0;
    inputLayout_ = ChannelLayout();
    nextSample_ = 0;
    anchored_ = false;
    atStart_ = true;
    flushed_ = false;
}

int AudioConverter::BufferedSamples() const {
    return fifo_ ? ff::av_audio_fifo_size(fifo_.get()) : 0;
}

// Grows only: a request no larger than the current capacity keeps the buffer. Otherwise the old
// buffer is released, then one block is allocated whose start is plane 0 and which outputBuffer_
// owns; on failure the capacity stays 0, so the next call tries again.
bool AudioConverter::ReserveOutput(int samples) {
    if (samples <= outputCapacity_) return true;
    const int channels = output_.Layout.Channels();
    const int planes = ff::av_sample_fmt_is_planar(output_.SampleFormat) ? channels : 1;
    outputPlanes_.assign(static_cast<size_t>(planes), nullptr);
    outputBuffer_.reset();
    outputCapacity_ = 0;
    if (ff::av_samples_alloc(outputPlanes_.data(), nullptr, channels, samples, output_.SampleFormat,
                             0) < 0) {
        lastError_ = "Out of memory in do_audio_out";
        return false;
    }
    outputBuffer_.reset(outputPlanes_[0]);
    outputCapacity_ = samples;
    return true;
}

// The volume is applied in place before the samples enter the FIFO, so everything Pull reads is
// already scaled; a write shorter than `samples` counts as failure.
bool AudioConverter::Store(int samples) {
    if (samples <= 0) return true;
    ApplyVolume(outputPlanes_.data(), output_.SampleFormat, samples, output_.Layout.Channels(),
                settings_.Volume);
    if (ff::av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(outputPlanes_.data()),
                                samples) < samples) {
        lastError_ = "av_fifo_realloc2() failed";
        return false;
    }
    return true;
}

// Empties the resampler by converting with no input until it yields 0, each round reserving the
// samples it still holds plus 256 and storing what comes out. Without a resampler there is nothing
// to drain.
bool AudioConverter::DrainResampler() {
    if (!resampler_) return true;
    for (;;) {
        const int room = ff::swr_get_out_samples(resampler_.get(), 0) + 256;
        if (!ReserveOutput(room)) return false;
        const int n = ff::swr_convert(resampler_.get(), outputPlanes_.data(), room, nullptr, 0);
        if (n < 0) {
            lastError_ = FFmpegErrorText("swr_convert() failed", n);
            return false;
        }
        if (n == 0) return true;
        if (!Store(n)) return false;
    }
}

// Builds a resampler from the frame's format, rate and layout to the output's. The input values
// are recorded only on success, so after a failure no resampler is left and the next frame tries
// again.
bool AudioConverter::MakeResampler(const AVFrame* frame) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const ChannelLayout layout(frame->ch_layout);
    SwrContext* swr = nullptr;
    // swr_alloc_set_opts2 only copies the layouts, despite its signature.
    int ret = ff::swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout*>(&output_.Layout.get()),
                                      output_.SampleFormat, output_.SampleRate,
                                      const_cast<AVChannelLayout*>(&layout.get()), format,
                                      frame->sample_rate, 0, nullptr);
    // Owned at once, so the context is freed even when a later step fails.
    resampler_.reset(swr);
    // Stretching against the input clock needs the resampler even at equal rates.
    if (ret >= 0 && settings_.SyncMethod > 1) {
        ret = ff::av_opt_set_int(swr, "flags", SWR_FLAG_RESAMPLE, 0);
    }
    if (ret >= 0) ret = ff::swr_init(swr);
    if (ret < 0) {
        resampler_.reset();
        char text[256];
        // A differing rate or layout is reported as a resampling failure; otherwise the message
        // names the two sample formats.
        if (frame->sample_rate != output_.SampleRate || !(layout == output_.Layout)) {
            std::snprintf(text, sizeof text,
                          "Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                          layout.Channels(), frame->sample_rate, output_.Layout.Channels(),
                          output_.SampleRate);
        } else {
            const char* from = ff::av_get_sample_fmt_name(format);
            const char* to = ff::av_get_sample_fmt_name(output_.SampleFormat);
            std::snprintf(text, sizeof text, "Cannot convert %s sample format to %s sample format",
                          from != nullptr ? from : "unknown", to != nullptr ? to : "unknown");
        }
        lastError_ = text;
        return false;
    }
    inputFormat_ = format;
    inputRate_ = frame->sample_rate;
    inputLayout_ = layout;
    return true;
}

// A frame without channels, rate or format is rejected before it reaches the resampler.
bool AudioConverter::PrepareResampler(const AVFrame* frame) {
    if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 ||
        frame->format == AV_SAMPLE_FMT_NONE) {
        lastError_ = "Decoded audio has no sample format, rate or channels";
        return false;
    }
    // Reuses the resampler only while the frame's format, rate and layout all equal those
    // MakeResampler recorded.
    if (resampler_ && frame->format == inputFormat_ && frame->sample_rate == inputRate_ &&
        ChannelLayout(frame->ch_layout) == inputLayout_) {
        return true;
    }
    // The stream changed its format: what the old resampler holds comes first.
    if (!DrainResampler()) return false;
    return MakeResampler(frame);
}

// The room is the resampler's bound for this input, plus 256, plus up to 4096 for the sync method:
// a bound of 1024 with SyncMethod 100 reserves 1380.
bool AudioConverter::Convert(const std::uint8_t** input, int inputSamples) {
    const int bound = ff::swr_get_out_samples(resampler_.get(), inputSamples);
    if (bound < 0) {
        lastError_ = FFmpegErrorText("swr_get_out_samples() failed", bound);
        return false;
    }
    // Room for the compensation's extra samples as well.
    const int room = bound + 256 + std::min(std::abs(settings_.SyncMethod), 4096);
    if (!ReserveOutput(room)) return false;
    const int n =
        ff::swr_convert(resampler_.get(), outputPlanes_.data(), room, input, inputSamples);
    if (n < 0) {
        lastError_ = FFmpegErrorText("swr_convert() failed", n);
        return false;
    }
    return Store(n);
}

// Order of work: reject when closed or flushed, ready the resampler, treat positions past the
// limit as unknown, cut samples before 0, correct the timing, then convert. A null or empty frame
// succeeds without effect, even after Flush.
bool AudioConverter::Push(const AVFrame* frame, std::int64_t syncPosition) {
    if (!open_) {
        lastError_ = "Audio conversion is not open";
        return false;
    }
    if (frame == nullptr || frame->nb_samples <= 0) return true;
    if (flushed_) {
        lastError_ = "Audio pushed after the end of the stream";
        return false;
    }
    if (!PrepareResampler(frame)) return false;

    // A position past the limit counts as unknown, so these samples just follow the ones before;
    // the warning appears once per converter, as Close does not reset jumpLogged_.
    if (positionLimit_ != NoPtsValue && syncPosition != NoPtsValue &&
        syncPosition > positionLimit_) {
        if (!jumpLogged_) {
            Logger().LogFmt(this, llWarning,
                            "audio timestamps jump to %.1f s, past the source's length: the "
                            "samples are placed by their count",
                            static_cast<double>(syncPosition) / 1000000.0);
            jumpLogged_ = true;
        }
        syncPosition = NoPtsValue;
    }

    // One pointer per plane; the cuts below move them all forward by the same number of bytes.
    const bool planar = ff::av_sample_fmt_is_planar(inputFormat_) != 0;
    const int channels = inputLayout_.Channels();
    const int bytesPerSample = ff::av_get_bytes_per_sample(inputFormat_);
    std::vector<const std::uint8_t*> input(static_cast<size_t>(planar ? channels : 1));
    for (size_t i = 0; i < input.size(); ++i) input[i] = frame->extended_data[i];
    int inputSamples = frame->nb_samples;

    // The output begins at position 0: samples before it (pre-roll after a
    // seek, the part of a frame before the start time) are cut off. With a
    // sync method the correction below drops them the same way.
    if (settings_.SyncMethod == 0 && syncPosition != NoPtsValue && syncPosition < 0) {
        // Samples before 0 are counted at the input rate and rounded up: -10010 µs at 44100 Hz is
        // 441.4, so 442 samples are cut.
        const std::int64_t early =
            ff::av_rescale_rnd(-syncPosition, inputRate_, 1000000, AV_ROUND_UP);
        const int skip = static_cast<int>(std::min<std::int64_t>(early, inputSamples));
        const size_t bytes = static_cast<size_t>(skip) * bytesPerSample * (planar ? 1 : channels);
        for (auto& plane : input) plane += bytes;
        inputSamples -= skip;
        // A frame lying wholly before 0 is dropped and reported as success.
        if (inputSamples == 0) return true;
        // The position advances by the cut samples' duration: 442 samples at 44100 Hz add 10023
        // µs, taking -10010 to 13.
        syncPosition += ff::av_rescale(skip, 1000000, inputRate_);
        if (syncPosition < 0) syncPosition = 0;
    }

    if (syncPosition != NoPtsValue) {
        const double rate = output_.SampleRate;
        const double position = static_cast<double>(syncPosition) / 1000000.0;
        // Samples already on their way to the encoder: buffered, and held back by
        // the resampler's filter.
        const std::int64_t pending =
            BufferedSamples() + ff::swr_get_delay(resampler_.get(), output_.SampleRate);
        if (settings_.SyncMethod != 0) {
            // delta is how many output samples the input clock lies ahead of where the next sample
            // will land; position 1.0 s at 48000 Hz with nextSample_ 47000 and 500 pending gives
            // 500, a gap.
            const double delta = position * rate - static_cast<double>(nextSample_ + pending);
            // Differences of 50 samples or fewer are left alone.
            if (std::fabs(delta) > 50) {
                // Samples are added or dropped at the start, or once the gap exceeds the drift
                // threshold times the rate, 0.1 s × 48000 = 4800 samples; smaller drifts are only
                // stretched, and only when SyncMethod is above 1.
                if (atStart_ || std::fabs(delta) > settings_.DriftThreshold * rate) {
                    // Converted to input samples because the drop cuts the input planes: -960 at
                    // 48000 Hz out and 44100 Hz in becomes -882.
                    const auto inputDelta =
                        static_cast<std::int64_t>(delta * inputRate_ / output_.SampleRate);
                    if (inputDelta < 0) {
                        const int drop =
                            static_cast<int>(std::min<std::int64_t>(-inputDelta, inputSamples));
                        if (settings_.Verbose > 2) {
                            Logger().LogFmt(this, llVerbose, "discarding %d audio samples",
                                            static_cast<int>(-delta));
                        }
                        const size_t skip =
                            static_cast<size_t>(drop) * bytesPerSample * (planar ? 1 : channels);
                        for (auto& plane : input) plane += skip;
                        inputSamples -= drop;
                        if (inputSamples == 0) return true;  // still at the start
                        atStart_ = false;
                    } else {
                        if (settings_.Verbose > 2) {
                            Logger().LogFmt(this, llVerbose, "adding %d audio samples of silence",
                                            static_cast<int>(delta));
                        }
                        // The silence count is capped at INT32_MAX to fit the int parameter.
                        const int ret = ff::swr_inject_silence(
                            resampler_.get(),
                            static_cast<int>(std::min<std::int64_t>(inputDelta, INT32_MAX)));
                        if (ret < 0) {
                            lastError_ = FFmpegErrorText("swr_inject_silence() failed", ret);
                            return false;
                        }
                        atStart_ = false;
                    }
                } else if (settings_.SyncMethod > 1) {
                    const int limit = settings_.SyncMethod;
                    // Stretching spreads at most SyncMethod samples over one second of output:
                    // with SyncMethod 100, a delta of 500 becomes a compensation of 100 over 48000
                    // samples.
                    const int compensation = std::clamp(static_cast<int>(delta), -limit, limit);
                    if (settings_.Verbose > 2) {
                        Logger().LogFmt(
                            this, llVerbose,
                            "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                            compensation, output_.SampleRate);
                    }
                    const int ret = ff::swr_set_compensation(resampler_.get(), compensation,
                                                             output_.SampleRate);
                    if (ret < 0) {
                        lastError_ = FFmpegErrorText("swr_set_compensation() failed", ret);
                        return false;
                    }
                }
            }
        } else {
            // The samples follow the input clock; the timestamps never go back, so
            // the muxer always receives increasing ones.
            const std::int64_t head = std::llround(position * rate) - pending;
            // head is where this frame's first sample belongs once the pending samples are
            // accounted for; the first timed frame anchors the counter even backwards, later ones
            // only move it forward.
            if (!anchored_ || head > nextSample_) nextSample_ = head;
            anchored_ = true;
        }
    }
    // The cuts and corrections above only moved the input pointers or changed the resampler's
    // state; the conversion stores the result in the FIFO.
    return Convert(input.data(), inputSamples);
}

// Marks the end once: a second call succeeds without draining again.
bool AudioConverter::Flush() {
    if (!open_) {
        lastError_ = "Audio conversion is not open";
        return false;
    }
    if (flushed_) return true;
    flushed_ = true;
    return DrainResampler();
}

// With a fixed frame size, Pull takes a full frame when enough is buffered, otherwise after Flush
// the remainder, padded with silence unless the encoder accepts a small last frame: with
// 1024-sample frames and 300 left, 300 are read and 724 silent samples follow. A variable size
// takes everything buffered.
int AudioConverter::Pull(AVFrame* frame) {
    if (!open_) return 0;
    const int available = BufferedSamples();
    int take = 0;
    int padding = 0;
    if (output_.FixedFrameSize()) {
        if (available >= output_.FrameSize) {
            take = output_.FrameSize;
        } else if (flushed_ && available > 0) {
            take = available;
            if (!output_.SmallLastFrame) padding = output_.FrameSize - available;
        }
    } else {
        take = available;
    }
    // Nothing buffered, or a partial frame before Flush, returns 0 without touching frame.
    if (take == 0) return 0;

    frame->format = output_.SampleFormat;
    frame->sample_rate = output_.SampleRate;
    frame->nb_samples = take + padding;
    int ret = ff::av_channel_layout_copy(&frame->ch_layout, &output_.Layout.get());
    if (ret >= 0) ret = ff::av_frame_get_buffer(frame, 0);
    if (ret < 0) {
        lastError_ = "Out of memory in do_audio_out";
        return -1;
    }
    // A read shorter than take is an error.
    if (ff::av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), take) <
        take) {
        lastError_ = "Cannot read the audio buffer";
        return -1;
    }
    if (padding > 0) {
        ff::av_samples_set_silence(frame->extended_data, take, padding, output_.Layout.Channels(),
                                   output_.SampleFormat);
    }
    // The timestamp is the counter in the encoder time base; the counter then advances by the
    // whole frame, padding included, so 1024 samples at 48000 Hz move the next pts in a 1/1000
    // time base from 0 to 21.
    frame->pts = ff::av_rescale_q(nextSample_, AVRational{1, output_.SampleRate}, output_.TimeBase);
    nextSample_ += take + padding;
    return 1;
}

}  // namespace zorvex
