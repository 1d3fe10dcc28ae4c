// The efficient formats (ids from 600) convert a short clip with sound into the
// container, codecs, tag and pixel format they promise, as ffprobe sees them;
// and --quality sets a constant quality that the file size follows.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"

namespace zorvex::test {
namespace {

std::string SmallClip() {
    return Fixture("efficient_clip_1s.avi",
                   "-f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i "
                   "sine=frequency=440:sample_rate=44100 -ac 2 -t 1 -c:v mpeg4 -q:v 3 -c:a "
                   "libmp3lame");
}

// "codec,tag,pixel format" of the video stream, "codec,rate,channels" of the
// audio stream and the format name, one per line as ffprobe prints them.
std::string ProbeSummary(const std::string& file) {
    const ProcessResult video = RunProcess(
        "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                             "stream=codec_name,codec_tag_string,pix_fmt", "-of", "csv=p=0", file});
    const ProcessResult audio = RunProcess(
        "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                             "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file});
    const ProcessResult format =
        RunProcess("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of",
                                        "default=noprint_wrappers=1:nokey=1", file});
    return "video " + video.out + "audio " + audio.out + "format " + format.out;
}

// The output file of a successful convert run ("done FILE" on its first line).
std::string Converted(const ProcessResult& run) {
    const std::string prefix = "done ";
    if (run.exitCode != 0 || run.out.rfind(prefix, 0) != 0) return {};
    return run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
}

// The bytes of the video stream's packets: the sound's share of a short clip
// would hide the picture's.
std::uintmax_t VideoBytes(const std::string& file) {
    const ProcessResult run =
        RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                        "packet=size", "-of", "csv=p=0", file});
    std::istringstream in(run.out);
    std::uintmax_t total = 0;
    for (std::uintmax_t size = 0; in >> size;) total += size;
    return total;
}

struct Case {
    int format;
    std::vector<std::string> choices;  // extra convert options
    const char* expected;
};

class EfficientFormat : public ::testing::TestWithParam<Case> {};

TEST_P(EfficientFormat, ConvertsToWhatItPromises) {
    const Case& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"convert", "--format", std::to_string(c.format), "--out",
                                     dir.Path()};
    args.insert(args.end(), c.choices.begin(), c.choices.end());
    args.push_back(SmallClip());
    const ProcessResult run = RunProcess(ZORVEX_CLI_PATH, args, {}, 300);
    const std::string output = Converted(run);
    ASSERT_FALSE(output.empty()) << run.out << run.err;
    EXPECT_EQ(ProbeSummary(output), c.expected);
}

// With its preselected choices, then the other encoders and bit depths offered.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, EfficientFormat,
    ::testing::Values(
        Case{600,
             {},
             "video hevc,hvc1,yuv420p\naudio aac,48000,2\nformat mov,mp4,m4a,3gp,3g2,mj2\n"},
        Case{600,
             {"--video-encoder", "H265/HEVC 10位视频压缩器"},
             "video hevc,hvc1,yuv420p10le\naudio aac,48000,2\nformat mov,mp4,m4a,3gp,3g2,mj2\n"},
        Case{601,
             {},
             "video hevc,[0][0][0][0],yuv420p10le\naudio opus,48000,2\nformat matroska,webm\n"},
        Case{601,
             {"--video-encoder", "H265/HEVC视频压缩器", "--audio-encoder", "AAC音频编码器"},
             "video hevc,[0][0][0][0],yuv420p\naudio aac,48000,2\nformat matroska,webm\n"},
        Case{
            602, {}, "video av1,av01,yuv420p\naudio aac,48000,2\nformat mov,mp4,m4a,3gp,3g2,mj2\n"},
        Case{603,
             {"--video-encoder", "AV1 10位视频压缩器"},
             "video av1,[0][0][0][0],yuv420p10le\naudio opus,48000,2\nformat matroska,webm\n"},
        Case{604, {}, "video vp9,[0][0][0][0],yuv420p\naudio opus,48000,2\nformat matroska,webm\n"},
        Case{605, {}, "video audio opus,48000,2\nformat ogg\n"},
        Case{606, {}, "video audio alac,44100,2\nformat mov,mp4,m4a,3gp,3g2,mj2\n"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return "Format" + std::to_string(info.param.format) + "_" + std::to_string(info.index);
    });

// One --quality number gives a clearly smaller picture at a worse quality on
// every encoder's own scale, the existing H.264 formats included.
TEST(ConstantQuality, LowerQualityGivesSmallerFiles) {
    for (int format : {506, 600, 602, 604}) {
        std::uintmax_t sizes[2] = {0, 0};
        const int qualities[2] = {20, 34};
        for (int i = 0; i < 2; ++i) {
            TempDir dir;
            const ProcessResult run =
                RunProcess(ZORVEX_CLI_PATH,
                           {"convert", "--format", std::to_string(format), "--quality",
                            std::to_string(qualities[i]), "--out", dir.Path(), SmallClip()},
                           {}, 300);
            const std::string output = Converted(run);
            ASSERT_FALSE(output.empty()) << format << ": " << run.out << run.err;
            sizes[i] = VideoBytes(output);
        }
        EXPECT_GT(sizes[0], sizes[1] * 3 / 2) << "format " << format;
    }
}

// The engine's crf reaches the encoder's own option, whatever its scale.
TEST(ConstantQuality, TranscodeSetsTheEncodersOwnCrf) {
    for (const char* encoder : {"libx265", "libsvtav1", "libvpx-vp9"}) {
        std::uintmax_t sizes[2] = {0, 0};
        const char* crfs[2] = {"18", "45"};
        for (int i = 0; i < 2; ++i) {
            TempDir dir;
            const std::string output = dir.Path() + "/out.mkv";
            const ProcessResult run = RunProcess(
                ZORVEX_CLI_PATH,
                {"transcode", "--strict", "--set", std::string("vcodec=") + encoder, "--set",
                 std::string("crf=") + crfs[i], "--set", "an=", SmallClip(), output});
            ASSERT_EQ(run.exitCode, 0) << encoder << ": " << run.out << run.err;
            sizes[i] = VideoBytes(output);
        }
        EXPECT_GT(sizes[0], sizes[1] * 3 / 2) << encoder;
    }
}

TEST(ConstantQuality, RefusesWhatItCannotApply) {
    const std::string clip = SmallClip();
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--format", "600", "--quality", "52"},
          std::vector<std::string>{"--format", "600", "--quality", "high"},
          std::vector<std::string>{"--format", "605", "--quality", "23"},
          std::vector<std::string>{"--format", "500", "--quality", "23"}}) {
        std::vector<std::string> all = {"convert", "--out", dir.Path()};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(clip);
        const ProcessResult run = RunProcess(ZORVEX_CLI_PATH, all);
        EXPECT_EQ(run.exitCode, 2) << args[1] << " " << args[3] << ": " << run.err;
    }
}

}  // namespace
}  // namespace zorvex::test
