// Encoder setup: two-pass statistics files, and the encoders opened (under
// CodecLock) before the headers are written, and closed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "media/cpu_cores.h"
#include "media/engine/transcoder.h"
#include "media/ffptr.h"
#include "media/loader.h"
#include "media/log.h"
#include "media/text.h"
#include "media/util.h"

namespace zorvex {

using text::Fmt;

namespace {

constexpr std::size_t kMaxLogNameBytes = 1023;

// Where the two-pass statistics of an output live when no "passlogfile" is
// given: a folder of their own per output file, so that tasks converting to
// different outputs at the same time never share a statistics file, while the
// second pass of an output finds what its first pass wrote.
std::string DefaultPassLogPrefix(const std::string& outputName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path absolute = fs::absolute(outputName, ec);
    if (ec) absolute = outputName;
    const std::string key = absolute.lexically_normal().string();
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a: the same in every build
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    const fs::path folder = fs::path(UserCacheFolder()) / "2pass" /
                            Fmt("%016llx", static_cast<unsigned long long>(hash));
    fs::create_directories(folder, ec);
    return (folder / "ffmpeg2pass").string();
}

bool KnowsPrivateOption(const AVCodecContext* c, const char* name) {
    return c->priv_data != nullptr && ff::av_opt_find(c->priv_data, name, nullptr, 0, 0) != nullptr;
}

// Adds key=value pairs to a ":"-separated parameter option of an encoder
// (x265-params, svtav1-params); keys the option already holds keep their value.
void AddEncoderParams(AVCodecContext* c, const char* option,
                      std::initializer_list<std::pair<const char*, std::string>> params) {
    if (!KnowsPrivateOption(c, option)) return;
    std::uint8_t* current = nullptr;
    std::string text;
    if (ff::av_opt_get(c->priv_data, option, 0, &current) >= 0 && current != nullptr) {
        text = reinterpret_cast<const char*>(current);
    }
    ff::av_free(current);
    Dictionary held;
    if (!text.empty()) ff::av_dict_parse_string(held.Out(), text.c_str(), "=", ":", 0);
    for (const auto& [key, value] : params) {
        if (ff::av_dict_get(held.get(), key, nullptr, 0) != nullptr) continue;
        if (!text.empty()) text += ':';
        text += std::string(key) + "=" + value;
    }
    ff::av_opt_set(c->priv_data, option, text.c_str(), 0);
}

// Sets an integer private option that still has its default (the user did not
// choose one).
void DefaultPrivateInt(AVCodecContext* c, const char* option, std::int64_t defaultValue,
                       std::int64_t value) {
    std::int64_t current = 0;
    if (!KnowsPrivateOption(c, option) ||
        ff::av_opt_get_int(c->priv_data, option, 0, &current) < 0 || current != defaultValue) {
        return;
    }
    ff::av_opt_set_int(c->priv_data, option, value, 0);
}

// The codec threads of the task reach encoders that run threads of their own
// under their own names: libavcodec passes thread_count to libvpx, but not to
// x265 (a pool and frame threads) nor to SVT-AV1 (its logical processors),
// which would otherwise take every core of the machine whatever share the
// task has.
void ApplyEncoderThreadModel(AVCodecContext* c, const AVCodec* encoder, int threads) {
    const std::string_view name = encoder->name;
    if (name == "libx265") {
        AddEncoderParams(c, "x265-params",
                         {{"pools", std::to_string(threads)},
                          {"frame-threads", std::to_string(X265FrameThreads(threads))}});
    } else if (name == "libsvtav1") {
        AddEncoderParams(c, "svtav1-params", {{"lp", std::to_string(threads)}});
    } else if (name == "libvpx-vp9") {
        // Tiles and rows in parallel: libvpx keeps one row per thread busy.
        DefaultPrivateInt(c, "tile-columns", -1, Vp9TileColumnsLog2(threads));
        DefaultPrivateInt(c, "row-mt", -1, 1);
    }
}

}  // namespace

void Transcoder::SetupTwoPass(OutputStreamRuntime& rt) {
    AVCodecContext* c = rt.Codec;
    if ((c->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) == 0) return;
    const std::string prefix =
        s_.PassLogPrefix.empty() ? DefaultPassLogPrefix(rt.File->FileName) : s_.PassLogPrefix;
    std::string name = Fmt("%s-%d.log", prefix.c_str(), rt.TableIndex);
    if (name.size() > kMaxLogNameBytes) name.resize(kMaxLogNameBytes);
    rt.PassLogName = name;
    // Encoders that keep their own statistics file (libx264) are told its name.
    const bool ownStatistics = KnowsPrivateOption(c, "stats");
    if (ownStatistics) ff::av_opt_set(c->priv_data, "stats", name.c_str(), 0);

    if ((c->flags & AV_CODEC_FLAG_PASS1) != 0) {
        if (ownStatistics) return;
        rt.PassLog = std::fopen(name.c_str(), "wb");
        if (rt.PassLog == nullptr) {
            throw FFmpegException(
                Fmt("Cannot write log file %s for pass-1 encoding", name.c_str()));
        }
        return;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        throw FFmpegException(Fmt(
            "Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw FFmpegException(Fmt(
            "Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    }
    rt.StatsIn.reset(static_cast<char*>(ff::av_malloc(text.size() + 1)));
    if (!rt.StatsIn) {
        throw FFmpegException(
            Fmt("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                name.c_str()));
    }
    std::copy(text.begin(), text.end(), rt.StatsIn.get());
    rt.StatsIn.get()[text.size()] = '\0';
    if (!ownStatistics) c->stats_in = rt.StatsIn.get();
}

// Opened before the headers are written: the muxers put the encoders' global
// headers and buffer figures into them.
void Transcoder::OpenEncoders() {
    for (const auto& r : runtimes_) {
        if (r->EncodingNeeded) OpenEncoder(*r);
    }
}

void Transcoder::OpenEncoder(OutputStreamRuntime& rt) {
    AVCodecContext* c = rt.Codec;
    const AVCodec* encoder = rt.Out->Encoder;
    const OutputStreamState& os = ost_[static_cast<size_t>(rt.TableIndex)];
    if (encoder == nullptr) {
        FailAfterReport(Fmt("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                            static_cast<int>(c->codec_id), os.FileIndex, os.StreamIndex,
                            TypeName(rt.Type)));
    }
    if (rt.Type == AVMEDIA_TYPE_SUBTITLE) {
        // Text subtitle encoders start from the decoder's style header.
        InputStreamState& ist = ist_[static_cast<size_t>(os.SourceIndex)];
        OpenDecoder(ist);
        const AVCodecContext* d = ist.Decoder.get();
        if (d->subtitle_header != nullptr && c->subtitle_header == nullptr) {
            c->subtitle_header =
                static_cast<std::uint8_t*>(ff::av_mallocz(d->subtitle_header_size + 1));
            if (c->subtitle_header == nullptr) throw FFmpegException("av_mallocz fail");
            std::copy_n(d->subtitle_header, d->subtitle_header_size, c->subtitle_header);
            c->subtitle_header_size = d->subtitle_header_size;
        }
        if (c->time_base.num <= 0 || c->time_base.den <= 0) c->time_base = AVRational{1, 1000};
    }
    // A fixed count, so that the bytes depend on it alone and not on the
    // machine. Libraries with threads of their own (x264, x265, vpx) give the
    // same stream for the same count; libavcodec's own encoders get slice
    // threads only, since its frame-threaded encoding shares the rate control
    // among frames encoded at once, in whatever order the threads ran. A
    // number the user chose is taken as it is; an automatic share of cores
    // becomes the encoder's own choice for that many cores.
    c->thread_count =
        s_.ThreadCount > 0 ? codecThreads_ : AutoEncoderThreads(encoder->name, codecThreads_);
    if ((encoder->capabilities & AV_CODEC_CAP_OTHER_THREADS) == 0) c->thread_type = FF_THREAD_SLICE;
    ApplyEncoderThreadModel(c, encoder, std::max(1, c->thread_count));
    // libx265 takes the HDR metadata it writes into its SEI from its own
    // parameters only; the user's x265-params come after and win.
    const HdrMetadata hdr = KeptHdrMetadata(rt);
    if (!hdr.Empty() && std::strcmp(encoder->name, "libx265") == 0 &&
        KnowsPrivateOption(c, "x265-params")) {
        std::string params = X265HdrParams(hdr);
        std::uint8_t* own = nullptr;
        if (ff::av_opt_get(c->priv_data, "x265-params", 0, &own) >= 0 && own != nullptr) {
            if (*own != '\0') params += ":" + std::string(reinterpret_cast<char*>(own));
            ff::av_free(own);
        }
        ff::av_opt_set(c->priv_data, "x265-params", params.c_str(), 0);
    }
    int ret;
    FFmpegErrorCapture reason;
    {
        std::lock_guard lock(CodecLock());
        ret = ff::avcodec_open2(c, encoder, nullptr);
    }
    if (ret < 0) {
        Logger().Log(&e_, llError, FFmpegErrorText(encoder->name, ret));
        FailAfterReport(reason.Append(
            Fmt("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                "parameters such as bit_rate, rate, width or height. Please check error log "
                "message to find out more detail information.",
                os.FileIndex, os.StreamIndex, TypeName(rt.Type))));
    }
    rt.EncoderOpen = true;
    extraSize_ += c->extradata_size;

    AVStream* st = rt.Stream;
    if (ff::avcodec_parameters_from_context(st->codecpar, c) < 0) {
        throw FFmpegException("av_mallocz fail");
    }
    // The encoder's buffer figures (CPB properties) go to the stream before the
    // header: the MPEG program-stream muxer sizes its buffers and its rate from
    // them, and without them it guesses and the stream underflows.
    for (int i = 0; i < c->nb_coded_side_data; ++i) {
        const AVPacketSideData& data = c->coded_side_data[i];
        std::uint8_t* copy = ff::av_stream_new_side_data(st, data.type, data.size);
        if (copy == nullptr) throw FFmpegException("av_mallocz fail");
        std::copy_n(data.data, data.size, copy);
    }
    KeepHdrSideData(rt, hdr);
    st->time_base = c->time_base;  // a hint; the muxer decides at the header
    if (rt.Type == AVMEDIA_TYPE_VIDEO) {
        st->sample_aspect_ratio = c->sample_aspect_ratio;
        st->avg_frame_rate = c->framerate;
    }
    rt.PacketTimeBase = c->time_base;

    if (rt.Type == AVMEDIA_TYPE_AUDIO) {
        AudioConversionSettings settings;
        settings.Volume = s_.AudioVolume;
        settings.SyncMethod = s_.AudioSyncMethod;
        settings.DriftThreshold = s_.AudioDriftThreshold;
        settings.Verbose = s_.Verbose;
        if (!rt.Audio->Open(AudioOutputFormat::OfEncoder(c), settings)) {
            throw FFmpegException(rt.Audio->LastError());
        }
    }

    for (const std::string& name : rt.Out->Bsf) {
        if (!rt.Bsf.Add(name)) throw FFmpegException(rt.Bsf.LastError());
    }
    if (!rt.Bsf.Init(st->codecpar, c->time_base, st->index, encoder->name)) {
        throw FFmpegException(rt.Bsf.LastError());
    }
    if (!rt.Bsf.Empty()) {
        ff::avcodec_parameters_copy(st->codecpar, rt.Bsf.OutputParameters());
        st->time_base = rt.Bsf.OutputTimeBase();
    }
}

HdrMetadata Transcoder::KeptHdrMetadata(const OutputStreamRuntime& rt) {
    if (rt.Type != AVMEDIA_TYPE_VIDEO || !rt.Filters || rt.Filters->ToneMapped()) return {};
    const OutputStreamState& os = ost_[static_cast<size_t>(rt.TableIndex)];
    const InputStreamState& ist = ist_[static_cast<size_t>(os.SourceIndex)];
    if (!IsHdrTransfer(ist.Stream->codecpar->color_trc)) return {};
    HdrMetadata m = StreamHdrMetadata(ist.Stream);
    if (m.Empty()) {
        m = FirstPictureHdrMetadata(e_.InputFiles[static_cast<size_t>(ist.FileIndex)].Context.get(),
                                    ist.Stream->index);
    }
    return m;
}

void Transcoder::KeepHdrSideData(const OutputStreamRuntime& rt, const HdrMetadata& m) {
    auto add = [&](AVPacketSideDataType type, const void* data, std::size_t size) {
        if (ff::av_stream_get_side_data(rt.Stream, type, nullptr) != nullptr) return;
        std::uint8_t* copy = ff::av_stream_new_side_data(rt.Stream, type, size);
        if (copy == nullptr) throw FFmpegException("av_mallocz fail");
        std::memcpy(copy, data, size);
    };
    if (m.HasMastering) {
        add(AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &m.Mastering, sizeof m.Mastering);
    }
    if (m.HasLightLevel) add(AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &m.LightLevel, sizeof m.LightLevel);
}

void Transcoder::CloseEncoders() {
    for (const auto& r : runtimes_) {
        OutputStreamRuntime& rt = *r;
        if (rt.PassLog != nullptr) {
            std::fclose(rt.PassLog);
            rt.PassLog = nullptr;
        }
        if (!rt.EncoderOpen) continue;
        std::lock_guard lock(CodecLock());
        rt.Codec->stats_in = nullptr;
        rt.StatsIn.reset();
        ff::avcodec_close(rt.Codec);
        rt.EncoderOpen = false;
    }
}

}  // namespace zorvex
