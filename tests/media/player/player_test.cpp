/*
 * Exercises the TDIZuvore player end to end with gtest, drawing into an in-memory display surface
 * and reading back its last presented image, the player's current frame and the states and
 * positions a PlayerRecorder collects. Each test first loads the libraries, then opens either a
 * shared sample or a fixture that test::Fixture builds from an ffmpeg argument string, waits on
 * the recorder or the panel, and checks pixels, frame sizes, times in microseconds or error text.
 * The recorder is attached before Open so that the first psPlay is recorded. Two tests change
 * process-wide state, the logger callback and the main-thread dispatcher, and reset it before
 * returning.
 */
#include "media/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "media/ffapi.h"
#include "media/loader.h"
#include "media/log.h"
#include "media/main_thread.h"
#include "tests/media/player/player_support.h"
#include "tests/support/hdr_fixtures.h"
#include "tests/support/memory_display_surface.h"
#include "tests/support/process.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using test::PlayerRecorder;

// Unpacks the pixel as red, green and blue bytes from bits 16, 8 and 0, and accepts each within 11
// of 0x80. For example 0x7A8588 passes: 122, 133 and 136 lie 6, 5 and 8 away.
bool IsGrey(std::uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return std::abs(r - 0x80) < 12 && std::abs(g - 0x80) < 12 && std::abs(b - 0x80) < 12;
}

TEST(Player, OpenedPausedShowsItsPictureAndEndsInPause) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(313, 190);
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(test::VideoWithSound(), &panel, true)) << player.LastError();
    // Opening with the third argument true is expected to pass through psPlay and settle in
    // psPause, as the state list below checks.
    ASSERT_TRUE(recorder.WaitForState(psPause));
    // LastImage is read below, so the test waits on the panel's present count first, with a
    // five-second limit.
    ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));
    // If paused playback still advanced, the state or the recorded state list would change during
    // this wait.
    std::this_thread::sleep_for(300ms);  // nothing may move on while paused
    EXPECT_EQ(player.State(), psPause);
    EXPECT_EQ(recorder.States(), (std::vector<TPlayState>{psPlay, psPause}));

    // The picture fills the panel's height, centred, with black bands.
    const TDisplayImage image = panel.LastImage();
    ASSERT_EQ(image.Width, 313);
    ASSERT_EQ(image.Height, 190);
    // A 4:3 picture at height 190 is about 253 wide, leaving roughly 30 black columns on each
    // side, so column 5 lies in a band and column 156 lies in the picture.
    EXPECT_EQ(image.Pixel(5, 95), TDisplayImage::Black);
    EXPECT_NE(image.Pixel(156, 95), TDisplayImage::Black);

    std::int64_t time = 0;
    // CurrentFrame returns the decoded picture at its own 320 x 240 size, not the panel's size,
    // and writes its time into the argument.
    const TBitmap frame = player.CurrentFrame(time);
    EXPECT_EQ(frame.Width, 320);
    EXPECT_EQ(frame.Height, 240);
    EXPECT_GE(time, 0);
    // 80000 microseconds is the time bound this test accepts for either of the two opening
    // pictures.
    EXPECT_LE(time, 80000);  // one of the two opening pictures
    player.Close(true);
    EXPECT_EQ(recorder.States().back(), psStop);
    EXPECT_FALSE(player.Playing());
}

TEST(Player, PlaysToTheEndOnceWithoutPassingTheDuration) {
    test::LoadPlayerLibrariesOrFail();
    const std::string file = test::Fixture(
        "player_short.avi",
        "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=22050 -t 0.8 "
        "-c:v mpeg4 -c:a pcm_s16le");
    TMemoryDisplaySurface panel(160, 120);
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    std::int64_t duration = 0;
    // The handler receives the duration and the picture size. The two trailing int references are
    // left untouched here.
    player.OnFileOpen = [&](TCustomPlayer*, std::int64_t d, int w, int h, int&, int&) {
        duration = d;
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
    };
    ASSERT_TRUE(player.Open(file, &panel, false)) << player.LastError();
    // The fixture lasts 0.8 s, and 0.8 s is 800000 microseconds, so a duration above 700000 shows
    // the unit.
    EXPECT_GT(duration, 700000);
    ASSERT_TRUE(recorder.WaitForState(psEnd, 10s));
    // A second psEnd arriving during this wait would fail the count of one below.
    std::this_thread::sleep_for(600ms);  // the end stays reported once
    EXPECT_EQ(recorder.Count(psEnd), 1);
    const auto positions = recorder.Positions();
    ASSERT_FALSE(positions.empty());
    for (std::int64_t p : positions) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, duration);
    }
    // Positions closer than 10 ms to the last one reported are not reported.
    EXPECT_GE(positions.back(), duration - 10000);
    player.Close(true);
    const auto states = recorder.States();
    EXPECT_EQ(states.front(), psPlay);
    EXPECT_EQ(states.back(), psStop);
    EXPECT_EQ(player.State(), psStop);
}

TEST(Player, FitsThePictureIntoThePanel) {
    test::LoadPlayerLibrariesOrFail();
    struct Case {
        float aspect;
        // Columns are checked on the first, middle and last rows. The grey test picture lets
        // IsGrey tell picture pixels from black bands.
        int left, width;  // the picture's columns; all 190 rows are covered
    } cases[] = {
        {0.0f, 30, 252},  // 640 x 480 keeps 4:3 with black bands
        {-1.0f, 0, 312},  // fills the panel (an even width: the last column stays black)
        {1.0f, 61, 190},  // forced 1:1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        TMemoryDisplaySurface panel(313, 190);
        PlayerRecorder recorder;
        TDIZuvore player;
        player.SetAspectRatio(c.aspect);
        recorder.Attach(player);
        ASSERT_TRUE(player.Open(test::Grey640x480(), &panel, true)) << player.LastError();
        ASSERT_TRUE(recorder.WaitForState(psPause));
        ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));
        const TDisplayImage image = panel.LastImage();
        for (int y : {0, 95, 189}) {
            // A left neighbour exists only when there is a left band. Likewise, the column after
            // the picture is checked only when it is still inside the 313-wide panel.
            if (c.left > 0) {
                EXPECT_EQ(image.Pixel(c.left - 1, y), TDisplayImage::Black) << y;
            }
            EXPECT_TRUE(IsGrey(image.Pixel(c.left, y))) << y;
            EXPECT_TRUE(IsGrey(image.Pixel(c.left + c.width - 1, y))) << y;
            if (c.left + c.width < 313) {
                EXPECT_EQ(image.Pixel(c.left + c.width, y), TDisplayImage::Black) << y;
            }
        }
        player.Close(true);
    }
}

TEST(Player, AspectChangeAndResizeRedrawWhilePaused) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(313, 190);
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(test::Grey640x480(), &panel, true)) << player.LastError();
    ASSERT_TRUE(recorder.WaitForState(psPause));
    ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));

    // The opening pictures may still be drawn meanwhile: wait for the redraw
    // that shows the change rather than for any drawing.
    const auto redrawn = [&](const std::function<bool(const TDisplayImage&)>& shows) {
        // Polls LastImage every 10 ms for up to 5 s and returns whether the given predicate ever
        // held.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (shows(panel.LastImage())) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    player.SetAspectRatio(-1.0f);
    // With aspect -1 the picture fills the panel, so even the corner pixel (0, 0) turns grey once
    // the redraw has happened.
    EXPECT_TRUE(redrawn([](const TDisplayImage& image) { return IsGrey(image.Pixel(0, 0)); }));

    // After the resize, the last redraw is expected at the new 400 x 100 size. ScreenWidth is
    // expected to follow the panel, and the fill aspect still covers the far corner (399, 99).
    panel.Resize(400, 100);
    ASSERT_TRUE(redrawn([](const TDisplayImage& image) { return image.Width == 400; }));
    const TDisplayImage image = panel.LastImage();
    EXPECT_EQ(image.Height, 100);
    EXPECT_EQ(player.ScreenWidth(), 400);
    EXPECT_TRUE(IsGrey(image.Pixel(399, 99)));
}

TEST(Player, SilentStereoFileDrawsItsWaveDisplay) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(313, 190);
    TDIZuvore player;
    ASSERT_TRUE(player.Open(test::SilentStereo(), &panel, false)) << player.LastError();
    // A file with no video draws a wave display, so the test waits for several presents rather
    // than for a picture.
    ASSERT_TRUE(panel.WaitForPresentCount(5, 5s));
    const TDisplayImage image = panel.LastImage();
    ASSERT_EQ(image.Width, 313);
    // Two bands of 95 rows with flat waves: black, and one white line between them.
    for (int y = 0; y < 190; ++y) {
        for (int x = 0; x < 313; x += 13) {
            ASSERT_EQ(image.Pixel(x, y), y == 95 ? TDisplayImage::White : TDisplayImage::Black)
                << x << "," << y;
        }
    }
    std::int64_t time = 0;
    // Without a video stream, the current frame is empty and its time is reported as -1.
    EXPECT_TRUE(player.CurrentFrame(time).Empty());
    EXPECT_EQ(time, -1);
}

TEST(Player, ToneDrawsWavesInBothBands) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(313, 190);
    TDIZuvore player;
    ASSERT_TRUE(player.Open(test::ToneStereo(), &panel, false)) << player.LastError();
    ASSERT_TRUE(panel.WaitForPresentCount(10, 5s));
    const TDisplayImage image = panel.LastImage();
    int whiteAbove = 0, whiteBelow = 0;
    for (int y = 0; y < 190; ++y) {
        if (y == 95) continue;
        // Row 95, the divider, is skipped. More than 313 white pixels in a band is more than one
        // full row's worth, which the flat black waves of the silent test never give.
        for (int x = 0; x < 313; ++x) {
            if (image.Pixel(x, y) == TDisplayImage::White) (y < 95 ? whiteAbove : whiteBelow)++;
        }
    }
    EXPECT_GT(whiteAbove, 313);
    EXPECT_GT(whiteBelow, 313);
}

TEST(Player, MuteWritesSilenceWhileTheClockAdvances) {
    test::LoadPlayerLibrariesOrFail();
    for (bool mute : {true, false}) {
        SCOPED_TRACE(mute);
        PlayerRecorder recorder;
        TDIZuvore player;
        player.SetMute(mute);
        recorder.Attach(player);
        std::atomic<int> loudest{0};
        std::atomic<long long> bytes{0};
        // The monitor receives the raw output bytes. They are read as 16-bit samples, so length /
        // 2 of them are scanned, and the loudest absolute value is kept.
        player.SetAudioMonitor([&](const std::uint8_t* data, int length) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(data);
            for (int i = 0; i < length / 2; ++i) {
                loudest = std::max(loudest.load(), std::abs(static_cast<int>(samples[i])));
            }
            // Counting bytes shows that output was still written while muted, so silence is not
            // just the absence of sound.
            bytes += length;
        });
        // A null panel opens the sound alone. Waiting for position 500000 shows that the clock ran
        // for half a second.
        ASSERT_TRUE(player.Open(test::ToneStereo(), nullptr, false)) << player.LastError();
        EXPECT_TRUE(recorder.WaitForPosition(500000, 5s));
        player.Close(true);
        EXPECT_GT(bytes.load(), 0);
        if (mute) {
            EXPECT_EQ(loudest.load(), 0);
        } else {
            EXPECT_GT(loudest.load(), 1000);
        }
    }
}

TEST(Player, VolumeScalesTheSound) {
    test::LoadPlayerLibrariesOrFail();
    PlayerRecorder recorder;
    std::atomic<int> loudest{0};
    TDIZuvore player;
    recorder.Attach(player);
    player.SetAudioVolume(0);
    player.SetAudioMonitor([&](const std::uint8_t* data, int length) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(data);
        for (int i = 0; i < length / 2; ++i) {
            loudest = std::max(loudest.load(), std::abs(static_cast<int>(samples[i])));
        }
    });
    ASSERT_TRUE(player.Open(test::ToneStereo(), nullptr, false)) << player.LastError();
    EXPECT_TRUE(recorder.WaitForPosition(300000, 5s));
    EXPECT_EQ(loudest.load(), 0);
    EXPECT_EQ(player.AudioVolume(), 0);
    // An out-of-range volume is expected to be limited: 500 reads back as 128.
    player.SetAudioVolume(500);
    EXPECT_EQ(player.AudioVolume(), 128);
}

TEST(Player, SeekWhilePausedShowsThePictureThere) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(320, 240);
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(test::VideoWithSound(), &panel, true)) << player.LastError();
    ASSERT_TRUE(recorder.WaitForState(psPause));
    // The seek targets 1000000 microseconds, and the loop below polls up to 100 times at 20 ms,
    // about 2 s, until the shown picture reaches 900000. Times within 100 ms of the target are
    // accepted.
    player.Seek(0, true, 1000000);
    std::int64_t time = -1;
    for (int i = 0; i < 100; ++i) {  // the refresh shows the new picture shortly after
        player.CurrentFrame(time);
        if (time >= 900000) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(time, 900000);
    EXPECT_LE(time, 1100000);
    EXPECT_EQ(player.State(), psPause);

    // Beyond the end: limited to the duration, and positions stay within it.
    player.Resume();
    // A target of 60 s lies far past the end. Every recorded position, including earlier ones,
    // must stay within 2000000.
    player.Seek(0, true, 60000000);
    ASSERT_TRUE(recorder.WaitForState(psEnd, 10s));
    for (std::int64_t p : recorder.Positions()) EXPECT_LE(p, 2000000);
}

TEST(Player, SeekWithWaitReturnsWithThePictureThere) {
    test::LoadPlayerLibrariesOrFail();
    // Small enough to be read whole at once; every picture a key frame, so a
    // seek lands on the picture it asks for.
    const std::string file = test::Fixture(
        "player_small_intra.avi",
        "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=22050 -t 2 "
        "-c:v mpeg4 -g 1 -q:v 8 -c:a pcm_s16le");
    // The same seek sequence runs once paused and once after Resume.
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        TMemoryDisplaySurface panel(160, 120);
        PlayerRecorder recorder;
        TDIZuvore player;
        recorder.Attach(player);
        ASSERT_TRUE(player.Open(file, &panel, true)) << player.LastError();
        ASSERT_TRUE(recorder.WaitForState(psPause));
        if (!paused) player.Resume();
        for (std::int64_t target : {1200000, 400000, 1600000, 0}) {
            // The second argument is true here, and CurrentFrame is read right after the call
            // returns, without polling. At 25 fps one picture lasts 40000 microseconds, which sets
            // the lower bound.
            player.Seek(0, true, target);
            std::int64_t time = -1;
            const TBitmap frame = player.CurrentFrame(time);
            EXPECT_EQ(frame.Width, 160) << target;
            EXPECT_GE(time, target - 40000) << target;
            // Playing goes on from there meanwhile, but not far.
            EXPECT_LE(time, target + (paused ? 40000 : 300000)) << target;
        }
    }
}

TEST(Player, SeekAfterTheEndPlaysOnFromThere) {
    test::LoadPlayerLibrariesOrFail();
    const std::string file = test::Fixture(
        "player_short_video.avi", "-f lavfi -i testsrc=size=160x120:rate=25 -t 0.4 -c:v mpeg4");
    TMemoryDisplaySurface panel(160, 120);
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(file, &panel, false)) << player.LastError();
    // Each time from the end, as the slider does: no wait, the video thread
    // idle. The picture froze in about one seek of five.
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        // WaitForEnds counts ends since Open, so round n waits for the nth end, and each seek back
        // to 0 must start a new one.
        ASSERT_TRUE(recorder.WaitForEnds(round, 10s));
        std::this_thread::sleep_for(100ms);
        // Unlike the seeks above, this one passes false as its second argument. The loop then
        // polls for up to 2 s until the picture's time falls back into the clip's first 200 ms.
        player.Seek(0, false, 0);
        std::int64_t time = -1;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        bool movedOn = false;
        while (!movedOn && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            player.CurrentFrame(time);
            movedOn = time >= 0 && time < 200000;
        }
        EXPECT_TRUE(movedOn) << "picture frozen at " << time;
    }
}

TEST(Player, SoundAloneReportsItsEndOncePerEnd) {
    test::LoadPlayerLibrariesOrFail();
    const std::string file = test::Fixture(
        "player_short_tone.wav", "-f lavfi -i sine=sample_rate=22050 -t 0.4 -c:a pcm_s16le");
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(file, nullptr, false)) << player.LastError();
    // The 0.4 s tone ends once. The half-second sleep gives any repeated end report time to show
    // up in the count.
    ASSERT_TRUE(recorder.WaitForEnds(1, 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.Count(psEnd), 1);
    // A seek starts a new end, reported once again.
    player.Seek(0, true, 0);
    ASSERT_TRUE(recorder.WaitForEnds(2, 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.Count(psEnd), 2);
}

// White where the picture is, black bands beside it.
bool IsWhite(std::uint32_t pixel) {
    // Bytes above 200 in all three channels count as white. IsDark below uses the opposite test,
    // all three below 50.
    return ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 200 && (pixel & 0xFF) > 200;
}
bool IsDark(std::uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) < 50 && ((pixel >> 8) & 0xFF) < 50 && (pixel & 0xFF) < 50;
}
bool IsWhiteBgr(const TBitmap& bitmap, int x, int y) {
    // TBitmap rows hold 3 bytes per pixel, so pixel x starts at byte 3 * x. All three bytes are
    // compared, so their order does not matter here.
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

TEST(Player, AnamorphicAndTurnedPicturesAreShownAsMeant) {
    test::LoadPlayerLibrariesOrFail();
    // A 720 x 576 picture whose 64:45 sample aspect (16:9 on screen) only the
    // container states, as in a DVD rip.
    const std::string anamorphic = test::Fixture(
        "player_anamorphic.mkv",
        "-i " +
            test::Fixture("player_white_720x576.avi",
                          "-f lavfi -i color=c=white:size=720x576:rate=25 -t 0.4 -c:v mpeg4") +
            " -c copy -aspect 16:9");
    // A phone clip: stored 160 x 90 with its left half white, turned a quarter
    // counterclockwise for display (ffmpeg shows it 90 x 160, white below).
    const std::string turned = test::Fixture(
        "player_turned.mp4",
        "-i " +
            test::Fixture("player_left_white.mp4",
                          "-f lavfi -i color=white:size=160x90:rate=25,drawbox=x=80:y=0:w=80:h=90:"
                          "color=black:t=fill -t 0.4 -c:v mpeg4 -q:v 2") +
            " -c copy -metadata:s:v:0 rotate=90");
    {
        SCOPED_TRACE("anamorphic");
        TMemoryDisplaySurface panel(320, 180);
        PlayerRecorder recorder;
        TDIZuvore player;
        recorder.Attach(player);
        ASSERT_TRUE(player.Open(anamorphic, &panel, true)) << player.LastError();
        ASSERT_TRUE(recorder.WaitForState(psPause));
        ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));
        const TDisplayImage image = panel.LastImage();
        // The 320 x 180 panel is itself 16:9, so a picture shown at 16:9 leaves no band at either
        // edge or in the middle.
        for (int x : {2, 160, 317}) EXPECT_TRUE(IsWhite(image.Pixel(x, 90))) << x;  // no bands
        std::int64_t time = 0;
        const TBitmap frame = player.CurrentFrame(time);
        // The stored 720 x 576 picture is widened to the stated display aspect: 576 * 16 / 9 =
        // 1024.
        EXPECT_EQ(frame.Width, 1024);
        EXPECT_EQ(frame.Height, 576);
    }
    {
        SCOPED_TRACE("turned");
        TMemoryDisplaySurface panel(160, 160);
        PlayerRecorder recorder;
        TDIZuvore player;
        recorder.Attach(player);
        ASSERT_TRUE(player.Open(turned, &panel, true)) << player.LastError();
        ASSERT_TRUE(recorder.WaitForState(psPause));
        ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));
        const TDisplayImage image = panel.LastImage();
        // Once turned, the 90 x 160 picture has its white half at the bottom. It is centred in the
        // 160-wide panel, leaving (160 - 90) / 2 = 35 black columns on each side, so column 20 is
        // in a band.
        EXPECT_TRUE(IsWhite(image.Pixel(80, 150)));
        EXPECT_TRUE(IsDark(image.Pixel(80, 10)));
        EXPECT_EQ(image.Pixel(20, 150), TDisplayImage::Black);  // a band: 90 of 160 wide
        std::int64_t time = 0;
        const TBitmap frame = player.CurrentFrame(time);
        // The current frame is the turned picture itself, 90 wide and 160 high, with the white
        // half below, as in the panel.
        ASSERT_EQ(frame.Width, 90);
        ASSERT_EQ(frame.Height, 160);
        EXPECT_TRUE(IsWhiteBgr(frame, 45, 150));
        EXPECT_FALSE(IsWhiteBgr(frame, 45, 10));
    }
}

TEST(Player, HookDrawsOnEveryPicture) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(320, 240);
    PlayerRecorder recorder;
    std::atomic<int> hooked{0};
    TDIZuvore player;
    recorder.Attach(player);
    // With the hook enabled, OnHook may rewrite each picture's bitmap before it is shown. Here
    // every pixel is set to red, written as blue, green, red bytes.
    player.SetHook(true);
    player.OnHook = [&](TCustomPlayer*, TBitmap& bitmap, std::int64_t pts) {
        EXPECT_GE(pts, 0);
        for (int y = 0; y < bitmap.Height; ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < bitmap.Width; ++x) {
                row[3 * x] = 0;  // blue, green, red
                row[3 * x + 1] = 0;
                row[3 * x + 2] = 255;
            }
        }
        ++hooked;
    };
    ASSERT_TRUE(player.Open(test::VideoWithSound(), &panel, true)) << player.LastError();
    ASSERT_TRUE(recorder.WaitForState(psPause));
    ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));
    // Exactly two hooked pictures are expected: the two opening pictures shown before the pause.
    EXPECT_EQ(hooked.load(), 2);
    const std::uint32_t centre = panel.LastImage().Pixel(160, 120);
    // The shown centre pixel must be the hook's red, not the original picture.
    EXPECT_GT((centre >> 16) & 0xFF, 200u);
    EXPECT_LT((centre >> 8) & 0xFF, 60u);
}

TEST(Player, DisableDisplayPlaysWithoutShowing) {
    test::LoadPlayerLibrariesOrFail();
    TMemoryDisplaySurface panel(313, 190);
    PlayerRecorder recorder;
    TDIZuvore player;
    // Display is disabled before Open. Playback must still advance, while the panel never presents
    // and no current frame is kept.
    player.SetDisableDisplay(true);
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(test::VideoWithSound(), &panel, false)) << player.LastError();
    EXPECT_TRUE(player.DisableVideo());
    EXPECT_TRUE(recorder.WaitForPosition(300000, 5s));
    EXPECT_EQ(panel.PresentCount(), 0);
    std::int64_t time = 0;
    EXPECT_TRUE(player.CurrentFrame(time).Empty());
}

TEST(Player, OpenFailuresSayWhy) {
    test::LoadPlayerLibrariesOrFail();
    test::TempDir dir;
    const std::string subtitlesOnly = dir.File("only.srt");
    test::WriteFile(subtitlesOnly, "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
    struct Case {
        std::string file;
        bool disableAudio;
        std::string error;
    } cases[] = {
        {dir.File("missing.avi"), false, dir.File("missing.avi") + ": No such file or directory"},
        {subtitlesOnly, false, subtitlesOnly + ": could not open codecs, no stream to play."},
        {test::SilentStereo(), true,
         test::SilentStereo() + ": could not open codecs, no stream to play."},
    };
    for (const Case& c : cases) {
        TMemoryDisplaySurface panel(313, 190);
        TDIZuvore player;
        player.SetDisableAudio(c.disableAudio);
        EXPECT_FALSE(player.Open(c.file, &panel, true));
        EXPECT_EQ(player.LastError(), c.error);
        EXPECT_FALSE(player.Playing());
        // Close is also called after a failed Open, and must pass without error.
        player.Close(true);  // harmless without a playback
    }
}

TEST(Player, OpenWithoutLibrariesFails) {
    // Whatever ran before in this process: the FFmpeg libraries alone (the
    // converter's set) are not enough.
    test::LoadConverterLibrariesOrFail();
    // Unloading SDL leaves only the converter's libraries, so LibrariesLoaded is false and Open
    // must fail with the fixed message below.
    Loader().UnloadLibrary(liSdl);
    TDIZuvore player;
    EXPECT_FALSE(player.LibrariesLoaded());
    EXPECT_FALSE(player.Open(test::SilentStereo(), nullptr, true));
    EXPECT_EQ(player.LastError(), "libav or libsdl not loaded.");
    EXPECT_FALSE(player.Playing());
}

TEST(Player, CloseWithoutWaitEndsOnItsOwn) {
    test::LoadPlayerLibrariesOrFail();
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(test::VideoWithSound(), nullptr, false)) << player.LastError();
    // Close(false) returns before the playback has ended, and psStop is expected to arrive later
    // on its own.
    player.Close(false);
    EXPECT_TRUE(recorder.WaitForState(psStop, 5s));
    // A new file opens after the old playback has gone.
    ASSERT_TRUE(player.Open(test::ToneStereo(), nullptr, true)) << player.LastError();
    EXPECT_TRUE(player.Playing());
}

TEST(Player, ReadErrorEndsPlaybackWithAReportedEnd) {
    test::LoadPlayerLibrariesOrFail();
    // A play list whose second entry is missing: after the first clip every
    // read fails, and keeps failing.
    test::TempDir dir;
    test::WriteFile(
        dir.File("a.avi"),
        test::ReadFile(test::Fixture(
            "player_clip.avi", "-f lavfi -i testsrc=size=160x120:rate=25 -t 0.5 -c:v mpeg4")));
    const std::string file = dir.File("list.ffconcat");
    // Once the first entry is read, the missing second entry makes every later read fail, and the
    // player must still report psEnd.
    test::WriteFile(file, "ffconcat version 1.0\nfile a.avi\nfile missing.avi\n");

    std::mutex logMutex;
    std::vector<std::string> errors;
    // Log events are delivered where they happen rather than in the main thread, so the callback
    // takes a mutex while other threads append errors.
    Logger().SetTriggerEventInMainThread(false);
    Logger().SetOnLog([&](TFFLogger*, std::uint32_t, TLogLevel level, const std::string& text) {
        std::lock_guard lock(logMutex);
        if (level == llError) errors.push_back(text);
    });
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(file, nullptr, false)) << player.LastError();
    EXPECT_TRUE(recorder.WaitForState(psEnd, 10s));
    player.Close(true);
    Logger().SetOnLog(nullptr);
    // The lock is taken again because log calls still in progress may append to errors after
    // SetOnLog(nullptr).
    std::lock_guard lock(logMutex);
    const std::string expected =
        "error #" + std::to_string(AVERROR(ENOENT)) + " while reading file: " + file;
    EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end());
}

TEST(Player, HandlerMayReopenThePlayer) {
    test::LoadPlayerLibrariesOrFail();
    std::atomic<int> ends{0};
    std::atomic<bool> reopened{false};
    TDIZuvore player;
    player.SetTriggerEventInMainThread(false);  // handlers on the event thread
    player.OnState = [&](TCustomPlayer* sender, TPlayState state) {
        // Only the first psEnd reopens: the post-increment makes the test true only when ends was
        // 0. Open is called from inside the handler, on the event thread.
        if (state == psEnd && ends++ == 0) {
            reopened = static_cast<TDIZuvore*>(sender)->Open(test::ToneStereo(), nullptr, true);
        }
    };
    const std::string file = test::Fixture(
        "player_tiny.avi", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.3 -c:v mpeg4");
    ASSERT_TRUE(player.Open(file, nullptr, false));
    // Polls for at most 200 times 20 ms, 4 s.
    for (int i = 0; i < 200 && !reopened; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(reopened.load());
    EXPECT_TRUE(player.Playing());
}

// A handler may free its own player, on the event thread or in the main thread
// (the AddressSanitizer run checks that nothing touches it afterwards).
TEST(Player, AHandlerMayFreeItsPlayer) {
    test::LoadPlayerLibrariesOrFail();
    // Queued dispatching holds main-thread events until WaitServingMainThread serves them. The
    // same dispatcher is shared by both loop rounds and removed at the end.
    QueuedMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    for (bool mainThread : {false, true}) {
        SCOPED_TRACE(mainThread);
        auto* player = new TDIZuvore;
        player->SetTriggerEventInMainThread(mainThread);
        std::atomic<bool> freeing{false};
        std::atomic<bool> freed{false};  // the destructor has returned
        player->OnPosition = [&](TCustomPlayer* sender, std::int64_t) {
            // exchange lets only the first position event delete the player. Later events already
            // on their way just return.
            if (freeing.exchange(true)) return;
            delete sender;
            freed = true;
        };
        ASSERT_TRUE(player->Open(test::ToneStereo(), nullptr, false)) << player->LastError();
        EXPECT_TRUE(WaitServingMainThread([&] { return freed.load(); }, 10s));
        // Serves for another 100 ms, so events queued before the delete are run after the player
        // is gone.
        WaitServingMainThread([] { return false; }, 100ms);  // what was still on its way
    }
    SetMainThreadDispatcher(nullptr);
}

// An HDR10 source is shown tone-mapped: its picture is the one ffmpeg's own
// zscale+tonemap chain gives, far from the PQ values shown as they are.
TEST(Player, HdrPicturesAreShownToneMapped) {
    test::LoadPlayerLibrariesOrFail();
    const std::string source = test::Hdr10Source();
    auto oracle = [&](const std::string& filters) {
        // Runs ffmpeg on the same source and keeps one raw bgr24 frame from stdout, so 320 * 180 *
        // 3 = 172800 bytes, as asserted below.
        return test::RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-i", source, "-vf",
                                                    filters + ",format=bgr24", "-frames:v", "1",
                                                    "-f", "rawvideo", "-"})
            .out;
    };
    const std::string mapped = oracle(test::kOracleToneMap);
    // The null filter gives the untouched PQ values that serve as the far reference.
    const std::string untouched = oracle("null");
    ASSERT_EQ(mapped.size(), 320u * 180 * 3);
    ASSERT_EQ(untouched.size(), mapped.size());

    TMemoryDisplaySurface panel(320, 180);
    PlayerRecorder recorder;
    TDIZuvore player;
    recorder.Attach(player);
    ASSERT_TRUE(player.Open(source, &panel, true)) << player.LastError();
    ASSERT_TRUE(recorder.WaitForState(psPause));
    ASSERT_TRUE(panel.WaitForPresentCount(0, 5s));
    std::int64_t time = 0;
    const TBitmap frame = player.CurrentFrame(time);
    player.Close(true);
    ASSERT_EQ(frame.Width, 320);
    ASSERT_EQ(frame.Height, 180);
    // Mean difference per byte; one of the two opening pictures is shown.
    auto difference = [&](const std::string& other) {
        // Sums absolute byte differences row by row, indexing the packed reference at y * 960 + x,
        // then divides by the reference size to get a mean per byte.
        double sum = 0;
        for (int y = 0; y < frame.Height; ++y) {
            const std::uint8_t* row = frame.ScanLine(y);
            for (int x = 0; x < frame.Width * 3; ++x) {
                sum += std::abs(row[x] - static_cast<std::uint8_t>(other[y * frame.Width * 3 + x]));
            }
        }
        return sum / static_cast<double>(other.size());
    };
    // The player's picture must be within a mean of 12 per byte of the tone-mapped reference, and
    // more than 40 away from the unmapped one.
    EXPECT_LT(difference(mapped), 12.0);
    EXPECT_GT(difference(untouched), 40.0);
}

}  // namespace
}  // namespace zorvex
