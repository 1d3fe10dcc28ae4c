/*
 * Derives from a catalogue format the ffprobe facts its output should have, and checks real files
 * against them. DefaultOutputRecord drives the settings controller to get a format's output
 * record. ExpectedFacts turns that record into ProbeFacts through the container and codec tables.
 * FfmpegArguments turns the same record into ffmpeg options. Probe reads a file's facts back, and
 * Differences compares expected with actual facts as text.
 */
#include "tests/tools/format_expectations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "app/core/formats/duration_reader.h"
#include "app/core/formats/format_settings.h"
#include "app/core/formats/settings_controller.h"
#include "tests/support/process.h"

namespace zorvex::test {
namespace {

// Names as ffprobe reports them. An empty video name gives an empty expected video codec unless
// the record names one, and Differences then skips the frame checks.
struct ContainerFacts {
    const char* formatName;
    const char* video;  // the muxer's default video codec
    const char* audio;
};

// Keyed by forced container, disc target or file extension.
const std::map<std::string, ContainerFacts>& Containers() {
    // mp4, mov and m4a share this name because ffprobe reports one demuxer name list for all of
    // them.
    static const char* kMov = "mov,mp4,m4a,3gp,3g2,mj2";
    // ExpectedFacts looks keys up with at(), so a key missing here throws std::out_of_range and
    // fails the test.
    static const std::map<std::string, ContainerFacts> table = {
        {"mpg", {"mpeg", "mpeg1video", "mp2"}},
        {"vob", {"mpeg", "mpeg2video", "mp2"}},
        {"vcd", {"mpeg", "mpeg1video", "mp2"}},
        {"svcd", {"mpeg", "mpeg2video", "mp2"}},
        {"dvd", {"mpeg", "mpeg2video", "ac3"}},
        {"mp4", {kMov, "h264", "aac"}},
        {"mov", {kMov, "h264", "aac"}},
        {"m4a", {kMov, "", "aac"}},
        {"mkv", {"matroska,webm", "h264", "vorbis"}},
        {"avi", {"avi", "mpeg4", "mp3"}},
        {"flv", {"flv", "flv1", "mp3"}},
        {"swf", {"swf", "flv1", "mp3"}},
        {"rm", {"rm", "rv10", "ac3"}},
        {"wmv", {"asf", "msmpeg4v3", "wmav2"}},
        {"asf", {"asf", "msmpeg4v3", "wmav2"}},
        {"wma", {"asf", "", "wmav2"}},
        {"mp3", {"mp3", "", "mp3"}},
        {"wav", {"wav", "", "pcm_s16le"}},
        {"ac3", {"ac3", "", "ac3"}},
        {"ogg", {"ogg", "", "vorbis"}},
        {"mp2", {"mp3", "", "mp2"}},
        {"flac", {"flac", "", "flac"}},
        {"amr", {"amr", "", "amr_nb"}},
    };
    return table;
}

// Encoder name -> the codec name ffprobe reports.
std::string CodecOf(const std::string& encoder) {
    static const std::map<std::string, std::string> table = {
        {"libx264", "h264"},   {"libxvid", "mpeg4"},    {"msmpeg4", "msmpeg4v3"},
        {"libmp3lame", "mp3"}, {"libvorbis", "vorbis"}, {"libopencore_amrnb", "amr_nb"},
        {"libfaac", "aac"},
    };
    // Encoders not listed pass through unchanged, so an encoder whose name equals its codec name,
    // such as "mpeg2video", needs no entry.
    auto it = table.find(encoder);
    return it == table.end() ? encoder : it->second;
}

const char* TargetName(int type) {
    // Only types 1 to 3 name a disc target. The empty result for any other type means no target in
    // ExpectedFacts.
    return type == 1 ? "vcd" : type == 2 ? "svcd" : type == 3 ? "dvd" : "";
}

std::string Extension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // Only a dot after the last slash counts, so "dir.v1/clip" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // Lowercased, so "CLIP.MP4" gives the key "mp4".
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext;
}

// "480*272  (PSP ...)": width, one separator, height, anything after.
bool ParseSize(const std::string& text, int& width, int& height) {
    // For "480*272  (PSP ...)", strtol stops at '*', the separator is skipped, and 272 is read
    // from there. The width is assigned before any check, so a false result can still have changed
    // it.
    char* end = nullptr;
    width = static_cast<int>(std::strtol(text.c_str(), &end, 10));
    if (end == text.c_str() || *end == '\0') return false;
    const char* rest = end + 1;
    height = static_cast<int>(std::strtol(rest, &end, 10));
    return end != rest;
}

double ParseRate(const std::string& text) {
    const auto slash = text.find('/');
    // "25" parses directly. "30000/1001" gives about 29.97. A zero denominator gives 0.
    if (slash == std::string::npos) return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den == 0 ? 0 : std::atof(text.substr(0, slash).c_str()) / den;
}

}  // namespace

TOutputOptions DefaultOutputRecord(int formatId, const std::string& source,
                                   const std::string& outputFolder) {
    app::KnownDurationReader reader(3'000'000);
    app::FormatSettingsController controller(reader, nullptr);
    app::TFormatSettings fmt;
    app::ResetFormatSettings(fmt);
    fmt.FmtSourceFile = source;
    controller.OfferCutRange(true);
    // FmtOutputFile is read from fmt only after Confirm, and ApplyFormatSettings then fills the
    // rest of the record from the same fmt.
    controller.Show(formatId, fmt, outputFolder);
    controller.Confirm();
    TOutputOptions out;
    InitOutputOptions(out);
    out.FileName = fmt.FmtOutputFile;
    app::ApplyFormatSettings(fmt, true, out);
    return out;
}

ProbeFacts ExpectedFacts(const TOutputOptions& r, const SourceClip& source) {
    const std::string target = TargetName(r.TargetType);
    // Precedence: a forced container, then a disc target, then the file extension. TargetType 3
    // with no FileFormat gives "dvd": mpeg, mpeg2video, ac3.
    const std::string key = !r.FileFormat.empty() ? r.FileFormat
                            : !target.empty()     ? target
                                                  : Extension(r.FileName);
    const ContainerFacts& container = Containers().at(key);
    ProbeFacts f;
    f.formatName = container.formatName;

    // Disc targets: PAL unless NTSC was asked for (the source runs at 25 fps).
    const bool ntsc = r.TargetNorm == 2;
    if (!r.DisableVideo) {
        f.videoCodec = !r.VideoCodec.empty() ? CodecOf(r.VideoCodec) : container.video;
        f.width = source.width;
        f.height = source.height;
        f.fps = source.fps;
        if (target == "vcd") {
            f.width = 352, f.height = ntsc ? 240 : 288;
        } else if (target == "svcd") {
            f.width = 480, f.height = ntsc ? 480 : 576;
        } else if (target == "dvd") {
            f.width = 720, f.height = ntsc ? 480 : 576;
        }
        // Disc targets force their frame rate, but an explicit FrameSize or FrameRate in the
        // record still overrides both size and rate.
        if (!target.empty()) f.fps = ntsc ? 30000.0 / 1001 : 25;
        if (!r.FrameSize.empty()) ParseSize(r.FrameSize, f.width, f.height);
        if (!r.FrameRate.empty()) f.fps = ParseRate(r.FrameRate);
    }
    f.audioCodec = !r.AudioCodec.empty() ? CodecOf(r.AudioCodec) : container.audio;
    // DVD expects 48000 Hz, VCD and SVCD 44100 Hz, and other formats keep the source rate. A
    // positive rate in the record wins over all of these.
    f.sampleRate = target.empty() ? source.sampleRate : target == "dvd" ? 48000 : 44100;
    if (r.AudioSampleRate > 0) f.sampleRate = r.AudioSampleRate;
    f.channels = target.empty() ? source.channels : 2;
    if (r.AudioChannels > 0) f.channels = r.AudioChannels;
    return f;
}

std::vector<std::string> FfmpegArguments(const TOutputOptions& r) {
    std::vector<std::string> a;
    auto add = [&a](std::string name, std::string value) {
        a.push_back(std::move(name));
        a.push_back(std::move(value));
    };
    // TargetNorm 1 with TargetType 3 gives "-target pal-dvd". Norm 0 gives the bare "dvd".
    if (r.TargetType >= 1 && r.TargetType <= 3) {
        const char* norm = r.TargetNorm == 1 ? "pal-" : r.TargetNorm == 2 ? "ntsc-" : "";
        add("-target", std::string(norm) + TargetName(r.TargetType));
    }
    if (!r.VideoCodec.empty()) add("-c:v", r.VideoCodec);
    if (!r.VideoTag.empty()) add("-tag:v", r.VideoTag);
    int width = 0, height = 0;
    // The size is rewritten as WxH because the record's text can carry a label after the numbers.
    if (!r.FrameSize.empty() && ParseSize(r.FrameSize, width, height)) {
        add("-s", std::to_string(width) + "x" + std::to_string(height));
    }
    if (!r.FrameRate.empty()) add("-r", r.FrameRate);
    if (!r.FrameAspectRatio.empty()) add("-aspect", r.FrameAspectRatio);
    if (r.VideoBitrate > 0) add("-b:v", std::to_string(r.VideoBitrate));
    if (!r.VideoFilters.empty()) add("-vf", r.VideoFilters);
    if (r.DisableVideo) a.push_back("-vn");
    if (!r.AudioCodec.empty()) add("-c:a", r.AudioCodec);
    if (r.AudioBitrate > 0) add("-b:a", std::to_string(r.AudioBitrate));
    if (r.AudioSampleRate > 0) add("-ar", std::to_string(r.AudioSampleRate));
    if (r.AudioChannels > 0) add("-ac", std::to_string(r.AudioChannels));
    // The volume is divided by 256, so 256 gives "volume=1.000000" and 512 gives
    // "volume=2.000000". A negative value adds no filter.
    if (r.AudioVolume >= 0) add("-af", "volume=" + std::to_string(r.AudioVolume / 256.0));
    if (!r.FileFormat.empty()) add("-f", r.FileFormat);
    // Duration is in microseconds: 3000000 becomes "-t 3.000000".
    if (r.Duration != NoPtsValue) add("-t", std::to_string(r.Duration / 1e6));
    return a;
}

ProbeFacts Probe(const std::string& file, std::string* err) {
    // compact=p=1:nk=0 prints one line per section, such as
    // "stream|codec_type=audio|codec_name=aac|...".
    ProcessResult p = RunProcess(
        "/usr/bin/ffprobe",
        {"-v", "error", "-show_entries",
         "format=format_name:stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,"
         "channels",
         "-of", "compact=p=1:nk=0", file});
    ProbeFacts f;
    // On failure the facts stay empty, including formatName, which is what callers test before
    // comparing.
    if (p.exitCode != 0) {
        if (err) *err = p.err;
        return f;
    }
    std::istringstream lines(p.out);
    std::string line;
    std::string formatName;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part, section;
        // The first field is the section name, and every later "key=value" field goes into the
        // map.
        std::getline(parts, section, '|');
        while (std::getline(parts, part, '|')) {
            const auto eq = part.find('=');
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (section == "format") {
            formatName = fields["format_name"];
        } else if (section == "stream" && fields["codec_type"] == "video" && f.videoCodec.empty()) {
            f.videoCodec = fields["codec_name"];
            f.width = std::atoi(fields["width"].c_str());
            f.height = std::atoi(fields["height"].c_str());
            f.fps = ParseRate(fields["r_frame_rate"]);
        } else if (section == "stream" && fields["codec_type"] == "audio" && f.audioCodec.empty()) {
            f.audioCodec = fields["codec_name"];
            f.sampleRate = std::atoi(fields["sample_rate"].c_str());
            f.channels = std::atoi(fields["channels"].c_str());
        }
    }
    f.formatName = formatName;
    return f;
}

// Returns "" when everything matches. Otherwise each mismatch adds "what actual (expected e) ".
std::string Differences(const ProbeFacts& e, const ProbeFacts& a) {
    std::ostringstream out;
    auto check = [&out](const char* what, const auto& expected, const auto& actual) {
        if (!(expected == actual))
            out << what << " " << actual << " (expected " << expected << ") ";
    };
    check("container", e.formatName, a.formatName);
    check("video", e.videoCodec, a.videoCodec);
    // Size and rate are compared only when video is expected, so audio-only formats pass with zero
    // frame facts.
    if (!e.videoCodec.empty()) {
        check("width", e.width, a.width);
        check("height", e.height, a.height);
        // The allowed error is 1% of the expected rate, so 25 fps accepts 24.75 to 25.25.
        if (std::abs(a.fps - e.fps) > e.fps * 0.01)
            out << "fps " << a.fps << " (expected " << e.fps << ") ";
    }
    check("audio", e.audioCodec, a.audioCodec);
    check("rate", e.sampleRate, a.sampleRate);
    check("channels", e.channels, a.channels);
    return out.str();
}

}  // namespace zorvex::test
