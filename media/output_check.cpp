/*
 * Predicts whether output settings will be accepted before a conversion runs. It picks the
 * container from a disc target, a format name or the file name, then plans the video and audio
 * encoders the settings ask for and really opens each one. When the encoders open, their
 * parameters are written as a header and trailer into a byte-counting sink, first at normal
 * strictness and then at experimental. The result is one of four outcomes: the output fits, it
 * needs experimental mode, an encoder refuses, or the container refuses a named stream.
 * CheckOutput caches each verdict in a mutex-guarded map keyed on the fitted settings, and
 * HeaderNeedsExperimental runs the same header trial on an already built output context.
 */
#include "media/output_check.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

#include "media/ffapi.h"
#include "media/ffptr.h"
#include "media/loader.h"

namespace zorvex {
namespace {

// What a disc target decides for the check (the engine's targets set the same).
struct TargetStreams {
    const char* muxer;
    const char* video;
    const char* audio;
    int sampleRate;
    int audioBitRate;
};

// Type 1, 2 and 3 give the three disc targets and any other value gives null, which sends
// CheckOutput to the format name or the file name; the objects are function statics, so the
// returned pointers stay valid.
const TargetStreams* TargetOf(int type) {
    static const TargetStreams vcd{"vcd", "mpeg1video", "mp2", 44100, 224000};
    static const TargetStreams svcd{"svcd", "mpeg2video", "mp2", 44100, 224000};
    static const TargetStreams dvd{"dvd", "mpeg2video", "ac3", 48000, 448000};
    switch (type) {
        case 1:
            return &vcd;
        case 2:
            return &svcd;
        case 3:
            return &dvd;
        default:
            return nullptr;
    }
}

// A write-only I/O context that counts its bytes and keeps none. It can seek,
// so muxers that come back to patch their header write it as into a file.
class NullOutput {
public:
    // When either allocation fails, io_ stays null and callers must test get() before use, as
    // TrialHeader does; the buffer is freed here only when no context took it.
    NullOutput() {
        auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kBufferSize));
        if (buffer == nullptr) return;
        io_ = ff::avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Write, &Seek);
        if (io_ == nullptr) ff::av_free(buffer);
    }
    ~NullOutput() {
        if (io_ == nullptr) return;
        // The context's current buffer is freed rather than the one allocated here; av_freep also
        // nulls the field.
        ff::av_freep(&io_->buffer);
        ff::avio_context_free(&io_);
    }
    NullOutput(const NullOutput&) = delete;
    NullOutput& operator=(const NullOutput&) = delete;
    AVIOContext* get() const { return io_; }

private:
    static constexpr int kBufferSize = 4096;
    // The bytes are dropped and only the position moves, with size_ kept as the highest end
    // written: writing 100 bytes at 0, seeking to 10 and writing 4 leaves position 14 and size
    // 100.
    static int Write(void* opaque, std::uint8_t*, int size) {
        auto* self = static_cast<NullOutput*>(opaque);
        self->position_ += size;
        if (self->position_ > self->size_) self->size_ = self->position_;
        return size;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<NullOutput*>(opaque);
        // AVSEEK_FORCE is masked off so a forced seek is handled like a plain one; AVSEEK_SIZE
        // reports the largest end written without moving, and an unknown whence gives EINVAL.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return self->size_;
            case SEEK_SET:
                self->position_ = offset;
                break;
            case SEEK_CUR:
                self->position_ += offset;
                break;
            case SEEK_END:
                self->position_ = self->size_ + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        return self->position_;
    }

    AVIOContext* io_ = nullptr;
    // position_ and size_ are reached through the opaque pointer given to the context, so the
    // object is not copyable and must stay in place while io_ is in use.
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

struct OutputContextDeleter {
    void operator()(AVFormatContext* c) const { ff::avformat_free_context(c); }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

// One stream of a trial: its parameters and time base.
struct TrialStream {
    // Borrowed: the parameters belong to the caller and must outlive the trial.
    const AVCodecParameters* parameters;
    AVRational timeBase;
};

// Writes a header (and an empty trailer) of the streams into nothing; the
// library's result.
int TrialHeader(const AVOutputFormat* format, const std::vector<TrialStream>& streams,
                int strictness) {
    AVFormatContext* raw = nullptr;
    int ret = ff::avformat_alloc_output_context2(&raw, format, nullptr, nullptr);
    if (ret < 0) return ret;
    // io is a local, so the trial keeps no bytes and no context once it returns.
    OutputContextPtr oc(raw);
    NullOutput io;
    if (io.get() == nullptr) return AVERROR(ENOMEM);
    oc->pb = io.get();
    oc->strict_std_compliance = strictness;
    for (const TrialStream& s : streams) {
        AVStream* st = ff::avformat_new_stream(oc.get(), nullptr);
        if (st == nullptr) return AVERROR(ENOMEM);
        ret = ff::avcodec_parameters_copy(st->codecpar, s.parameters);
        if (ret < 0) return ret;
        // The tag is cleared so the muxer picks its own tag for the codec instead of inheriting
        // one that it might refuse.
        st->codecpar->codec_tag = 0;
        st->time_base = s.timeBase;
    }
    ret = ff::avformat_write_header(oc.get(), nullptr);
    // The trailer is written only after a header succeeded; the first negative code is returned,
    // and zero or more means the container took every stream.
    if (ret >= 0) ret = ff::av_write_trailer(oc.get());
    return ret;
}

// Where the record leaves a value unset, the defaults hold: 352x288, 44100 Hz stereo, and a
// bitRate of 0, which leaves the encoder's own rate.
struct EncoderPlan {
    const AVCodec* encoder = nullptr;
    int width = 352, height = 288;
    int sampleRate = 44100, channels = 2;
    int bitRate = 0;
};

// The supported rate nearest to the asked one, as the engine chooses it.
int NearestSampleRate(const AVCodec* encoder, int rate) {
    // A null list accepts any rate, so the asked one is kept; otherwise the list ends at zero and
    // only a strictly smaller difference replaces the best. Asking 22050 from 48000, 44100 and
    // 32000 gives 32000 (difference 9950).
    if (encoder->supported_samplerates == nullptr) return rate;
    int best = rate;
    long long bestDiff = LLONG_MAX;
    for (const int* p = encoder->supported_samplerates; *p != 0; ++p) {
        const long long diff = std::llabs(static_cast<long long>(*p) - rate);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = *p;
        }
    }
    return best;
}

// The supported channel count nearest to the asked one (AMR takes mono only).
int NearestChannelCount(const AVCodec* encoder, int channels) {
    if (encoder->ch_layouts == nullptr) return channels;
    int best = channels;
    int bestDiff = INT_MAX;
    // The layout list ends at a layout with zero channels; asking 5 from a mono-only list gives 1.
    for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels != 0; ++l) {
        const int diff = std::abs(l->nb_channels - channels);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = l->nb_channels;
        }
    }
    return best;
}

AVPixelFormat PlainPixelFormat(const AVCodec* encoder) {
    // Full- or limited-range 4:2:0 planar is preferred, else the encoder's first format; with no
    // list, 4:2:0 planar is assumed.
    if (encoder->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == AV_PIX_FMT_YUV420P || *p == AV_PIX_FMT_YUVJ420P) return *p;
    }
    return encoder->pix_fmts[0];
}

// The encoder opened as the engine would open it for the container; null
// with *error set when it refuses.
CodecContextPtr OpenEncoder(const EncoderPlan& plan, const AVOutputFormat* format, int* error) {
    // CodecContextPtr frees the context on every early return.
    CodecContextPtr c(ff::avcodec_alloc_context3(plan.encoder));
    if (!c) {
        *error = AVERROR(ENOMEM);
        return nullptr;
    }
    c->thread_count = 1;
    if (plan.encoder->type == AVMEDIA_TYPE_VIDEO) {
        c->width = plan.width;
        c->height = plan.height;
        // The frame rate is fixed at 25 per second, since the plan carries no rate.
        c->time_base = AVRational{1, 25};
        c->framerate = AVRational{25, 1};
        c->pix_fmt = PlainPixelFormat(plan.encoder);
    } else {
        c->sample_rate = plan.sampleRate;
        ff::av_channel_layout_default(&c->ch_layout, plan.channels);
        c->sample_fmt =
            plan.encoder->sample_fmts ? plan.encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        c->time_base = AVRational{1, plan.sampleRate};
    }
    if (plan.bitRate > 0) c->bit_rate = plan.bitRate;
    // For containers that keep codec headers out of band, the encoder must put them in extradata,
    // which the header trial then copies.
    if (format->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A trial says nothing on the terminal (x265 reports its setup there).
    if (c->priv_data != nullptr &&
        ff::av_opt_find(c->priv_data, "x265-params", nullptr, 0, 0) != nullptr) {
        ff::av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
    }
    // The shared codec lock is recursive, so a thread already holding it can open here without
    // blocking itself.
    std::lock_guard<std::recursive_mutex> lock(CodecLock());
    *error = ff::avcodec_open2(c.get(), plan.encoder, nullptr);
    if (*error < 0) return nullptr;
    return c;
}

// Ends the stream of a trial video encoder. SVT-AV1 waits at its close for the
// end of its stream, and at the end of a stream for a first frame: it gets one
// blank frame and the end.
void EndTrialStream(AVCodecContext* c) {
    // Only video contexts of that one encoder are fed; any other context, or null, is left as it
    // is.
    if (c == nullptr || c->codec_type != AVMEDIA_TYPE_VIDEO ||
        std::string_view(c->codec->name) != "libsvtav1") {
        return;
    }
    FramePtr frame(ff::av_frame_alloc());
    if (!frame) return;
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    frame->pts = 0;
    // The buffers are zeroed so the blank frame holds defined bytes; any allocation or send
    // failure just returns.
    if (ff::av_frame_get_buffer(frame.get(), 0) < 0) return;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane) {
        std::memset(frame->buf[plane]->data, 0, frame->buf[plane]->size);
    }
    if (ff::avcodec_send_frame(c, frame.get()) < 0) return;
    if (ff::avcodec_send_frame(c, nullptr) < 0) return;
    PacketPtr packet(ff::av_packet_alloc());
    if (!packet) return;
    while (ff::avcodec_receive_packet(c, packet.get()) >= 0) ff::av_packet_unref(packet.get());
}

// It holds references, so it sees whatever Check later moves into the two contexts.
struct TrialStreamsEnd {
    CodecContextPtr& video;
    CodecContextPtr& audio;
    ~TrialStreamsEnd() {
        EndTrialStream(video.get());
        EndTrialStream(audio.get());
    }
};

std::string ErrorWords(int code) {
    // The buffer starts empty, so if nothing is written the result is an empty string.
    char words[AV_ERROR_MAX_STRING_SIZE] = "";
    ff::av_strerror(code, words, sizeof words);
    return words;
}

// The encoder a name asks for: null when the stream is left out (copy, or
// nothing to write); *unknown when the libraries lack the name.
const AVCodec* EncoderFor(const std::string& name, const char* targetName, AVCodecID fallback,
                          bool* unknown) {
    // "copy" leaves the stream out. An empty name takes the target's encoder, else the container's
    // default codec, or none when that is AV_CODEC_ID_NONE. Any other name is looked up, and
    // *unknown is only ever set, so one flag serves both streams.
    if (name == "copy") return nullptr;
    const std::string wanted = name.empty() && targetName ? targetName : name;
    if (wanted.empty()) {
        return fallback == AV_CODEC_ID_NONE ? nullptr : ff::avcodec_find_encoder(fallback);
    }
    const AVCodec* encoder = ff::avcodec_find_encoder_by_name(wanted.c_str());
    if (encoder == nullptr) *unknown = true;
    return encoder;
}

// "352x288", "352*288 (...)": width, one separator, height.
void ParseSize(const std::string& text, int& width, int& height) {
    char* end = nullptr;
    // strtol reads the width and the single character after it is skipped, whatever it is.
    // "352x288" gives 352 and 288; a missing width, nothing after it, a zero height or a side over
    // 16384 leaves the defaults.
    const long w = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end == '\0') return;
    const long h = std::strtol(end + 1, nullptr, 10);
    if (w > 0 && h > 0 && w <= 16384 && h <= 16384) {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
}

using CheckKey = std::tuple<std::string, std::string, std::string, int, int, int, int, int>;

// Video is opened before audio, so a video refusal hides any audio refusal. A default OutputCheck,
// returned when parameters cannot be allocated, is the same unknown value CheckOutput returns.
OutputCheck Check(const AVOutputFormat* format, const EncoderPlan* video,
                  const EncoderPlan* audio) {
    OutputCheck result;
    result.muxer = format->name;
    result.muxerDescription = format->long_name ? format->long_name : format->name;
    int error = 0;
    CodecContextPtr videoContext, audioContext;
    // Declared after both contexts, it is destroyed first on every return, ending SVT-AV1 streams
    // before their contexts are freed.
    const TrialStreamsEnd end{videoContext, audioContext};
    if (video) {
        videoContext = OpenEncoder(*video, format, &error);
        if (!videoContext) {
            // The engine fits a kept or chosen size to the encoder; only an
            // encoder that refuses a plain size refuses the output.
            EncoderPlan plain = *video;
            plain.width = 352;
            plain.height = 288;
            // error keeps this second attempt's code, so the reason reported is the one for
            // 352x288.
            videoContext = OpenEncoder(plain, format, &error);
        }
        if (!videoContext) {
            result.verdict = OutputCheck::EncoderRefuses;
            result.encoder = video->encoder->name;
            result.bitRate = video->bitRate;
            result.reason = ErrorWords(error);
            return result;
        }
    }
    if (audio) {
        audioContext = OpenEncoder(*audio, format, &error);
        if (!audioContext) {
            result.verdict = OutputCheck::EncoderRefuses;
            result.audio = true;
            result.encoder = audio->encoder->name;
            result.sampleRate = audio->sampleRate;
            result.channels = audio->channels;
            result.bitRate = audio->bitRate;
            result.reason = ErrorWords(error);
            // When an explicit bit rate was asked, the encoder is tried once more at its own rate;
            // if it opens then, the asked rate alone caused the refusal.
            if (audio->bitRate > 0) {
                EncoderPlan ownRate = *audio;
                ownRate.bitRate = 0;
                int ignored = 0;
                result.bitRateAtFault = OpenEncoder(ownRate, format, &ignored) != nullptr;
            }
            return result;
        }
    }
    // Each stream's parameters go to its own list and to the joint list, so the pair and each
    // stream alone can be tried.
    std::vector<TrialStream> videoStream, audioStream, both;
    std::vector<AVCodecParameters*> parameters;
    auto add = [&](const AVCodecContext* c, std::vector<TrialStream>& alone) {
        AVCodecParameters* p = ff::avcodec_parameters_alloc();
        // The pointer is kept even when null or half filled, so ParametersRelease frees each
        // allocation on any return.
        parameters.push_back(p);
        if (p == nullptr || ff::avcodec_parameters_from_context(p, c) < 0) return false;
        alone.push_back({p, c->time_base});
        both.push_back({p, c->time_base});
        return true;
    };
    struct ParametersRelease {
        std::vector<AVCodecParameters*>& list;
        ~ParametersRelease() {
            for (AVCodecParameters*& p : list) ff::avcodec_parameters_free(&p);
        }
    } release{parameters};
    if ((videoContext && !add(videoContext.get(), videoStream)) ||
        (audioContext && !add(audioContext.get(), audioStream))) {
        return result;  // out of memory: unknown
    }
    // error keeps the normal-strictness code, so the reported reason is not the one from the
    // experimental retry.
    error = TrialHeader(format, both, FF_COMPLIANCE_NORMAL);
    if (error >= 0) {
        result.verdict = OutputCheck::Fits;
        return result;
    }
    if (TrialHeader(format, both, FF_COMPLIANCE_EXPERIMENTAL) >= 0) {
        result.verdict = OutputCheck::NeedsExperimental;
        return result;
    }
    result.verdict = OutputCheck::ContainerRefuses;
    result.reason = ErrorWords(error);
    // The stream the container refuses on its own; the sound when only the
    // pair is refused.
    const bool videoAlone =
        videoStream.empty() || TrialHeader(format, videoStream, FF_COMPLIANCE_EXPERIMENTAL) >= 0;
    // If the video stream passes alone, or there is none, an audio stream is blamed; otherwise the
    // video is. A video that passes alone while the pair fails therefore names the audio encoder.
    result.audio = audioContext && videoAlone;
    result.encoder = result.audio ? audio->encoder->name : video->encoder->name;
    return result;
}

}  // namespace

OutputCheck CheckOutput(const TOutputOptions& record) {
    OutputCheck unknown;
    // The unknown verdict is returned when the converter libraries are not loaded, no container
    // matches, or a named encoder does not exist.
    if (!Loader().LibrarySetLoaded(ConverterLibrarySet)) return unknown;
    const TargetStreams* target = TargetOf(record.TargetType);
    const AVOutputFormat* format = nullptr;
    // A target's muxer wins over the format name, and the format name wins over guessing from the
    // file name.
    if (target) {
        format = ff::av_guess_format(target->muxer, nullptr, nullptr);
    } else if (!record.FileFormat.empty()) {
        format = ff::av_guess_format(record.FileFormat.c_str(), nullptr, nullptr);
    } else {
        format = ff::av_guess_format(nullptr, record.FileName.c_str(), nullptr);
    }
    if (format == nullptr) return unknown;

    bool unknownName = false;
    EncoderPlan video, audio;
    if (!record.DisableVideo) {
        video.encoder = EncoderFor(record.VideoCodec, target ? target->video : nullptr,
                                   format->video_codec, &unknownName);
        ParseSize(record.FrameSize, video.width, video.height);
        if (record.VideoBitrate > 0) video.bitRate = record.VideoBitrate;
    }
    if (!record.DisableAudio) {
        audio.encoder = EncoderFor(record.AudioCodec, target ? target->audio : nullptr,
                                   format->audio_codec, &unknownName);
        // Audio values are layered: the defaults first, then the target's rate and bit rate, then
        // any positive record value, and last the encoder's nearest supported rate and channel
        // count.
        if (target) {
            audio.sampleRate = target->sampleRate;
            audio.bitRate = target->audioBitRate;
        }
        if (record.AudioSampleRate > 0) audio.sampleRate = record.AudioSampleRate;
        if (record.AudioChannels > 0) audio.channels = record.AudioChannels;
        if (record.AudioBitrate > 0) audio.bitRate = record.AudioBitrate;
        if (audio.encoder) {
            audio.sampleRate = NearestSampleRate(audio.encoder, audio.sampleRate);
            audio.channels = NearestChannelCount(audio.encoder, audio.channels);
        }
    }
    if (unknownName) return unknown;  // the conversion names the missing encoder itself

    // Size is packed as width*100000+height (352x288 gives 35200288), and as 0 without video.
    // Sides of at most 16384 keep this unique and within int. The fitted values are keyed, so
    // settings that fit to the same values share one entry.
    const CheckKey key{format->name,
                       video.encoder ? video.encoder->name : "",
                       audio.encoder ? audio.encoder->name : "",
                       video.encoder ? video.width * 100000 + video.height : 0,
                       video.bitRate,
                       audio.sampleRate,
                       audio.channels,
                       audio.bitRate};
    static std::mutex cacheLock;
    static std::map<CheckKey, OutputCheck> cache;
    {
        std::lock_guard<std::mutex> lock(cacheLock);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    const OutputCheck result =
        Check(format, video.encoder ? &video : nullptr, audio.encoder ? &audio : nullptr);
    // The lock is not held during Check, so two threads may check one key at once; emplace keeps
    // the first result stored and drops the later one.
    std::lock_guard<std::mutex> lock(cacheLock);
    cache.emplace(key, result);
    return result;
}

bool HeaderNeedsExperimental(const AVFormatContext* oc) {
    // The result is true only when normal strictness fails with exactly AVERROR_EXPERIMENTAL and
    // experimental strictness then succeeds. A null context, or one without an output format,
    // gives false, and the streams' own parameters are borrowed for the trials.
    if (oc == nullptr || oc->oformat == nullptr) return false;
    std::vector<TrialStream> streams;
    for (unsigned i = 0; i < oc->nb_streams; ++i) {
        streams.push_back({oc->streams[i]->codecpar, oc->streams[i]->time_base});
    }
    return TrialHeader(oc->oformat, streams, FF_COMPLIANCE_NORMAL) == AVERROR_EXPERIMENTAL &&
           TrialHeader(oc->oformat, streams, FF_COMPLIANCE_EXPERIMENTAL) >= 0;
}

}  // namespace zorvex
