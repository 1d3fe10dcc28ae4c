/*
 * Checks that probing a generated media file and turning the result into display texts gives the
 * expected field strings. It also checks the info_text cutters and the number formatters, both on
 * the probe's own layout and on texts that lack parts of it. Probed joins TAVProbe, ProbeMediaInfo
 * and MakeMediaInfoTexts into one call. The tests that probe real files build them with Fixture
 * from encoder arguments. Expected strings pin exact spacing, such as the leading space of size,
 * duration and bit rate and the double space before kbps, so any spacing change shows up here.
 */
#include "app/core/mediainfo/media_info.h"

#include <gtest/gtest.h>

#include "media/probe.h"
#include "tests/support/fixtures.h"
#include "tests/support/hdr_fixtures.h"

namespace zorvex::app {
namespace {

// A fresh probe is built for each call, so no probe state carries over between files probed in one
// test.
MediaInfoTexts Probed(const std::string& file) {
    TAVProbe probe;
    return MakeMediaInfoTexts(ProbeMediaInfo(probe, file));
}

TEST(MediaInfoTest, VideoWithSound) {
    // Every test that probes a real file loads the converter libraries first; the pure text tests
    // further down do not.
    test::LoadConverterLibrariesOrFail();
    // Fixture takes a file name and generator arguments: two seconds of a 160x120 test picture at
    // 25 fps plus a 44100 Hz sine, encoded as mpeg4 video and two-channel mp2 at 128k.
    const std::string file = test::Fixture(
        "info_av.avi",
        "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 -t 2 "
        "-c:v mpeg4 -b:v 200k -c:a mp2 -ac 2 -b:a 128k");
    const MediaInfoTexts t = Probed(file);
    EXPECT_EQ(t.fileName, "info_av.avi");
    EXPECT_EQ(t.formatName, "avi");
    EXPECT_EQ(t.formatLongName, "AVI (Audio Video Interleaved)");
    EXPECT_EQ(t.extension, ".avi");
    // Duration is cut to whole seconds and keeps a leading space; the fraction is dropped, as the
    // 101:02:03.456 case below shows.
    EXPECT_EQ(t.duration, " 00:00:02");
    // The size text keeps its leading space and the line break.
    EXPECT_TRUE(t.fileSize.startsWith(' ') && t.fileSize.endsWith(" KB\r\n"))
        << t.fileSize.toStdString();
    EXPECT_TRUE(t.bitRate.startsWith(' ') && t.bitRate.endsWith(" kb/s"))
        << t.bitRate.toStdString();
    EXPECT_EQ(t.resolution, "160*120");
    EXPECT_EQ(t.frameRate, "25.00");
    // Only the suffix is checked, since the encoder's real video bit rate need not equal the 200k
    // asked for.
    EXPECT_TRUE(t.videoBitRate.endsWith("  kbps"));
    EXPECT_TRUE(t.videoStream.startsWith("Video: mpeg4")) << t.videoStream.toStdString();
    EXPECT_TRUE(t.videoStream.contains("160x120"));
    // The stream text is cut before the StartTime part of the probe's stream line.
    EXPECT_FALSE(t.videoStream.contains("StartTime"));
    EXPECT_EQ(t.sampleRate, "44100");
    EXPECT_EQ(t.channels, "立体声");
    // The 128k asked for is 128000 bits per second, which KbpsText writes as 128 with two spaces
    // before kbps.
    EXPECT_EQ(t.audioBitRate, "128  kbps");
    EXPECT_TRUE(t.audioStream.startsWith("Audio: mp2")) << t.audioStream.toStdString();
    EXPECT_TRUE(t.audioStream.contains("44100 Hz, stereo"));
    EXPECT_FALSE(t.audioStream.contains("StartTime"));
}

TEST(MediaInfoTest, VideoColourNamesTransferPrimariesAndDepth) {
    test::LoadConverterLibrariesOrFail();
    // The colour text joins transfer name, primaries and bit depth with commas; the two sources
    // differ only in transfer.
    EXPECT_EQ(Probed(test::Hdr10Source()).videoColor, "PQ (SMPTE ST 2084), BT.2020, 10位");
    EXPECT_EQ(Probed(test::HlgSource()).videoColor, "HLG (ARIB STD-B67), BT.2020, 10位");
    TVideoStreamInfo untagged;
    untagged.BitDepth = 8;
    // With no transfer or primaries tagged, only the depth part is left; a default-constructed
    // info yields no part at all, so the text is empty.
    EXPECT_EQ(ColorText(untagged), "8位");
    EXPECT_EQ(ColorText(TVideoStreamInfo()), "");
}

TEST(MediaInfoTest, AudioOnlyShowsNoVideo) {
    test::LoadConverterLibrariesOrFail();
    // A title holding a stream marker must not be taken for a stream.
    const std::string file = test::Fixture(
        "info_mono.mp3",
        "-f lavfi -i sine=sample_rate=22050 -t 2 -ac 1 -b:a 32k -metadata title='Video: x'");
    const MediaInfoTexts t = Probed(file);
    // With no video stream the stream text is the 无 marker, and the other video fields show unset
    // values: -1*-1, 1.00 from FrameRateText(-1, -1), and 0 kbps.
    EXPECT_EQ(t.videoStream, "无");
    EXPECT_EQ(t.resolution, "-1*-1");
    EXPECT_EQ(t.frameRate, "1.00");
    EXPECT_EQ(t.videoBitRate, "0  kbps");
    EXPECT_EQ(t.channels, "单声道");
    EXPECT_EQ(t.sampleRate, "22050");
    EXPECT_EQ(t.audioBitRate, "32  kbps");
    EXPECT_TRUE(t.audioStream.startsWith("Audio: mp3, 22050 Hz, mono"))
        << t.audioStream.toStdString();
}

TEST(MediaInfoTest, VideoOnlyShowsNoSound) {
    test::LoadConverterLibrariesOrFail();
    const std::string file = test::Fixture(
        "info_ntsc.mkv", "-f lavfi -i testsrc=size=96x64:rate=30000/1001 -t 1 -c:v mpeg4");
    const MediaInfoTexts t = Probed(file);
    // 30000/1001 is 29.97002..., written with two decimals.
    EXPECT_EQ(t.frameRate, "29.97");
    EXPECT_EQ(t.resolution, "96*64");
    EXPECT_EQ(t.audioStream, "无");
    // Missing audio leaves the sample rate at -1 and gives the same 无 channel text as
    // ChannelsText(-1).
    EXPECT_EQ(t.sampleRate, "-1");
    EXPECT_EQ(t.audioBitRate, "0  kbps");
    EXPECT_EQ(t.channels, "无");
}

TEST(MediaInfoTest, UnknownDurationAndStartTime) {
    test::LoadConverterLibrariesOrFail();
    // A raw stream: no container duration, and no start time anywhere.
    const std::string file = test::Fixture(
        "info_raw.m4v", "-f lavfi -i testsrc=size=96x64:rate=25 -t 1 -c:v mpeg4 -f m4v");
    const MediaInfoTexts t = Probed(file);
    // Without a container duration the duration text is empty, yet the bit rate still shows N/A
    // with its leading space.
    EXPECT_EQ(t.duration, "");
    EXPECT_EQ(t.bitRate, " N/A");
    EXPECT_TRUE(t.videoStream.startsWith("Video: mpeg4")) << t.videoStream.toStdString();
    // The stream text is cut before the Duration part as well as before StartTime.
    EXPECT_FALSE(t.videoStream.contains("Duration")) << t.videoStream.toStdString();
}

TEST(MediaInfoTest, SixChannelSound) {
    test::LoadConverterLibrariesOrFail();
    const std::string file =
        test::Fixture("info_six.ac3", "-f lavfi -i sine=sample_rate=48000 -t 1 -ac 6 -c:a ac3");
    // Counts above two are written as the number followed by the channel suffix.
    EXPECT_EQ(Probed(file).channels, "6声道");
}

TEST(MediaInfoTest, AFileTheProbeCannotOpenGivesEmptyTexts) {
    test::LoadConverterLibrariesOrFail();
    test::TempDir dir;
    // A hundred zero bytes under a video extension cannot be opened, so every text falls back to
    // empty or the 无 marker.
    test::WriteFile(dir.File("junk.avi"), std::string(100, '\0'));
    const MediaInfoTexts t = Probed(dir.File("junk.avi"));
    EXPECT_EQ(t.videoStream, "无");
    EXPECT_EQ(t.audioStream, "无");
    EXPECT_EQ(t.duration, "");
    EXPECT_EQ(t.fileSize, "");
    EXPECT_EQ(t.bitRate, "");
    EXPECT_EQ(t.channels, "无");
}

// Cutting the information text: the probe's layout, and texts lacking parts of it.
TEST(MediaInfoTextTest, CutsWithinTheirLines) {
    // The first line hides other keys inside the file name, and the metadata title holds a fake
    // Audio marker; each key must be found at the start of its own line, and a stream only on a
    // line beginning "Stream #".
    const QString text =
        "File Name: /m/Bit Rate: 1/Duration: 2.avi\r\n"
        "Format Name: avi\r\n"
        "Format Long Name: AVI\r\n"
        "File Size: 1.50 MB\r\n"
        "Duration: 101:02:03.456\r\n"
        "Bit Rate: N/A\r\n"
        "Metadata:\r\n"
        "  title           : Audio: fake, StartTime: 1\r\n"
        "Stream #0, 1/25: Video: h264, yuv420p, 96x64, 25 fps, Duration: N/A\r\n"
        "Stream #1, 1/44100: Audio: aac, 44100 Hz, StartTime: 0.000000, Duration: 00:00:01.000";
    using namespace info_text;
    // The size text keeps the line break that ends its line.
    EXPECT_EQ(FileSizeText(text), " 1.50 MB\r\n");
    // Hours past two digits stay whole; only the fractional seconds are cut.
    EXPECT_EQ(DurationText(text), " 101:02:03");
    EXPECT_EQ(BitRateText(text), " N/A");
    // The stream text starts at the marker and stops before ", Duration" or ", StartTime",
    // whichever part the line has.
    EXPECT_EQ(StreamText(text, "Video:"), "Video: h264, yuv420p, 96x64, 25 fps");
    EXPECT_EQ(StreamText(text, "Audio:"), "Audio: aac, 44100 Hz");
}

TEST(MediaInfoTextTest, MissingPartsGiveEmptyTexts) {
    struct Case {
        const char* text;
        const char* fileSize;
        const char* duration;
        const char* bitRate;
    };
    // The second row has no line break, so the size text runs to the end without one. A duration
    // not in h:mm:ss form, such as 0 or N/A, gives an empty text. The bit rate keeps at most ten
    // characters after its key: " 123456789" and " 12345 kb/" are both cut at ten, while the
    // nine-character " 640 kb/s" is kept whole.
    const Case cases[] = {
        {"", "", "", ""},
        {"File Size: 12 Byte", " 12 Byte", "", ""},
        {"File Size: 12 Byte\r\nDuration: N/A\r\nBit Rate: 123456789 kb/s", " 12 Byte\r\n", "",
         " 123456789"},
        {"Duration: 0\r\nBit Rate: 12345 kb/s\r\nStream #0, 1/1: Data: none", "", "", " 12345 kb/"},
        {"Bit Rate: 640 kb/s\r\nStream #0", "", "", " 640 kb/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(info_text::FileSizeText(c.text), c.fileSize);
        EXPECT_EQ(info_text::DurationText(c.text), c.duration);
        EXPECT_EQ(info_text::BitRateText(c.text), c.bitRate);
        // No row has a Video stream, so each gives the 无 marker.
        EXPECT_EQ(info_text::StreamText(c.text, "Video:"), "无");
    }
}

TEST(MediaInfoTextTest, NumbersAndChannels) {
    EXPECT_EQ(KbpsText(128500), "128  kbps");  // a half goes to the even neighbour
    EXPECT_EQ(KbpsText(129500), "130  kbps");
    // Anything just above a half rounds up, so 128501 gives 129.
    EXPECT_EQ(KbpsText(128501), "129  kbps");
    // Negative and zero rates both show 0.
    EXPECT_EQ(KbpsText(-1), "0  kbps");
    EXPECT_EQ(KbpsText(0), "0  kbps");
    EXPECT_EQ(FrameRateText(30000, 1001), "29.97");
    // -1/-1 divides to 1.00, while any zero denominator gives 0.00 instead of a division by zero.
    EXPECT_EQ(FrameRateText(-1, -1), "1.00");
    EXPECT_EQ(FrameRateText(25, 0), "0.00");
    EXPECT_EQ(FrameRateText(0, 0), "0.00");
    EXPECT_EQ(ChannelsText(1), "单声道");
    EXPECT_EQ(ChannelsText(2), "立体声");
    EXPECT_EQ(ChannelsText(6), "6声道");
    // Any count below one gives the 无 marker.
    EXPECT_EQ(ChannelsText(-1), "无");
    EXPECT_EQ(ChannelsText(0), "无");
}

}  // namespace
}  // namespace zorvex::app
