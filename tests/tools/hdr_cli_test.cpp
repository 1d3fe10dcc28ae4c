// HDR sources through the command line: probe names their colour, and a
// catalogue format (8-bit H.264 in MP4) gets SDR BT.709 pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixtures.h"
#include "tests/support/hdr_fixtures.h"
#include "tests/support/process.h"

namespace zorvex {
namespace {

using test::RunProcess;

// Both sources go to one probe run, so its output must hold a colour line for each; the newline
// and two-space indent on either side make each match a whole line, not part of one.
TEST(CliHdr, ProbeNamesTransferPrimariesAndDepth) {
    const auto r = RunProcess(ZORVEX_CLI_PATH, {"probe", test::Hdr10Source(), test::HlgSource()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n  Colour: PQ (SMPTE ST 2084), BT.2020, 10 bits\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n  Colour: HLG (ARIB STD-B67), BT.2020, 10 bits\n"), std::string::npos)
        << r.out;
}

TEST(CliHdr, Hdr10IntoFormat506ComesOutBt709) {
    test::TempDir dir;
    const auto r = RunProcess(
        ZORVEX_CLI_PATH, {"convert", "--format", "506", "--out", dir.Path(), test::Hdr10Source()});
    // ASSERT rather than EXPECT, because after a failed conversion there is no file to probe.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string output = dir.File("hdr10_pq.mp4");
    ASSERT_TRUE(std::filesystem::exists(output)) << r.out;
    // compact=p=0 prints one line of key=value pairs joined by "|" with no section prefix, so the
    // whole output can be compared as one string, in ffprobe's field order rather than the order
    // requested.
    const auto probed =
        RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=pix_fmt,color_transfer,color_primaries,color_space",
                                        "-of", "compact=p=0", output});
    EXPECT_EQ(probed.out,
              "pix_fmt=yuv420p|color_space=bt709|color_transfer=bt709|color_primaries=bt709\n");
}

}  // namespace
}  // namespace zorvex
