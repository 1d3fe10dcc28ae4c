// HDR sources (PQ, HLG; BT.2020, 10-bit HEVC) into 8-bit outputs come out as
// SDR BT.709, with the pictures ffmpeg's own zscale+tonemap chain gives; a
// 10-bit output keeps the source's colour. ffprobe and ffmpeg are the oracles.
#include <gtest/gtest.h>

#include <map>

#include "tests/media/engine/engine_fixture.h"
#include "tests/media/engine/transcode_support.h"
#include "tests/support/hdr_fixtures.h"

namespace zorvex::test {
namespace {

// ffprobe's colour fields of the first video stream.
std::map<std::string, std::string> ColourOf(const std::string& path) {
    // ffprobe's default writer without wrappers prints one "key=value" line per requested field of
    // the first video stream.
    const ProcessResult r =
        RunProcess("/usr/bin/ffprobe",
                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries", "-of",
                    "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // Stdout is split at each newline, and each line at its first '='. A final line without a
    // newline still counts, because end then falls back to the size. Lines without '=' are
    // skipped, and a repeated key keeps its last value. Empty output gives an empty map, so the
    // at() calls below throw instead of comparing.
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

// Average of the whole-picture mean luma over every decoded picture. It gives -1 when nothing
// decodes, which fails the "above 60" and "near" checks rather than passing quietly.
double MeanLumaOf(const std::string& path) {
    const auto pictures = DecodePictures(path);
    double sum = 0;
    for (const auto& p : pictures) sum += MeanLuma(p.get(), 0, 0, p->width, p->height);
    return pictures.empty() ? -1 : sum / static_cast<double>(pictures.size());
}

class HdrOutputTest : public EngineTest {
protected:
    TempDir dir_;
};

TEST_F(HdrOutputTest, EightBitOutputsAreToneMappedToBt709) {
    struct Case {
        std::string source, oracle;
    } cases[] = {
        {Hdr10Source(), "hdr10_pq_oracle.mp4"},
        {HlgSource(), "hdr_hlg_oracle.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The oracle is encoded losslessly with libx264 (-qp 0), as our output is, so the two
        // pictures differ only by how each was tone mapped, not by encoding loss.
        const std::string oracle = Fixture(c.oracle, "-i " + c.source + " -vf " + kOracleToneMap +
                                                         " -c:v libx264 -preset ultrafast -qp 0");
        // Every case writes the same file name; the later case overwrites the earlier one's
        // output.
        const std::string output = dir_.File("out.mp4");
        engine.Reset();
        const RunOutcome r = RunTask(engine, c.source, output,
                                     {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"qp", "0"}});
        ASSERT_TRUE(r.started) << r.configError;
        ASSERT_TRUE(r.finished && !r.failed) << r.message;
        const auto colour = ColourOf(output);
        // An 8-bit output must be tagged fully as limited-range BT.709, not keep any of the
        // source's BT.2020 or PQ/HLG tags.
        EXPECT_EQ(colour.at("pix_fmt"), "yuv420p");
        EXPECT_EQ(colour.at("color_transfer"), "bt709");
        EXPECT_EQ(colour.at("color_primaries"), "bt709");
        EXPECT_EQ(colour.at("color_space"), "bt709");
        EXPECT_EQ(colour.at("color_range"), "tv");
        // The pictures left untouched would be far darker than the mapped ones.
        const double ours = MeanLumaOf(output), theirs = MeanLumaOf(oracle);
        // The oracle itself must be bright, so that matching it really shows mapping took place.
        // It also catches an oracle that decoded to nothing (-1).
        EXPECT_GT(theirs, 60);
        // Within 2 luma levels of ffmpeg's own chain.
        EXPECT_NEAR(ours, theirs, 2.0);
    }
}

// SDR sources go through exactly the filters they always did.
TEST_F(HdrOutputTest, SdrSourcesAreNotToneMapped) {
    // The source is tagged explicitly as BT.709 in all three fields, so it gives no HDR signal at
    // all.
    const std::string source =
        Fixture("hdr_sdr_bt709.mkv",
                "-f lavfi -i testsrc2=size=320x180:rate=25 -t 0.4 -c:v libx264 -preset ultrafast "
                "-color_primaries bt709 -color_trc bt709 -colorspace bt709");
    const RunOutcome r = RunTask(engine, source, dir_.File("sdr.mp4"), {{"vcodec", "libx264"}});
    ASSERT_TRUE(r.finished && !r.failed) << r.message;
    EXPECT_FALSE(Logged(llVerbose, "tonemap"));
    EXPECT_FALSE(Logged(llVerbose, "zscale"));
    // The filter line must still appear, so the absence of "tonemap" and "zscale" cannot come from
    // verbose logging being off.
    EXPECT_TRUE(Logged(llVerbose, "Video filters of output stream #0.0: "));
}

TEST_F(HdrOutputTest, TenBitOutputsKeepTheSourceColour) {
    const std::string output = dir_.File("keep.mkv");
    // A 10-bit HEVC output, with x265's own logging kept to errors.
    const RunOutcome r = RunTask(engine, Hdr10Source(), output,
                                 {{"vcodec", "libx265"},
                                  {"pix_fmt", "yuv420p10le"},
                                  {"preset", "ultrafast"},
                                  {"x265-params", "log-level=error"}});
    ASSERT_TRUE(r.started) << r.configError;
    ASSERT_TRUE(r.finished && !r.failed) << r.message;
    const auto colour = ColourOf(output);
    EXPECT_EQ(colour.at("pix_fmt"), "yuv420p10le");
    EXPECT_EQ(colour.at("color_transfer"), "smpte2084");
    EXPECT_EQ(colour.at("color_primaries"), "bt2020");
    EXPECT_EQ(colour.at("color_space"), "bt2020nc");
    EXPECT_FALSE(Logged(llVerbose, "tonemap"));
    // The source has its mastering display and light levels in the SEI only;
    // they come out in the output's SEI, as the decoder hands them to players.
    const ProcessResult frames =
        RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-read_intervals",
                                        "%+#1", "-show_frames", output});
    // Each line is matched with its newline, so "max_content=1000" cannot match inside a longer
    // value such as "max_content=10000".
    for (const char* line : {"side_data_type=Mastering display metadata", "red_x=34000/50000",
                             "green_y=34500/50000", "max_luminance=10000000/10000",
                             "min_luminance=1/10000", "max_content=1000", "max_average=400"}) {
        EXPECT_NE(frames.out.find(std::string(line) + "\n"), std::string::npos) << line << " in\n"
                                                                                << frames.out;
    }
}

}  // namespace
}  // namespace zorvex::test
