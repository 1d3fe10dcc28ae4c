/*
 * Describes a demuxer context opened from a file or attached by the caller, as typed records and
 * as a multi-line text. LoadFile and AttachContext store the context and call RefreshInfo, which
 * caches the file size, the stream and program counts and the first audio, video and subtitle
 * stream indexes; CloseFile resets all of these to -1. The Get methods read the context on each
 * call, and failures are kept in LastError, some of them also logged. GetFileInfoText composes the
 * text from StreamLine, ColourLine and MetadataBlock, listing streams by program first.
 */
#include "media/probe.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "media/color_info.h"
#include "media/exception.h"
#include "media/ffapi.h"
#include "media/loader.h"
#include "media/log.h"
#include "media/text.h"
#include "media/util.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

namespace zorvex {
namespace {

// ID3 frame names shown under their plain names in the description.
const std::map<std::string, std::string>& Id3Names() {
    // A function-local static, so the map is built on first use and the same one serves every
    // later call.
    static const std::map<std::string, std::string> names = {
        {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
        {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
        {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
        {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
        {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"},
    };
    return names;
}

std::string Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* e = ff::av_dict_get(metadata, key, nullptr, 0);
    // Yields an empty string both for a missing key and for an entry whose value is null, so
    // callers cannot tell these apart.
    return e != nullptr && e->value != nullptr ? e->value : "";
}

// Whole seconds and the remaining microseconds: "%d.%.6d", with the sign of
// the whole ("-0.007000" for -7000).
std::string SecondsText(std::int64_t us) {
    // The sign is taken from the whole value because the two parts printed are absolute values.
    const char* sign = us < 0 ? "-" : "";
    return text::Fmt("%s%lld.%.6lld", sign, std::llabs(static_cast<long long>(us / 1000000)),
                     std::llabs(static_cast<long long>(us % 1000000)));
}

std::string RateText(double rate, const char* unit) {
    // The rate in hundredths, rounded, picks the form: 29.97 gives 2997, not a multiple of 100, so
    // ", 29.97 fps"; 25 gives 2500, so ", 25 fps"; 90000 gives 9000000, a multiple of 100000, so
    // ", 90k tbn".
    const long long v = std::llround(rate * 100);
    if (v % 100 != 0) return text::Fmt(", %3.2f %s", rate, unit);
    if (v % (100 * 1000) != 0) return text::Fmt(", %1.0f %s", rate, unit);
    return text::Fmt(", %1.0fk %s", rate / 1000, unit);
}

double RationalValue(AVRational r) {
    // Zero for a zero denominator rather than a division by zero.
    return r.den != 0 ? static_cast<double>(r.num) / r.den : 0;
}

// A zero denominator is repaired in place: the numerator, or 1 when that is zero too.
int StreamBitDepth(const AVCodecParameters* par) {
    // A raw sample depth from the codec parameters wins over the depth implied by the pixel
    // format; -1 when neither is known.
    if (par->bits_per_raw_sample > 0) return par->bits_per_raw_sample;
    const int depth = BitDepthOf(static_cast<AVPixelFormat>(par->format));
    return depth > 0 ? depth : -1;
}

void RepairTimeBase(AVStream* st) {
    if (st->time_base.den == 0) {
        // For example a time base of 1/0 becomes 1/1; 0/0 becomes 0/1.
        st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
    }
}

std::string CodecName(const AVCodecParameters* par) {
    if (const AVCodec* decoder = ff::avcodec_find_decoder(par->codec_id)) {
        const std::string longName = decoder->long_name != nullptr ? decoder->long_name : "";
        // A long name of only blanks or tabs counts as none, and the bare decoder name is used.
        if (longName.find_first_not_of(" \t") != std::string::npos) {
            return text::Fmt("%s(%s)", decoder->name, longName.c_str());
        }
        return decoder->name;
    }
    if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
    if (par->codec_id != AV_CODEC_ID_NONE) {
        // Without a decoder, the codec's registered name, trimmed of spaces, is used unless it is
        // empty or "none".
        std::string own = ff::avcodec_get_name(par->codec_id);
        own.erase(0, own.find_first_not_of(' '));
        own.erase(own.find_last_not_of(' ') + 1);
        if (!own.empty() && own != "none") return own;
    }
    const unsigned tag = par->codec_tag;
    bool printable = true;
    // The codec tag is shown as four characters only when all four bytes, lowest first, are
    // printable ASCII (32 to 126); otherwise as hex alone.
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (tag >> (8 * i)) & 0xFF;
        printable = printable && c >= 32 && c <= 126;
    }
    if (printable) {
        return text::Fmt("%c%c%c%c / 0x%04X", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF,
                         (tag >> 24) & 0xFF, tag);
    }
    return text::Fmt("0x%04x", tag);
}

// Fills the fields the audio and video records share.
template <typename Info>
void FillCommon(AVStream* st, Info& info) {
    info.Language = Tag(st->metadata, "language");
    info.CodecName = CodecName(st->codecpar);
    // Must come before the rescales below, which divide by the time base denominator.
    RepairTimeBase(st);
    const AVRational us{1, AV_TIME_BASE};
    // The Stream fields keep the raw value in the stream's time base; StartTime and Duration are
    // in microseconds, e.g. 900 ticks of 1/90000 becomes 10000. Both are -1 when the value is
    // unknown.
    info.StreamStartTime = st->start_time != AV_NOPTS_VALUE ? st->start_time : -1;
    info.StartTime =
        st->start_time != AV_NOPTS_VALUE ? ff::av_rescale_q(st->start_time, st->time_base, us) : -1;
    info.StreamDuration = st->duration != AV_NOPTS_VALUE ? st->duration : -1;
    info.Duration =
        st->duration != AV_NOPTS_VALUE ? ff::av_rescale_q(st->duration, st->time_base, us) : -1;
    // The 64-bit bit rate is narrowed to int.
    info.BitRate = static_cast<int>(st->codecpar->bit_rate);
}

}  // namespace

TCustomAVProbe::~TCustomAVProbe() {
    // Exceptions from CloseFile are swallowed so none leaves the destructor; here the RefreshInfo
    // call inside CloseFile runs this class's version, as in any destructor.
    try {
        CloseFile();
    } catch (...) {
    }
}

void TCustomAVProbe::CheckLibraries() const {
    // Checked before anything else, so a missing library throws without changing the loaded file.
    if (!Loader().LibraryLoaded(liAvcodec)) throw Exception("LibAVCodec not loaded.");
    if (!Loader().LibraryLoaded(liAvformat)) throw Exception("LibAVFormat not loaded.");
    if (!Loader().LibraryLoaded(liAvutil)) throw Exception("LibAVUtil not loaded.");
    if (!Loader().LibraryLoaded(liSwscale)) throw Exception("LibSwScale not loaded.");
}

void TCustomAVProbe::Report(const std::string& message, bool log, int level) {
    lastError_ = message;
    if (log) Logger().Log(this, static_cast<TLogLevel>(level), message);
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
    CheckLibraries();
    // The previous file is closed first, so after any failure below the probe holds no file.
    CloseFile();

    const AVInputFormat* format = nullptr;
    if (!formatName.empty()) {
        format = ff::av_find_input_format(formatName.c_str());
        if (format == nullptr) {
            Report(text::Fmt("Unknown input format: %s", formatName.c_str()), false, llError);
            return false;
        }
    }

    AVFormatContext* ctx = nullptr;
    AVDictionary* options = nullptr;
    // The options dictionary may be changed by the open call and is freed whatever its result.
    SetLocalProtocolWhitelist(&options);
    const int ret =
        ff::avformat_open_input(&ctx, ToFFmpegFileName(fileName).c_str(), format, &options);
    ff::av_dict_free(&options);
    if (ret < 0) {
        // Only a failed open is logged; the unknown format and stream info failures are kept in
        // LastError only.
        Report(InputErrorText(fileName, ret), true, llError);
        return false;
    }

    if (FindStreamInfoLocked(ctx) < 0) {
        // The context opened above is closed here, since it is not yet stored in context_.
        CloseInputLocked(&ctx);
        Report(text::Fmt("%s: could not find codec parameters", fileName.c_str()), false, llError);
        return false;
    }

    // context_ must be set before RefreshInfo, which reads it; the hint is stored last because
    // CloseFile clears it.
    context_ = ctx;
    ownsContext_ = true;
    RefreshInfo();
    formatHint_ = formatName;
    return true;
}

void TCustomAVProbe::AttachContext(AVFormatContext* context) {
    CheckLibraries();
    CloseFile();
    context_ = context;
    // Not owned, so CloseFile leaves this context open and only forgets it.
    ownsContext_ = false;
    RefreshInfo();
}

void TCustomAVProbe::CloseFile() {
    // An attached context is never closed here, only dropped.
    if (context_ != nullptr && ownsContext_) CloseInputLocked(&context_);
    context_ = nullptr;
    ownsContext_ = false;
    formatHint_.clear();
    RefreshInfo();
}

void TCustomAVProbe::RefreshInfo() {
    // All cached values read -1 without a context; with one, the counts start again from 0 below.
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    if (context_ == nullptr) return;

    // The I/O size is preferred; when it is not positive, the size of the named file is used, and
    // when that too is unknown, the non-positive I/O size (or -1) stays.
    const std::int64_t containerSize = context_->pb != nullptr ? ff::avio_size(context_->pb) : -1;
    if (containerSize > 0) {
        fileSize_ = containerSize;
    } else {
        const std::string name = FileName();
        fileSize_ = FileSizeOf(name) >= 0 ? FileSizeOf(name) : containerSize;
    }
    streamCount_ = static_cast<int>(context_->nb_streams);
    programCount_ = static_cast<int>(context_->nb_programs);
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (int i = 0; i < streamCount_; ++i) {
        switch (context_->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                // The post-increment tests the count before this stream, so only the first stream
                // of each type sets its index.
                if (videoStreamCount_++ == 0) firstVideoStream_ = i;
                break;
            case AVMEDIA_TYPE_AUDIO:
                if (audioStreamCount_++ == 0) firstAudioStream_ = i;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
                break;
            default:
                break;
        }
    }
}

std::string TCustomAVProbe::FileName() const {
    return context_ != nullptr && context_->url != nullptr ? FromFFmpegFileName(context_->url) : "";
}

std::string TCustomAVProbe::FormatName() const {
    return context_ != nullptr && context_->iformat != nullptr ? context_->iformat->name : "";
}

std::string TCustomAVProbe::FormatLongName() const {
    if (context_ == nullptr || context_->iformat == nullptr) return "";
    return context_->iformat->long_name != nullptr ? context_->iformat->long_name : "";
}

void TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
    // Reset first, so a caller without a file gets the defaults.
    info = TFileStreamInfo();
    if (context_ == nullptr) {
        Report("file not loaded.", true, llWarning);
        return;
    }
    info.StartTime = context_->start_time != AV_NOPTS_VALUE ? context_->start_time : -1;
    info.Duration = context_->duration != AV_NOPTS_VALUE ? context_->duration : -1;
    info.BitRate = static_cast<int>(context_->bit_rate);
    const AVDictionary* md = context_->metadata;
    // 0 rather than -1 marks a missing or unparsable creation time.
    info.Timestamp = 0;
    const std::string created = Tag(md, "creation_time");
    std::int64_t whenUs = 0;
    // With duration 0, av_parse_time reads the tag as a date and gives microseconds since 1970,
    // divided down to seconds.
    if (!created.empty() && ff::av_parse_time(&whenUs, created.c_str(), 0) >= 0) {
        info.Timestamp = whenUs / 1000000;
    }
    std::string year = Tag(md, "year");
    if (year.empty()) year = Tag(md, "date");
    // atoi takes the leading number, so "2004-05-12" gives 2004, a track "3/12" gives 3, and a
    // missing tag gives 0.
    info.Year = std::atoi(year.c_str());
    info.Track = std::atoi(Tag(md, "track").c_str());
    info.Title = Tag(md, "title");
    info.Author = Tag(md, "author");
    // "author" is preferred and "artist" used only when it is absent or empty.
    if (info.Author.empty()) info.Author = Tag(md, "artist");
    info.Copyright = Tag(md, "copyright");
    info.Comment = Tag(md, "comment");
    info.Album = Tag(md, "album");
    info.Genre = Tag(md, "genre");
}

AVStream* TCustomAVProbe::StreamOfType(int i, AVMediaType type) {
    if (context_ == nullptr) {
        Report("file not loaded.", true, llWarning);
        return nullptr;
    }
    // Only audio and video are asked for, so any other type is named "video" in the messages.
    const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : "video";
    if (i < 0) {
        // A negative index means the first stream of the type, taken from RefreshInfo.
        i = type == AVMEDIA_TYPE_AUDIO ? firstAudioStream_ : firstVideoStream_;
        if (i == -1) {
            Report(text::Fmt("no %s stream.", kind), true, llError);
            return nullptr;
        }
    }
    if (i >= streamCount_) {
        Report(text::Fmt("stream index #%d is invalid.", i), true, llError);
        return nullptr;
    }
    AVStream* st = context_->streams[i];
    if (st->codecpar->codec_type != type) {
        Report(text::Fmt("stream #%d is not %s stream.", i, kind), true, llError);
        return nullptr;
    }
    return st;
}

void TCustomAVProbe::GetAudioStreamInfo(int i, TAudioStreamInfo& info) {
    info = TAudioStreamInfo();
    AVStream* st = StreamOfType(i, AVMEDIA_TYPE_AUDIO);
    if (st == nullptr) return;
    FillCommon(st, info);
    // Channels come from the channel layout, and the format is the raw sample format value.
    info.Channels = st->codecpar->ch_layout.nb_channels;
    info.SampleRate = st->codecpar->sample_rate;
    info.SampleFormat = st->codecpar->format;
}

void TCustomAVProbe::GetVideoStreamInfo(int i, TVideoStreamInfo& info) {
    info = TVideoStreamInfo();
    AVStream* st = StreamOfType(i, AVMEDIA_TYPE_VIDEO);
    if (st == nullptr) return;
    FillCommon(st, info);
    const AVCodecParameters* par = st->codecpar;
    info.Height = par->height;
    info.Width = par->width;
    const AVRational sar = par->sample_aspect_ratio;
    // Width over height scaled by the sample aspect ratio: 1920x1080 with 1:1 gives about 1.778. 0
    // when either part of the ratio or the height is zero, replacing the -1 default.
    info.DisplayAspectRatio =
        sar.num != 0 && sar.den != 0 && par->height != 0
            ? static_cast<float>(RationalValue(sar) * par->width / par->height)
            : 0.0f;
    info.PixelFormat = par->format;
    info.FrameRateNum = st->r_frame_rate.num;
    info.FrameRateDen = st->r_frame_rate.den;
    info.ColorTransfer = par->color_trc;
    info.ColorPrimaries = par->color_primaries;
    info.TransferName = TransferName(par->color_trc);
    info.PrimariesName = PrimariesName(par->color_primaries);
    info.BitDepth = StreamBitDepth(par);
}

std::string TCustomAVProbe::ColourLine(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    const std::string transfer = TransferName(par->color_trc);
    const std::string primaries = PrimariesName(par->color_primaries);
    const int depth = StreamBitDepth(par);
    // An 8-bit or unknown depth without named transfer or primaries is ordinary and gets no line.
    if (transfer.empty() && primaries.empty() && (depth <= 0 || depth == 8)) return "";
    std::string line = "  Colour: ";
    line += transfer.empty() ? std::string("transfer unspecified") : transfer;
    line += ", " + (primaries.empty() ? std::string("primaries unspecified") : primaries);
    if (depth > 0) line += text::Fmt(", %d bits", depth);
    // Mastering display data is only noted as present; its values are not shown.
    if (ff::av_stream_get_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr) != nullptr)
        line += ", mastering display";
    std::size_t size = 0;
    if (const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
            ff::av_stream_get_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size));
        light != nullptr && size >= sizeof(AVContentLightMetadata)) {
        line += text::Fmt(", MaxCLL %u, MaxFALL %u", light->MaxCLL, light->MaxFALL);
    }
    return line;
}

std::string TCustomAVProbe::MetadataBlock(const void* metadataPtr, const std::string& p) {
    const auto* metadata = static_cast<const AVDictionary*>(metadataPtr);
    // A null dictionary counts as empty.
    const int count = metadata != nullptr ? ff::av_dict_count(metadata) : 0;
    if (count == 0) return "";
    // A dictionary holding only the language gives no block, since the language already appears in
    // the stream line.
    if (count == 1 && ff::av_dict_get(metadata, "language", nullptr, 0) != nullptr) return "";
    std::string text = text::Fmt("%sMetadata:", p.c_str());
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop walks the whole
    // dictionary in order.
    while ((e = ff::av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        std::string key = e->key;
        if (key == "language") continue;
        const auto mapped = Id3Names().find(key);
        // ID3 frame names are shown under their plain names, e.g. "TIT2" as "title"; other keys
        // unchanged.
        if (mapped != Id3Names().end()) key = mapped->second;
        text += "\r\n" + text::Fmt("%s  %-16s: %s", p.c_str(), key.c_str(), e->value);
    }
    return text;
}

std::string TCustomAVProbe::StreamLine(int i) {
    // Needs a loaded context and a valid index; GetFileInfoText is the only caller and checks
    // both.
    AVStream* st = context_->streams[i];
    std::string line = text::Fmt("Stream #%d", i);
    if ((context_->iformat->flags & AVFMT_SHOW_IDS) != 0) line += text::Fmt("[0x%x]", st->id);
    const std::string language = Tag(st->metadata, "language");
    if (!language.empty()) line += text::Fmt("(%s)", language.c_str());
    int g = ff::av_gcd(st->time_base.num, st->time_base.den);
    // gcd is 0 only when both parts are 0; 1 avoids dividing by it. A time base of 2/50 prints as
    // 1/25.
    if (g == 0) g = 1;
    line += text::Fmt(", %d/%d", st->time_base.num / g, st->time_base.den / g);

    char description[256] = "";
    // The codec description comes from a temporary codec context; if it cannot be allocated or
    // filled, the description stays empty.
    if (AVCodecContext* codec = ff::avcodec_alloc_context3(nullptr)) {
        if (ff::avcodec_parameters_to_context(codec, st->codecpar) >= 0) {
            ff::avcodec_string(description, sizeof description, codec, 0);
        }
        ff::avcodec_free_context(&codec);
    }
    line += std::string(": ") + description;

    const AVCodecParameters* par = st->codecpar;
    const AVRational sar = st->sample_aspect_ratio;
    // PAR and DAR are added only when the stream's aspect ratio is set and differs from the codec
    // parameters'. For 720x576 with 16:15 the product is 11520:8640, reduced to 4:3.
    if (sar.num != 0 &&
        (sar.num != par->sample_aspect_ratio.num || sar.den != par->sample_aspect_ratio.den)) {
        AVRational dar{};
        ff::av_reduce(&dar.num, &dar.den, static_cast<std::int64_t>(par->width) * sar.num,
                      static_cast<std::int64_t>(par->height) * sar.den, 1024 * 1024);
        line =
            text::Fmt("%s, PAR %d:%d DAR %d:%d", line.c_str(), sar.num, sar.den, dar.num, dar.den);
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (st->avg_frame_rate.den != 0 && st->avg_frame_rate.num != 0)
            line += RateText(RationalValue(st->avg_frame_rate), "fps");
        if (st->r_frame_rate.den != 0 && st->r_frame_rate.num != 0)
            line += RateText(RationalValue(st->r_frame_rate), "tbr");
        if (st->time_base.den != 0 && st->time_base.num != 0)
            line += RateText(1 / RationalValue(st->time_base), "tbn");
    }
    // Done after the rate checks, which test the denominator themselves, and before the rescales,
    // which divide by it.
    RepairTimeBase(st);
    const AVRational us{1, AV_TIME_BASE};
    if (st->start_time != AV_NOPTS_VALUE) {
        line += ", StartTime: " + SecondsText(ff::av_rescale_q(st->start_time, st->time_base, us));
    }
    line += st->duration != AV_NOPTS_VALUE
                ? ", Duration: " + DurationText(ff::av_rescale_q(st->duration, st->time_base, us))
                : std::string(", Duration: N/A");
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const std::string colour = ColourLine(st);
        if (!colour.empty()) line += "\r\n" + colour;
    }
    const std::string block = MetadataBlock(st->metadata, "  ");
    if (!block.empty()) line += "\r\n" + block;
    return line;
}

std::string TCustomAVProbe::GetFileInfoText() {
    if (context_ == nullptr) return "";
    std::vector<std::string> lines;
    lines.push_back("File Name: " + FileName());
    lines.push_back("Format Name: " + FormatName());
    lines.push_back("Format Long Name: " + FormatLongName());
    lines.push_back("File Size: " + SizeText(fileSize_));
    // A negative duration is also shown as N/A.
    lines.push_back(context_->duration == AV_NOPTS_VALUE || context_->duration < 0
                        ? std::string("Duration: N/A")
                        : "Duration: " + DurationText(context_->duration));
    if (context_->start_time != AV_NOPTS_VALUE && context_->start_time >= 0) {
        lines.push_back("StartTime: " + SecondsText(context_->start_time));
    }
    lines.push_back(
        context_->bit_rate < 1
            ? std::string("Bit Rate: N/A")
            : text::Fmt("Bit Rate: %lld kb/s", static_cast<long long>(context_->bit_rate / 1000)));
    TFileStreamInfo info;
    // The context is known to be loaded here, so this call reports nothing.
    GetFileStreamInfo(info);
    if (info.Timestamp > 0) {
        lines.push_back("Time Stamp: " +
                        DateTimeText("yyyy-mm-dd hh:nn:ss", UnixTimeToDateTime(info.Timestamp)));
    }
    std::string block = MetadataBlock(context_->metadata, "");
    if (!block.empty()) lines.push_back(block);

    // Streams are listed under each program they belong to; those that no program names follow at
    // the end. A stream in several programs is printed under each.
    std::vector<bool> listed(context_->nb_streams, false);
    for (unsigned p = 0; p < context_->nb_programs; ++p) {
        const AVProgram* program = context_->programs[p];
        // Transport streams name these "service_provider" and "service_name".
        std::string provider = Tag(program->metadata, "provider_name");
        if (provider.empty()) provider = Tag(program->metadata, "service_provider");
        std::string name = Tag(program->metadata, "name");
        if (name.empty()) name = Tag(program->metadata, "service_name");
        lines.push_back(text::Fmt("Program %d %s@%s", program->id,
                                  provider.empty() ? "N/A" : provider.c_str(),
                                  name.empty() ? "N/A" : name.c_str()));
        block = MetadataBlock(program->metadata, "  ");
        if (!block.empty()) lines.push_back(block);
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            const unsigned s = program->stream_index[k];
            // Indexes past the stream count are skipped.
            if (s >= context_->nb_streams) continue;
            lines.push_back(StreamLine(static_cast<int>(s)));
            listed[s] = true;
        }
    }
    for (unsigned s = 0; s < context_->nb_streams; ++s) {
        if (!listed[s]) lines.push_back(StreamLine(static_cast<int>(s)));
    }

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines are joined with CR LF and none is added after the last.
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

}  // namespace zorvex
