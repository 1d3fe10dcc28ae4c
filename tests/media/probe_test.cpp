/*
 * Exercises TAVProbe on small media files that Fixture builds from the ffmpeg arguments given. The
 * ProbeTest fixture loads the converter libraries before each test and installs a log callback
 * that appends each message to logged as "level:text". Tests then check both results and logging.
 * Each test calls LoadFile first, then checks the stream counts, the CRLF-separated report from
 * GetFileInfoText, or the per-stream info structures. Failures are read back through LastError.
 * One plain TEST runs without the fixture, to see LoadFile throw instead.
 */
#include "media/probe.h"

#include <gtest/gtest.h>

#include "media/exception.h"
#include "media/log.h"
#include "media/util.h"
#include "tests/support/fixtures.h"
#include "tests/support/hdr_fixtures.h"

namespace zorvex {
namespace {

using test::Fixture;

// A 2-second 160x120 clip at 25 fps with MPEG-4 video and stereo 44100 Hz MP3 audio. Several tests
// reuse it, one as raw bytes to cut in half.
std::string AviMpeg4Mp3() {
    return Fixture("probe_mpeg4_mp3_25fps.avi",
                   "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=r=44100 -t 2 "
                   "-c:v mpeg4 -c:a libmp3lame -ac 2");
}

class ProbeTest : public ::testing::Test {
protected:
    // Runs before every TEST_F in this file. No probe call works until the converter libraries are
    // loaded, so the load comes first.
    void SetUp() override {
        test::LoadConverterLibrariesOrFail();
        // Turned off before the callback is set; the callback collects each message into logged
        // for the test to read after a probe call.
        Logger().SetTriggerEventInMainThread(false);
        Logger().SetOnLog(
            [this](TFFLogger*, std::uint32_t, TLogLevel level, const std::string& text) {
                // The numeric level comes first, so FailuresAreReportedByResult can build the same
                // string from llError and LastError.
                logged.push_back(std::to_string(level) + ":" + text);
            });
    }
    // Only the log callback fills this; ForcedFormat clears it so it can check that a refused
    // format logs nothing.
    std::vector<std::string> logged;
    TAVProbe probe;
};

// Wrapping both sides in CRLF makes this a whole-line match, first and last lines included: "Bit
// Rate: 705 kb/s" matches only a line that is exactly that, not a longer line that starts or ends
// with it.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\r\n" + text + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST_F(ProbeTest, DescribesAnAviFile) {
    const std::string file = AviMpeg4Mp3();
    // ASSERT stops the test here, so the later queries never run against a probe with no file;
    // LastError explains the failure.
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastError();
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.VideoStreamCount(), 1);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    EXPECT_EQ(probe.SubtitleStreamCount(), 0);
    // Stream indexes follow the file's own order: video at 0, audio at 1.
    EXPECT_EQ(probe.FirstVideoStream(), 0);
    EXPECT_EQ(probe.FirstAudioStream(), 1);
    // The reported size must equal the size on disk.
    EXPECT_EQ(probe.FileSize(), FileSizeOf(file));

    const std::string text = probe.GetFileInfoText();
    // rfind with position 0 is a starts-with test: the report must open with these three lines in
    // this order, followed by the size.
    EXPECT_EQ(text.rfind("File Name: " + file +
                             "\r\nFormat Name: avi\r\n"
                             "Format Long Name: AVI (Audio Video Interleaved)\r\nFile Size: ",
                         0),
              0u)
        << text;
    // Only the whole seconds of the 2-second duration are fixed; the fraction is not checked.
    EXPECT_NE(text.find("\r\nDuration: 00:00:02."), std::string::npos);
    EXPECT_NE(text.find("\r\nBit Rate: "), std::string::npos);
    // A stream line gives the index, then the time base (1/25 here), then the kind and codec.
    EXPECT_NE(text.find("\r\nStream #0, 1/25: Video: mpeg4"), std::string::npos) << text;
    EXPECT_NE(text.find(", 25 fps, 25 tbr, 25 tbn"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nStream #1, "), std::string::npos);
    EXPECT_NE(text.find(": Audio: mp3"), std::string::npos) << text;

    TVideoStreamInfo video;
    // Index -1 asks for the first stream of that kind, here stream 0.
    probe.GetVideoStreamInfo(-1, video);
    EXPECT_EQ(video.Width, 160);
    EXPECT_EQ(video.Height, 120);
    EXPECT_EQ(video.FrameRateNum, 25);
    EXPECT_EQ(video.FrameRateDen, 1);
    // 160/120 gives a 4:3 display ratio, 1.333.
    EXPECT_NEAR(video.DisplayAspectRatio, 4.0 / 3.0, 1e-3);
    // The codec name begins with "mpeg4(", with more detail inside the parentheses.
    EXPECT_EQ(video.CodecName.rfind("mpeg4(", 0), 0u) << video.CodecName;
    TAudioStreamInfo audio;
    probe.GetAudioStreamInfo(-1, audio);
    EXPECT_EQ(audio.Channels, 2);
    EXPECT_EQ(audio.SampleRate, 44100);
}

TEST_F(ProbeTest, RateTextsAndExactDurations) {
    // lines must each match a whole report line through HasLine; parts may sit anywhere. For the 5
    // s mono 16-bit 44100 Hz WAV, 44100 * 16 = 705600 bit/s prints as "705 kb/s". The offset TS
    // starts at 10 s and uses a 90 kHz time base, shown as "90k tbn".
    struct Case {
        std::string file;
        std::vector<std::string> lines;  // whole lines
        std::vector<std::string> parts;  // pieces of some line
    } cases[] = {
        {Fixture("probe_5s.wav", "-f lavfi -i sine=d=5 -c:a pcm_s16le"),
         {"Duration: 00:00:05.000", "Bit Rate: 705 kb/s"},
         {"Audio: pcm_s16le", ", Duration: 00:00:05.000"}},
        {Fixture("probe_2997.nut",
                 "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -t 1 -c:v rawvideo"),
         {},
         {", 29.97 fps, 29.97 tbr", ", Duration: N/A"}},
        {Fixture("probe_raw.m4v", "-f lavfi -i testsrc=size=64x48 -t 1 -c:v mpeg4 -f m4v"),
         {"Duration: N/A", "Bit Rate: N/A"},
         {}},
        {Fixture("probe_offset.ts",
                 "-f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg2video "
                 "-output_ts_offset 10 -muxdelay 0 -muxpreload 0"),
         {"StartTime: 10.000000", "Program 1 FFmpeg@Service01"},
         {"Stream #0[0x100], 1/90000: Video: mpeg2video", ", 90k tbn", ", StartTime: 10.000000"}},
        // A start a little before zero keeps its sign.
        {Fixture("probe_negative_start.mkv",
                 "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.5 -c:v mpeg4 "
                 "-output_ts_offset -0.007 -avoid_negative_ts disabled"),
         {},
         {", 1/1000: Video: mpeg4", ", StartTime: -0.007000, Duration: "}},
    };
    // One probe serves every case; each LoadFile replaces the file loaded before.
    for (const Case& c : cases) {
        ASSERT_TRUE(probe.LoadFile(c.file)) << probe.LastError();
        const std::string text = probe.GetFileInfoText();
        for (const auto& l : c.lines) EXPECT_TRUE(HasLine(text, l)) << l << " in\n" << text;
        for (const auto& p : c.parts)
            EXPECT_NE(text.find(p), std::string::npos) << p << " in\n" << text;
    }
}

TEST_F(ProbeTest, StreamTimesInTheirOwnTimeBaseAndInMicroseconds) {
    ASSERT_TRUE(
        probe.LoadFile(Fixture("probe_offset.ts",
                               "-f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg2video "
                               "-output_ts_offset 10 -muxdelay 0 -muxpreload 0")));
    TVideoStreamInfo video;
    probe.GetVideoStreamInfo(0, video);
    // StreamStartTime is in the stream's own 1/90000 time base: 10 s * 90000 = 900000.
    EXPECT_EQ(video.StreamStartTime, 900000);
    // StartTime is in microseconds: 10 s = 10000000.
    EXPECT_EQ(video.StartTime, 10000000);
}

TEST_F(ProbeTest, LanguageOnlyMetadataPrintsNoBlock) {
    const std::string file =
        Fixture("probe_lang.ts", "-f lavfi -i sine=d=1 -c:a mp2 -metadata:s:a:0 language=eng");
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastError();
    const std::string text = probe.GetFileInfoText();
    // Later searches start from the first stream line, so the file-level part of the report cannot
    // satisfy or spoil them.
    const size_t stream = text.find("Stream #0");
    ASSERT_NE(stream, std::string::npos);
    // The language appears in parentheses right after the stream number, before the time base.
    EXPECT_NE(text.find("(eng), 1/90000: Audio: mp2", stream), std::string::npos) << text;
    // A stream whose only metadata is its language prints no Metadata block.
    EXPECT_EQ(text.find("Metadata:", stream), std::string::npos) << text;
    TAudioStreamInfo audio;
    probe.GetAudioStreamInfo(0, audio);
    EXPECT_EQ(audio.Language, "eng");
}

TEST_F(ProbeTest, ForcedFormat) {
    const std::string ps = Fixture(
        "probe_ps.mpg", "-f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg1video -f vob");
    // The second argument forces the "mpeg" demuxer instead of letting the file be detected.
    ASSERT_TRUE(probe.LoadFile(ps, "mpeg")) << probe.LastError();
    EXPECT_EQ(probe.FormatHint(), "mpeg");
    EXPECT_EQ(probe.FormatName(), "mpeg");

    logged.clear();
    // An unknown format name fails with its own message and, unlike a missing file, logs nothing.
    EXPECT_FALSE(probe.LoadFile(ps, "nosuchformat"));
    EXPECT_EQ(probe.LastError(), "Unknown input format: nosuchformat");
    EXPECT_TRUE(logged.empty());
    // The failed call also closes the file loaded before: counts read -1 and the report is empty.
    EXPECT_EQ(probe.StreamCount(), -1);  // the earlier file is closed
    EXPECT_EQ(probe.GetFileInfoText(), "");
}

TEST_F(ProbeTest, FailuresAreReportedByResult) {
    test::TempDir dir;
    // A missing file fails with "path: cause", built from the system's error text.
    EXPECT_FALSE(probe.LoadFile(dir.File("missing.avi")));
    EXPECT_EQ(probe.LastError(), dir.File("missing.avi") + ": No such file or directory");
    // The same text is logged at llError, and it is the last message logged.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), std::to_string(llError) + ":" + probe.LastError());

    // 4000 bytes of one repeated value match no format; only the "path: " prefix of the error is
    // fixed.
    test::WriteFile(dir.File("garbage.mp4"), std::string(4000, '\x5a'));
    EXPECT_FALSE(probe.LoadFile(dir.File("garbage.mp4")));
    EXPECT_EQ(probe.LastError().rfind(dir.File("garbage.mp4") + ": ", 0), 0u) << probe.LastError();

    // Half of a real file: its headers are whole, so what is there is described.
    const std::string whole = test::ReadFile(AviMpeg4Mp3());
    // The first half of the AVI keeps its headers, so it still loads and both streams are
    // described.
    test::WriteFile(dir.File("truncated.avi"), whole.substr(0, whole.size() / 2));
    ASSERT_TRUE(probe.LoadFile(dir.File("truncated.avi"))) << probe.LastError();
    EXPECT_EQ(probe.VideoStreamCount(), 1);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    const std::string text = probe.GetFileInfoText();
    EXPECT_NE(text.find("Stream #0, 1/25: Video: mpeg4"), std::string::npos) << text;
    EXPECT_NE(text.find(": Audio: mp3"), std::string::npos) << text;

    // Only its first bytes: too little to be anything.
    test::WriteFile(dir.File("stub.avi"), whole.substr(0, 64));
    // 64 bytes are too few to be recognised as anything, so loading fails with a "path: " error.
    EXPECT_FALSE(probe.LoadFile(dir.File("stub.avi")));
    EXPECT_EQ(probe.LastError().rfind(dir.File("stub.avi") + ": ", 0), 0u) << probe.LastError();
}

TEST_F(ProbeTest, StreamQuestionsThatCannotBeAnswered) {
    TAudioStreamInfo audio;
    // Called before any LoadFile, so the probe reports that no file is loaded.
    probe.GetAudioStreamInfo(-1, audio);
    EXPECT_EQ(probe.LastError(), "file not loaded.");

    ASSERT_TRUE(probe.LoadFile(
        Fixture("probe_video_only.avi", "-f lavfi -i testsrc=size=64x48 -t 1 -c:v mpeg4")));
    probe.GetAudioStreamInfo(-1, audio);
    EXPECT_EQ(probe.LastError(), "no audio stream.");
    // When the question cannot be answered, the numeric fields read -1 and the codec name is
    // empty.
    EXPECT_EQ(audio.Channels, -1);
    EXPECT_EQ(audio.SampleRate, -1);
    EXPECT_EQ(audio.BitRate, -1);
    EXPECT_EQ(audio.Duration, -1);
    EXPECT_EQ(audio.CodecName, "");

    ASSERT_TRUE(probe.LoadFile(AviMpeg4Mp3()));
    TVideoStreamInfo video;
    // Index 5 is out of range for a file with two streams.
    probe.GetVideoStreamInfo(5, video);
    EXPECT_EQ(probe.LastError(), "stream index #5 is invalid.");
    EXPECT_EQ(video.Width, -1);
    EXPECT_FLOAT_EQ(video.DisplayAspectRatio, -1.0f);
    // Index 1 exists but holds audio, so a video question is refused; index 0 is refused for audio
    // in the same way.
    probe.GetVideoStreamInfo(1, video);
    EXPECT_EQ(probe.LastError(), "stream #1 is not video stream.");
    probe.GetAudioStreamInfo(0, audio);
    EXPECT_EQ(probe.LastError(), "stream #0 is not audio stream.");
}

// A plain TEST without ProbeTest's SetUp, so this test loads no libraries itself; LoadFile must
// then throw Exception rather than return false.
TEST(Probe, RefusesWithoutItsLibraries) {
    TAVProbe probe;
    try {
        probe.LoadFile("/tmp/x.avi");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "LibAVCodec not loaded.");
    }
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

using test::Hdr10Source;
using test::HlgSource;

TEST_F(ProbeTest, NamesTheColourOfVideo) {
    // transfer and primaries are the names expected in TVideoStreamInfo, and depth is its
    // BitDepth. line is the whole report line expected, or empty when no Colour line may appear.
    struct Case {
        std::string file;
        std::string transfer, primaries;
        int depth;
        std::string line;  // empty: no colour line
    } cases[] = {
        {Hdr10Source(), "PQ (SMPTE ST 2084)", "BT.2020", 10,
         "  Colour: PQ (SMPTE ST 2084), BT.2020, 10 bits"},
        {HlgSource(), "HLG (ARIB STD-B67)", "BT.2020", 10,
         "  Colour: HLG (ARIB STD-B67), BT.2020, 10 bits"},
        {Fixture("probe_bt709.mkv",
                 "-f lavfi -i testsrc=size=64x48 -t 0.2 -c:v libx264 -preset ultrafast "
                 "-color_primaries bt709 -color_trc bt709 -colorspace bt709"),
         "BT.709", "BT.709", 8, "  Colour: BT.709, BT.709, 8 bits"},
        // An 8-bit picture that says nothing of its colour adds nothing.
        {AviMpeg4Mp3(), "", "", 8, ""},
    };
    for (const Case& c : cases) {
        // Tags every failure inside the loop with the file being checked.
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(probe.LoadFile(c.file)) << probe.LastError();
        TVideoStreamInfo video;
        probe.GetVideoStreamInfo(-1, video);
        EXPECT_EQ(video.TransferName, c.transfer);
        EXPECT_EQ(video.PrimariesName, c.primaries);
        EXPECT_EQ(video.BitDepth, c.depth);
        const std::string text = probe.GetFileInfoText();
        // The colour-less 8-bit AVI must print no Colour line at all.
        if (c.line.empty()) {
            EXPECT_EQ(text.find("Colour:"), std::string::npos) << text;
        } else {
            EXPECT_TRUE(HasLine(text, c.line)) << text;
            // The colour line follows its stream's line.
            EXPECT_LT(text.find("Video: "), text.find(c.line));
        }
    }
}

}  // namespace
}  // namespace zorvex
