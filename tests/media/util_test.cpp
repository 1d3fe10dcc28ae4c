/*
 * Tests the helpers in media/util: mapping file names to and from FFmpeg, duration, size, date and
 * error texts, the user cache folder, file sizes, and picture/bitmap conversion. Most checks call
 * pure functions with fixed inputs. The error-code and picture tests first load the converter
 * libraries. The date and cache-folder tests change environment variables (TZ, XDG_CACHE_HOME,
 * HOME, TMPDIR) before they call.
 */
#include "media/util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "media/ffapi.h"
#include "tests/support/fixtures.h"

namespace zorvex {
namespace {

// A local path gains "file:" when a colon comes before any slash, so FFmpeg cannot read it as a
// protocol: "pipe:1" becomes "file:pipe:1", while "/tmp/a:b.mp4" stays as it is. Even "file:x.avi"
// gains another prefix.
TEST(FileNames, LocalPathsStayLocal) {
    struct Case {
        const char* path;
        const char* ffmpegName;
    } cases[] = {
        {"/tmp/plain.avi", "/tmp/plain.avi"},
        {"/tmp/中文 空格.avi", "/tmp/中文 空格.avi"},
        {"relative/clip.mp4", "relative/clip.mp4"},
        {"pipe:1", "file:pipe:1"},  // a local file named like a protocol
        {"http://example.com/a.mp4", "file:http://example.com/a.mp4"},
        {"/tmp/a:b.mp4", "/tmp/a:b.mp4"},  // a colon after the first slash is harmless
        {"file:x.avi", "file:file:x.avi"},
    };
    // FromFFmpegFileName must undo the mapping exactly, for every case.
    for (const Case& c : cases) {
        EXPECT_EQ(ToFFmpegFileName(c.path), c.ffmpegName) << c.path;
        EXPECT_EQ(FromFFmpegFileName(ToFFmpegFileName(c.path)), c.path) << c.path;
    }
}

TEST(Texts, DurationText) {
    // 3723004000 µs is 1 h, 2 min, 3 s and 4 ms.
    EXPECT_EQ(DurationText(3723004000LL), "01:02:03.004");
    // Hours are not capped at two digits: 360000 s prints as 100 hours.
    EXPECT_EQ(DurationText(360000000000LL), "100:00:00.000");
    EXPECT_EQ(DurationText(5000000), "00:00:05.000");
    EXPECT_EQ(DurationText(0), "00:00:00.000");
    // NoPtsValue means no duration and prints "N/A".
    EXPECT_EQ(DurationText(NoPtsValue), "N/A");
}

TEST(Texts, SizeText) {
    // Up to 1024 bytes are printed as bytes, with no decimals.
    EXPECT_EQ(SizeText(0), "0 Byte");
    EXPECT_EQ(SizeText(1024), "1024 Byte");
    // Just over 1024 bytes moves to the next unit, with two decimals.
    EXPECT_EQ(SizeText(1025), "1.00 KB");
    // Exactly 1048576 stays in KB as 1024.00 KB; only values above each 1024 step move to the next
    // unit.
    EXPECT_EQ(SizeText(1048576), "1024.00 KB");
    EXPECT_EQ(SizeText(1048577), "1.00 MB");
    EXPECT_EQ(SizeText(1073741824), "1024.00 MB");
    EXPECT_EQ(SizeText(1073741825), "1.00 GB");
}

TEST(Texts, ErrorTextNamesFileAndCause) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {AVERROR(ENOENT), "a.avi: No such file or directory"},
        {AVERROR(EIO), "a.avi: I/O error"},
        {AVERROR(ENOMEM), "a.avi: Not enough memory"},
        {AVERROR_INVALIDDATA, "a.avi: Invalid data found when processing input"},
        {AVERROR(EINVAL), "a.avi: Invalid data found when processing input"},
        {AVERROR_EOF, "a.avi: End of file"},
        {AVERROR(EDOM), "a.avi: Number syntax expected in filename"},
        {AVERROR_DEMUXER_NOT_FOUND, "a.avi: Unknown format"},
        {AVERROR_PROTOCOL_NOT_FOUND, "a.avi: Unsupported network protocol"},
        {AVERROR_PATCHWELCOME, "a.avi: Not yet implemented in FFmpeg"},
        {AVERROR(EACCES), "a.avi: Permission denied"},
        {AVERROR(ENOSPC), "a.avi: No space left on device"},
        {-123456789, "a.avi: Error number -123456789 occurred"},
    };
    // EINVAL shares INVALIDDATA's text, and an unknown code falls back to "Error number N
    // occurred".
    for (const Case& c : cases) EXPECT_EQ(FFmpegErrorText("a.avi", c.code), c.text);

    // An input's failures: FFmpeg's answers that mean a damaged or cut-off file
    // become one plain text; the others keep their own.
    const std::string damaged = "The file is damaged or incomplete: a.avi";
    // These three codes mean a damaged or cut-off input. They all become one text, with the file
    // name at the end instead of the start.
    for (int code : {AVERROR(EIO), AVERROR_EOF, AVERROR_PATCHWELCOME})
        EXPECT_EQ(InputErrorText("a.avi", code), damaged) << code;
    // Any other code keeps the same text FFmpegErrorText gives.
    for (int code : {AVERROR(ENOENT), AVERROR_INVALIDDATA, AVERROR(EACCES)})
        EXPECT_EQ(InputErrorText("a.avi", code), FFmpegErrorText("a.avi", code)) << code;
}

// Every error code the libraries return reads as words, FFmpeg's own codes too.
TEST(Texts, EveryFFmpegErrorCodeReads) {
    test::LoadConverterLibrariesOrFail();
    const int codes[] = {
        AVERROR_BSF_NOT_FOUND,
        AVERROR_BUG,
        AVERROR_BUG2,
        AVERROR_BUFFER_TOO_SMALL,
        AVERROR_DECODER_NOT_FOUND,
        AVERROR_DEMUXER_NOT_FOUND,
        AVERROR_ENCODER_NOT_FOUND,
        AVERROR_EOF,
        AVERROR_EXIT,
        AVERROR_EXTERNAL,
        AVERROR_FILTER_NOT_FOUND,
        AVERROR_INVALIDDATA,
        AVERROR_MUXER_NOT_FOUND,
        AVERROR_OPTION_NOT_FOUND,
        AVERROR_PATCHWELCOME,
        AVERROR_PROTOCOL_NOT_FOUND,
        AVERROR_STREAM_NOT_FOUND,
        AVERROR_UNKNOWN,
        AVERROR_EXPERIMENTAL,
        AVERROR_INPUT_CHANGED,
        AVERROR_OUTPUT_CHANGED,
        AVERROR_HTTP_BAD_REQUEST,
        AVERROR_HTTP_UNAUTHORIZED,
        AVERROR_HTTP_FORBIDDEN,
        AVERROR_HTTP_NOT_FOUND,
        AVERROR_HTTP_OTHER_4XX,
        AVERROR_HTTP_SERVER_ERROR,
    };
    for (int code : codes) {
        const std::string text = FFmpegErrorText("a.mp4", code);
        // A code that falls back to the generic "Error number" text fails here.
        EXPECT_EQ(text.find("Error number"), std::string::npos) << code << ": " << text;
    }
    // One code is also checked word for word.
    EXPECT_EQ(FFmpegErrorText("a.mp4", AVERROR_EXPERIMENTAL), "a.mp4: Experimental feature");
}

TEST(Texts, DateTimeRoundTripAndPattern) {
    ::setenv("TZ", "Asia/Shanghai", 1);  // UTC+8, no daylight saving
    ::tzset();
    // 2009-02-13 23:31:30 UTC is 2009-02-14 07:31:30 in UTC+8.
    const double dt = UnixTimeToDateTime(1234567890);
    EXPECT_EQ(DateTimeText("yyyy-mm-dd hh:nn:ss", dt), "2009-02-14 07:31:30");
    // Converting back must give the same Unix time.
    EXPECT_EQ(DateTimeToUnixTime(dt), 1234567890);

    ::setenv("TZ", "Europe/Berlin", 1);  // daylight saving applies in July
    ::tzset();
    // 1720000000 is 09:46:40 UTC; Berlin summer time adds 2 h, giving 11:46:40.
    EXPECT_EQ(DateTimeText("yyyy-mm-dd hh:nn:ss", UnixTimeToDateTime(1720000000)),
              "2024-07-03 11:46:40");
    EXPECT_EQ(DateTimeToUnixTime(UnixTimeToDateTime(1720000000)), 1720000000);
}

// Both the two-pass statistics and "vstats" fall back to this folder; without a
// usable HOME it must stay absolute rather than land in the working folder.
TEST(Files, UserCacheFolderFallsBackInOneOrder) {
    // The user id forms the per-user folder name under /tmp in the last fallback.
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* xdgCacheHome;  // nullptr: unset
        const char* home;
        std::string folder;
    } cases[] = {
        {"/var/cache/me", "/home/someone", "/var/cache/me/zorvex"},
        {"relative", "/home/someone", "/home/someone/.cache/zorvex"},  // only absolute counts
        {nullptr, "/home/someone", "/home/someone/.cache/zorvex"},
        {"", "/home/someone", "/home/someone/.cache/zorvex"},
        {nullptr, nullptr, "/tmp/zorvex-" + uid + "/zorvex"},
        {"relative", "also/relative", "/tmp/zorvex-" + uid + "/zorvex"},
    };
    // A nullptr value unsets the variable, so a case can test the variable being absent.
    auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    // The test's own environment comes back afterwards.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"XDG_CACHE_HOME", {}}, {"HOME", {}}, {"TMPDIR", {}}};
    // Saves the current values, so the test can put the environment back after the cases have
    // overwritten it.
    for (Saved& s : saved) {
        if (const char* v = std::getenv(s.name)) s.value = v;
    }
    ::setenv("TMPDIR", "/tmp", 1);
    // XDG_CACHE_HOME counts only when it is non-empty and absolute. Next comes HOME/.cache when
    // HOME is absolute, then a per-user folder under /tmp. TMPDIR is pinned to /tmp above, so that
    // last path is known.
    for (const Case& c : cases) {
        set("XDG_CACHE_HOME", c.xdgCacheHome);
        set("HOME", c.home);
        EXPECT_EQ(UserCacheFolder(), c.folder) << (c.xdgCacheHome ? c.xdgCacheHome : "(unset)")
                                               << ", " << (c.home ? c.home : "(unset)");
    }
    // A variable that was unset before is unset again rather than set to an empty value.
    for (const Saved& s : saved) set(s.name, s.value ? s.value->c_str() : nullptr);
}

TEST(Files, FileSizeOf) {
    test::TempDir dir;
    test::WriteFile(dir.File("five.bin"), "12345");
    EXPECT_EQ(FileSizeOf(dir.File("five.bin")), 5);
    // A missing file gives -1.
    EXPECT_EQ(FileSizeOf(dir.File("missing.bin")), -1);
    // A folder also gives -1.
    EXPECT_EQ(FileSizeOf(dir.Path()), -1);  // a folder is not a file
}

TEST(Pictures, PictureToBitmapConvertsAndWritesBack) {
    test::LoadConverterLibrariesOrFail();
    // 6 pixels * 3 bytes = 18 bytes per row, padded to 20, the next multiple of 4.
    constexpr int w = 6, h = 4;  // odd row size: rows are padded in the bitmap
    AVFrame* frame = ff::av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    ASSERT_EQ(ff::av_frame_get_buffer(frame, 0), 0);
    // Mid grey: Y=128, U=V=128 gives R=G=B close to 128.
    for (int p = 0; p < 3; ++p) {
        // The 4:2:0 chroma planes are half height and half width: 2 rows of 3 bytes each, where
        // luma has 4 rows of 6.
        for (int y = 0; y < (p == 0 ? h : h / 2); ++y) {
            std::memset(frame->data[p] + y * frame->linesize[p], 128, p == 0 ? w : w / 2);
        }
    }
    PictureConversion conversion;
    // The arguments give the height before the width.
    ASSERT_TRUE(conversion.PictureToBitmap(frame->data, frame->linesize, AV_PIX_FMT_YUV420P, h, w));
    const TBitmap& bmp = conversion.Bitmap();
    EXPECT_EQ(bmp.Width, w);
    EXPECT_EQ(bmp.Height, h);
    // The stride includes the padding: 20, not 18.
    EXPECT_EQ(bmp.Stride, 20);
    for (int y = 0; y < h; ++y) {
        // Mid-grey YUV 128 comes out within 4 of 130 in every B, G and R byte.
        for (int x = 0; x < w * 3; ++x) EXPECT_NEAR(bmp.ScanLine(y)[x], 130, 4);
    }
    // Paint the bitmap white and write it back: luma becomes full range white.
    for (int y = 0; y < h; ++y) std::memset(conversion.Bitmap().ScanLine(y), 255, w * 3);
    // Writes the edited bitmap back into the same frame planes, converting to YUV 4:2:0.
    ASSERT_TRUE(conversion.BitmapToPicture(frame->data, frame->linesize, AV_PIX_FMT_YUV420P, h, w));
    // Only the first luma byte is checked, and it must be near white.
    EXPECT_GE(frame->data[0][0], 230);
    ff::av_frame_free(&frame);
}

}  // namespace
}  // namespace zorvex
