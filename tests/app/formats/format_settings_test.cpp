// Settings confirmation and the two halves of ApplyFormatSettings.
#include "app/core/formats/format_settings.h"

#include <gtest/gtest.h>

#include "app/core/formats/settings_controller.h"
#include "media/log.h"
#include "tests/support/duration_reader_fake.h"
#include "tests/support/fixtures.h"

namespace zorvex::app {
namespace {

// Shows the given format with the cut range offered and the output folder "/out". A fake reader
// reports the source's length in microseconds, 120 s by default. reader is declared before
// controller, so it exists when the controller is built with it.
struct Confirmed {
    explicit Confirmed(int formatId, std::int64_t durationUs = 120'000'000)
        : reader(durationUs), controller(reader, nullptr) {
        settings.FmtSourceFile = "/v/clip.avi";
        // Collects each message text so the tests can count refusals.
        controller.OnMessage = [this](const std::string&, const std::string& text) {
            messages.push_back(text);
        };
        // Resets first so every field starts unset, keeping the source file set just above.
        ResetFormatSettings(settings);
        controller.OfferCutRange(true);
        controller.Show(formatId, settings, "/out");
    }
    ConfirmResult Confirm() { return controller.Confirm(); }
    // Fields are taken by position (characters 0-1, 3-4 and 6-7), so "00:01:30" gives the boxes
    // "00", "01" and "30" whatever the separators are.
    void Cut(const char* start, const char* stop) {  // "HH MM SS"
        controller.SetCutChecked(true);
        const std::string a(start), b(stop);
        controller.SetTimeBoxText(tbStartHours, a.substr(0, 2));
        controller.SetTimeBoxText(tbStartMinutes, a.substr(3, 2));
        controller.SetTimeBoxText(tbStartSeconds, a.substr(6, 2));
        controller.SetTimeBoxText(tbStopHours, b.substr(0, 2));
        controller.SetTimeBoxText(tbStopMinutes, b.substr(3, 2));
        controller.SetTimeBoxText(tbStopSeconds, b.substr(6, 2));
    }
    // alone decides whether the cut range reaches the records, as
    // RecordsForAFileAloneAndWithOthers shows.
    TInputOptions Input(bool alone = true) const {
        TInputOptions input;
        InitInputOptions(input);
        input.FileName = settings.FmtSourceFile;
        ApplyFormatSettings(settings, alone, input);
        return input;
    }
    TOutputOptions Output(bool alone = true) const {
        TOutputOptions output;
        InitOutputOptions(output);
        output.FileName = settings.FmtOutputFile;
        ApplyFormatSettings(settings, alone, output);
        return output;
    }
    FakeDurationReader reader;
    TFormatSettings settings;
    FormatSettingsController controller;
    std::vector<std::string> messages;
};

TEST(Confirmation, WorkedExampleFormat506) {
    Confirmed c(506);
    ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
    const TFormatSettings& s = c.settings;
    // The output keeps the source's base name "clip", placed in the chosen folder with the
    // format's extension.
    EXPECT_EQ(s.FmtOutputFile, "/out/clip.mp4");
    EXPECT_EQ(s.FmtExtTag, ".mp4");
    EXPECT_EQ(s.FmtVideoCodec, "libx264");
    EXPECT_EQ(s.FmtVideoBitRate, 1200000);
    EXPECT_EQ(s.FmtFrameSize, "1024*768");
    EXPECT_EQ(s.FmtFrameRate, "25");
    EXPECT_EQ(s.FmtAspect, "4:3");
    // The record keeps libfaac; it is replaced only when the options are made, further below.
    EXPECT_EQ(s.FmtAudioCodec, "libfaac");
    EXPECT_EQ(s.FmtAudioBitRate, 128000);
    EXPECT_EQ(s.FmtSampleRate, "44100");
    EXPECT_EQ(s.FmtChannels, "2");
    EXPECT_EQ(s.FmtVolume, "256");
    // No cut was chosen, so the cut start is 0 and the mode stays "NoSelect".
    EXPECT_EQ(s.FmtCutStart, 0);
    EXPECT_EQ(s.FmtCutMode, "NoSelect");
    EXPECT_EQ(s.FmtTarget, "");
    EXPECT_EQ(s.FmtNorm, "");
    EXPECT_EQ(s.FmtVideoTag, "");
    EXPECT_EQ(s.FmtFilters, "");
    EXPECT_EQ(s.FmtContainer, "");
    EXPECT_FALSE(s.FmtAudioOnly);

    // Without a cut the input keeps NoPtsValue as its start, while the output gets StartTime 0.
    EXPECT_EQ(c.Input().StartTime, NoPtsValue);
    const TOutputOptions o = c.Output();
    TOutputOptions expected;
    InitOutputOptions(expected);
    expected.FileName = "/out/clip.mp4";
    expected.VideoCodec = "libx264";
    // libx264 on this format brings a default preset, unlike the encoders in VideoTagsOnlyInAvi,
    // which leave it empty.
    expected.VideoPreset = "libx264-default";
    expected.VideoBitrate = 1200000;
    expected.FrameSize = "1024*768";
    expected.FrameRate = "25";
    expected.FrameAspectRatio = "4:3";
    expected.AudioCodec = "aac";  // libfaac is not in the libraries
    expected.AudioBitrate = 128000;
    expected.AudioSampleRate = 44100;
    expected.AudioChannels = 2;
    expected.StartTime = 0;
    // Field by field, so a stray setting anywhere in the record shows up.
    EXPECT_EQ(o.FileName, expected.FileName);
    EXPECT_EQ(o.FileFormat, expected.FileFormat);
    EXPECT_EQ(o.VideoCodec, expected.VideoCodec);
    EXPECT_EQ(o.VideoPreset, expected.VideoPreset);
    EXPECT_EQ(o.VideoBitrate, expected.VideoBitrate);
    EXPECT_EQ(o.FrameSize, expected.FrameSize);
    EXPECT_EQ(o.FrameRate, expected.FrameRate);
    EXPECT_EQ(o.FrameAspectRatio, expected.FrameAspectRatio);
    EXPECT_EQ(o.VideoTag, expected.VideoTag);
    EXPECT_EQ(o.VideoFilters, expected.VideoFilters);
    EXPECT_EQ(o.DisableVideo, expected.DisableVideo);
    EXPECT_EQ(o.AudioCodec, expected.AudioCodec);
    EXPECT_EQ(o.AudioBitrate, expected.AudioBitrate);
    EXPECT_EQ(o.AudioSampleRate, expected.AudioSampleRate);
    EXPECT_EQ(o.AudioChannels, expected.AudioChannels);
    EXPECT_EQ(o.AudioVolume, expected.AudioVolume);
    EXPECT_EQ(o.StartTime, expected.StartTime);
    EXPECT_EQ(o.Duration, expected.Duration);
    EXPECT_EQ(o.TargetType, expected.TargetType);
    EXPECT_EQ(o.TargetNorm, expected.TargetNorm);
    EXPECT_EQ(o.ExtOptions, "");
}

TEST(Confirmation, DiscFormat500) {
    Confirmed c(500);
    ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
    const TFormatSettings& s = c.settings;
    // A disc format leaves codecs, rates, frame size and aspect to the target, so those fields
    // stay empty or at the unset value -1000. Channels and volume still hold their choices.
    EXPECT_EQ(s.FmtTarget, "vcd");
    EXPECT_EQ(s.FmtNorm, "PAL");
    EXPECT_EQ(s.FmtAudioCodec, "");  // the target's MP2, not the list's MP3
    EXPECT_EQ(s.FmtVideoCodec, "");
    EXPECT_EQ(s.FmtVideoBitRate, -1000);
    EXPECT_EQ(s.FmtAudioBitRate, -1000);
    EXPECT_EQ(s.FmtFrameSize, "");
    EXPECT_EQ(s.FmtFrameRate, "");
    EXPECT_EQ(s.FmtAspect, "");
    EXPECT_EQ(s.FmtChannels, "2");  // the channel choice holds on discs too
    EXPECT_EQ(s.FmtSampleRate, "");
    EXPECT_EQ(s.FmtVolume, "256");
    // The norm goes into the file name: "clip" + "_PAL.mpg".
    EXPECT_EQ(s.FmtOutputFile, "/out/clip_PAL.mpg");

    const TOutputOptions o = c.Output();
    // In the options the target is a number, 1 for VCD here, with norm 1 for PAL; the record's
    // -1000 markers become -1.
    EXPECT_EQ(o.TargetType, 1);
    EXPECT_EQ(o.TargetNorm, 1);
    EXPECT_EQ(o.AudioCodec, "");
    EXPECT_EQ(o.VideoCodec, "");
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(o.AudioSampleRate, -1);
    EXPECT_EQ(o.FrameSize, "");
    EXPECT_EQ(o.FrameAspectRatio, "");

    // The other disc encoders, and a volume chosen with one (step 13 comes after
    // the disc rule).
    struct Case {
        int format;
        const char* encoder;
        int type, norm;
        const char* file;
    } cases[] = {
        {501, "NTSC_VCD视频压缩器", 1, 2, "/out/clip_NTSC.mpg"},
        {502, "NTSC_SVCD视频压缩器", 2, 2, "/out/clip_NTSC.mpg"},
        {19, "NTSC_DVD视频压缩器", 3, 2, "/out/clip_NTSC.mpg"},
        {505, "PAL_DVD视频压缩器", 3, 1, "/out/clip_PAL.mpg"},
    };
    // Choosing an encoder changes the target and the norm. Types run 1 VCD, 2 SVCD and 3 DVD;
    // norms run 1 PAL and 2 NTSC; the file suffix follows the norm. The doubled volume, 256 × 2 =
    // 512, survives the disc rule.
    for (const Case& k : cases) {
        Confirmed d(k.format);
        d.controller.SelectCaption(ChoiceKind::VideoEncoder, k.encoder);
        d.controller.SelectCaption(ChoiceKind::Volume, "音量增加1倍");
        ASSERT_EQ(d.Confirm(), ConfirmResult::Confirmed);
        const TOutputOptions out = d.Output();
        EXPECT_EQ(out.TargetType, k.type) << k.format;
        EXPECT_EQ(out.TargetNorm, k.norm) << k.format;
        EXPECT_EQ(out.FileName, k.file) << k.format;
        EXPECT_EQ(out.AudioVolume, 512) << k.format;
    }
}

// A disc stream takes the audio its target defines, whatever the list offers:
// MP2 on (S)VCD, AC-3 on DVD unless MP2 is chosen; the channel choice holds.
TEST(Confirmation, DiscAudioFollowsTheTarget) {
    // Every row expects an empty codec, so none of the listed audio encoders reaches a disc
    // output, while the channel count follows the choice.
    struct Case {
        int format;
        const char* audioEncoder;
        const char* channels;
        const char* codec;  // empty: the target's own
        int channelCount;
    } cases[] = {
        {500, "AAC音频编码器", "立体声", "", 2}, {502, "AC3音频编码器", "单声道", "", 1},
        {20, "Flac音频编码器", "立体声", "", 2}, {505, "MP3音频编码器", "立体声", "", 2},
        {19, "AC3音频编码器", "单声道", "", 1},  {505, "AAC音频编码器", "立体声", "", 2},
    };
    for (const Case& k : cases) {
        Confirmed c(k.format);
        // SelectCaption returns false for a caption its list does not hold, so the ASSERT catches
        // a renamed caption.
        ASSERT_TRUE(c.controller.SelectCaption(ChoiceKind::AudioEncoder, k.audioEncoder));
        ASSERT_TRUE(c.controller.SelectCaption(ChoiceKind::Channels, k.channels));
        ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
        const TOutputOptions o = c.Output();
        EXPECT_EQ(o.AudioCodec, k.codec) << k.format << " " << k.audioEncoder;
        EXPECT_EQ(o.AudioChannels, k.channelCount) << k.format << " " << k.channels;
    }
}

// Only format 1 gives a FourCC tag (XVID or DX50) for the MPEG-4 encoders; the same encoders on
// 506 or on format 4 give none. The preset stays empty for all of these encoders.
TEST(Confirmation, VideoTagsOnlyInAvi) {
    struct Case {
        int format;
        const char* encoder;
        const char* codec;
        const char* tag;
        const char* container;
    } cases[] = {
        {1, "XviD 视频压缩器1", "mpeg4", "XVID", ""},
        {1, "Divx 5 视频压缩器", "mpeg4", "DX50", ""},
        {506, "XviD 视频压缩器1", "mpeg4", "", ""},
        {4, "Divx 5 视频压缩器", "mpeg4", "", ""},  // ".psp.mp4"
        {119, "XviD 视频压缩器2", "libxvid", "", ""},
        {1, "Divx 视频压缩器", "msmpeg4", "", ""},
        {23, "ASF视频压缩器", "msmpeg4", "", "asf"},
        {17, "QuickTime视频压缩器", "", "", "mov"},
        {15, "RM视频压缩器2", "rv20", "", ""},
    };
    for (const Case& k : cases) {
        Confirmed c(k.format);
        ASSERT_TRUE(c.controller.SelectCaption(ChoiceKind::VideoEncoder, k.encoder));
        ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
        const TOutputOptions o = c.Output();
        EXPECT_EQ(o.VideoCodec, k.codec) << k.format << " " << k.encoder;
        EXPECT_EQ(o.VideoTag, k.tag) << k.format << " " << k.encoder;
        // FileFormat is set only where the encoder names a container, asf for 23 and mov for 17;
        // otherwise it stays empty.
        EXPECT_EQ(o.FileFormat, k.container) << k.format << " " << k.encoder;
        EXPECT_EQ(o.VideoPreset, "") << k.format;
    }
}

// The efficient formats' records: encoder, tag only in MP4, pixel format of the
// 10-bit encoders, the quality entry on the encoder's own scale with the speed
// settings; an H.264 format's quality entry replaces its bit rate.
TEST(Confirmation, ConstantQualityRecords) {
    // ExtOptions holds key=value lines joined by newlines. A quality caption sets VideoBitrate to
    // -1 and adds a crf or qscale line. Format 604 with a kbps caption keeps 4000000 and only the
    // speed lines.
    struct Case {
        int format;
        const char* encoder;  // nullptr: the preselected one
        const char* bitRate;  // nullptr: the preselected one
        const char* codec;
        const char* tag;
        int videoBitrate;
        const char* extOptions;
    } cases[] = {
        {600, nullptr, nullptr, "libx265", "hvc1", -1,
         "preset=fast\nx265-params=log-level=warning\ncrf=28"},
        {601, nullptr, "恒定质量 高", "libx265", "", -1,
         "preset=fast\nx265-params=log-level=warning\npix_fmt=yuv420p10le\ncrf=24"},
        {602, "AV1 10位视频压缩器", "恒定质量 低", "libsvtav1", "", -1,
         "preset=8\npix_fmt=yuv420p10le\ncrf=40"},
        {604, nullptr, "4000 kbps", "libvpx-vp9", "", 4000000,
         "deadline=good\ncpu-used=4\nrow-mt=1"},
        {506, nullptr, nullptr, "libx264", "", 1200000, ""},
        {506, nullptr, "恒定质量 中", "libx264", "", -1, "crf=23"},
        {506, "MPEG4视频压缩器", "恒定质量 中", "mpeg4", "", -1, "qscale=4"},
    };
    for (const Case& k : cases) {
        Confirmed c(k.format);
        if (k.encoder) {
            ASSERT_TRUE(c.controller.SelectCaption(ChoiceKind::VideoEncoder, k.encoder));
        }
        if (k.bitRate) {
            ASSERT_TRUE(c.controller.SelectCaption(ChoiceKind::VideoBitRate, k.bitRate));
        }
        ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
        const TOutputOptions o = c.Output();
        EXPECT_EQ(o.VideoCodec, k.codec) << k.format;
        EXPECT_EQ(o.VideoTag, k.tag) << k.format;
        EXPECT_EQ(o.VideoBitrate, k.videoBitrate) << k.format;
        EXPECT_EQ(o.ExtOptions, k.extOptions) << k.format;
    }
}

// Each encoder's scale meets x264's at the anchors 0, 23 and 51. For example, 23 gives crf 28 on
// libx265, 32 on libsvtav1, 31 on libvpx-vp9 and qscale 4 on mpeg4; 51 gives crf 63 on libvpx-vp9
// and qscale 31 on mjpeg.
TEST(Confirmation, QualityScalesMeetAtTheirAnchors) {
    const struct {
        const char* encoder;
        int x264;
        const char* text;
    } cases[] = {
        {"libx264", 23, "crf=23"},    {"libx265", 23, "crf=28"},   {"libsvtav1", 23, "crf=32"},
        {"libvpx-vp9", 23, "crf=31"}, {"mpeg4", 23, "qscale=4"},   {"libx265", 0, "crf=0"},
        {"libsvtav1", 0, "crf=1"},    {"libx265", 51, "crf=51"},   {"libvpx-vp9", 51, "crf=63"},
        {"libx265", 99, "crf=51"},    {"libsvtav1", 20, "crf=27"}, {"mjpeg", 51, "qscale=31"},
    };
    for (const auto& k : cases) {
        // Values above 51 are held at the encoder's top, so 99 on libx265 gives 51. Between
        // anchors, 20 on libsvtav1 gives 27.
        EXPECT_EQ(QualityOptionText(k.encoder, k.x264), k.text) << k.encoder << " " << k.x264;
    }
    // A quality caption yields its value on the x264 scale, 20 here; a bit-rate caption yields -1.
    EXPECT_EQ(QualityForCaption("恒定质量 高"), 20);
    EXPECT_EQ(QualityForCaption("1200 kbps (很高质量)"), -1);
}

TEST(Confirmation, AmrFormat209) {
    Confirmed c(209);
    // The kbps caption becomes 10200 bits per second. The AMR output is also fixed at 8000 Hz, one
    // channel and no video.
    c.controller.SelectCaption(ChoiceKind::AudioBitRate, "10.2");
    ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
    const TOutputOptions o = c.Output();
    EXPECT_EQ(o.AudioBitrate, 10200);
    EXPECT_EQ(o.AudioSampleRate, 8000);
    EXPECT_EQ(o.AudioChannels, 1);
    EXPECT_TRUE(o.DisableVideo);
    EXPECT_EQ(o.AudioCodec, "libopencore_amrnb");
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_EQ(o.FrameSize, "");
    EXPECT_EQ(o.FrameAspectRatio, "");
    EXPECT_EQ(o.FileName, "/out/clip.amr");

    // Every AMR rate, read exactly.
    const std::pair<const char*, int> rates[] = {{"4.75", 4750}, {"5.15", 5150}, {"5.9", 5900},
                                                 {"6.7", 6700},  {"7.4", 7400},  {"7.95", 7950},
                                                 {"12.2", 12200}};
    // Each decimal caption must give the exact bit count, e.g. "4.75" gives 4750 and "7.95" gives
    // 7950.
    for (auto [caption, bitrate] : rates) {
        c.controller.SelectCaption(ChoiceKind::AudioBitRate, caption);
        // The same fixture is confirmed again for each rate. The result of Confirm is not checked,
        // only the record.
        c.Confirm();
        EXPECT_EQ(c.settings.FmtAudioBitRate, bitrate) << caption;
    }
}

TEST(Confirmation, AutomaticChoicesLeaveTheRecordUnset) {
    Confirmed c(15);  // RM: automatic audio encoder, bit rate and sample rate
    ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
    // Automatic choices are stored as "AUTO" or -1000 in the record and become an empty codec and
    // -1 rates in the options.
    EXPECT_EQ(c.settings.FmtAudioCodec, "AUTO");
    EXPECT_EQ(c.settings.FmtSampleRate, "AUTO");
    EXPECT_EQ(c.settings.FmtAudioBitRate, -1000);
    const TOutputOptions o = c.Output();
    EXPECT_EQ(o.AudioCodec, "");
    EXPECT_EQ(o.AudioSampleRate, -1);
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.FrameSize, "");  // "保持原分辨率"
    EXPECT_EQ(o.FrameRate, "");  // "保持原帧速率"
    // The video encoder and bit rate come from the format's preselected choices: rv10 at 528000.
    EXPECT_EQ(o.VideoCodec, "rv10");
    EXPECT_EQ(o.VideoBitrate, 528000);

    Confirmed psp(4);
    // The frame size caption passes through verbatim, including the words after the numbers, and
    // the widescreen scaling caption gives aspect 16:9.
    psp.controller.SelectCaption(ChoiceKind::FrameSize, "480*272  (PSP 3.03或更高固件版本适用)");
    psp.controller.SelectCaption(ChoiceKind::Scaling, "宽屏视频16:9模式");
    psp.Confirm();
    EXPECT_EQ(psp.Output().FrameSize, "480*272  (PSP 3.03或更高固件版本适用)");
    EXPECT_EQ(psp.Output().FrameAspectRatio, "16:9");
    EXPECT_EQ(psp.Output().VideoBitrate, 512000);
}

TEST(Confirmation, FilterChains) {
    struct Case {
        bool h, v, n;
        const char* chain;
    } cases[] = {
        {true, true, true, "hflip,vflip,negate"},
        {false, false, true, "negate"},
        {true, true, false, "hflip,vflip"},
        {false, true, true, "vflip,negate"},
        {false, false, false, ""},
    };
    for (const Case& k : cases) {
        Confirmed c(506, 120'000'000);
        c.controller.SetFilterChecked(PictureFilter::HorizontalFlip, k.h);
        c.controller.SetFilterChecked(PictureFilter::VerticalFlip, k.v);
        c.controller.SetFilterChecked(PictureFilter::Negative, k.n);
        // A refused cut range first: the second confirmation must not add to the
        // chain of the first.
        c.Cut("00:00:10", "00:03:00");
        ASSERT_EQ(c.Confirm(), ConfirmResult::StopAfterDuration);
        c.Cut("00:00:10", "00:01:00");
        ASSERT_EQ(c.Confirm(), ConfirmResult::Confirmed);
        // The flips and the negation join in a fixed order (hflip, vflip, negate) with commas;
        // none checked leaves the chain empty.
        EXPECT_EQ(c.settings.FmtFilters, k.chain);
        EXPECT_EQ(c.Output().VideoFilters, k.chain);
    }
}

TEST(Confirmation, CutRange) {
    // cutStart and cutLength are in milliseconds, and a refused range leaves both at -1. Example:
    // 10 s to 60 s gives start 10000 and length 50000. The source is 120 s long, so a stop of 2:00
    // passes and 2:01 is refused. A minutes box of 90 makes the start 5400 s, while a seconds box
    // of 90 counts as 90 s.
    struct Case {
        const char* start;
        const char* stop;
        ConfirmResult result;
        std::int64_t cutStart, cutLength;
    } cases[] = {
        {"00:00:10", "00:01:00", ConfirmResult::Confirmed, 10000, 50000},
        {"00:00:00", "00:02:00", ConfirmResult::Confirmed, 0, 120000},  // stop = length
        {"00:00:00", "00:02:01", ConfirmResult::StopAfterDuration, -1, -1},
        {"00:01:00", "00:01:00", ConfirmResult::StopNotAfterStart, -1, -1},
        {"00:01:30", "00:01:00", ConfirmResult::StopNotAfterStart, -1, -1},
        {"00:90:00", "00:01:00", ConfirmResult::StopNotAfterStart, -1, -1},  // 5400 s start
        {"00:00:90", "00:01:45", ConfirmResult::Confirmed, 90000, 15000},    // 90 s, not refused
    };
    for (const Case& k : cases) {
        Confirmed c(506, 120'000'000);
        c.Cut(k.start, k.stop);
        EXPECT_EQ(c.Confirm(), k.result) << k.start << "-" << k.stop;
        EXPECT_EQ(c.settings.FmtCutStart, k.cutStart) << k.start << "-" << k.stop;
        EXPECT_EQ(c.settings.FmtCutLength, k.cutLength);
        // A confirmed cut switches the mode to "Select" and shows no message; a refusal shows
        // exactly its own message.
        if (k.result == ConfirmResult::Confirmed) {
            EXPECT_EQ(c.settings.FmtCutMode, "Select");
            EXPECT_TRUE(c.messages.empty());
        } else {
            ASSERT_EQ(c.messages.size(), 1u);
            EXPECT_EQ(c.messages[0], ConfirmMessage(k.result));
        }
    }
    EXPECT_STREQ(ConfirmMessage(ConfirmResult::StopAfterDuration),
                 "截取时间设置错误，不允许停止时间大于时间长度！");
    EXPECT_STREQ(ConfirmMessage(ConfirmResult::StopNotAfterStart),
                 "截取时间设置错误，不允许起始时间大于等于停止时间！");

    // Empty boxes count as "00" and show it afterwards.
    Confirmed empty(506, 120'000'000);
    empty.controller.SetCutChecked(true);
    for (int box = 0; box < kTimeBoxCount; ++box) {
        empty.controller.SetTimeBoxText(static_cast<TimeBox>(box), "");
    }
    // With every box empty, start and stop are both 0, so the stop is not after the start.
    EXPECT_EQ(empty.Confirm(), ConfirmResult::StopNotAfterStart);
    EXPECT_EQ(empty.controller.TimeBoxText(tbStopSeconds), "00");

    // An unreadable source admits no cut at all.
    Confirmed unknown(506, -1);
    unknown.Cut("00:00:00", "00:00:01");
    // A length of -1 from the reader makes any stop count as past the end.
    EXPECT_EQ(unknown.Confirm(), ConfirmResult::StopAfterDuration);
}

// Choices the libraries cannot write are refused at "确定" with a message that
// names the encoder and the container (or the settings); the windows stay.
TEST(Confirmation, UnwritableChoicesAreRefused) {
    // These checks ask the loaded libraries whether an encoder can be written, so the libraries
    // must be present.
    test::LoadConverterLibrariesOrFail();
    struct Case {
        int format;
        std::vector<std::pair<ChoiceKind, const char*>> choices;
        const char* message;  // empty: confirmed
    } cases[] = {
        {520,
         {{ChoiceKind::AudioEncoder, "AAC音频编码器"}},
         "所选的音频编码器“AAC音频编码器”（aac）不能写入.swf文件（swf，SWF (ShockWave Flash)），"
         "请选择其他音频编码器！"},
        {519, {{ChoiceKind::AudioEncoder, "AC3音频编码器"}}, "（ac3）不能写入.flv文件（flv，"},
        {14, {{ChoiceKind::AudioEncoder, "Flac音频编码器"}}, "（flac）不能写入.flv文件"},
        {521, {{ChoiceKind::AudioEncoder, "AAC音频编码器"}}, "（aac）不能写入.mpg文件（mpeg，"},
        {18, {{ChoiceKind::AudioEncoder, "Flac音频编码器"}}, "（flac）不能写入.mpg文件"},
        {504, {{ChoiceKind::AudioEncoder, "AAC音频编码器"}}, "（aac）不能写入.vob文件"},
        {205,
         {{ChoiceKind::SampleRate, "11025"}, {ChoiceKind::AudioBitRate, "320"}},
         "所选的音频编码器“OGG音频编码器”（libvorbis）不能在11025 Hz采样率下以320 "
         "kbps的比特率编码，请选择其他音频比特率或采样率！"},
        // FLAC in MP4 and MOV is written with strict experimental compliance.
        {506, {{ChoiceKind::AudioEncoder, "Flac音频编码器"}}, ""},
        {518, {{ChoiceKind::AudioEncoder, "MP3音频编码器"}}, ""},
        {205, {{ChoiceKind::SampleRate, "11025"}, {ChoiceKind::AudioBitRate, "48"}}, ""},
        {515, {{ChoiceKind::AudioEncoder, "AC3音频编码器"}}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        Confirmed c(k.format);
        for (const auto& [kind, caption] : k.choices) {
            ASSERT_TRUE(c.controller.SelectCaption(kind, caption)) << caption;
        }
        // An empty expected message marks a choice that must pass; the other rows match only part
        // of the shown message, found by substring.
        if (*k.message == '\0') {
            EXPECT_EQ(c.Confirm(), ConfirmResult::Confirmed);
            EXPECT_TRUE(c.messages.empty());
            continue;
        }
        // A refusal returns Unwritable and shows exactly one message.
        EXPECT_EQ(c.Confirm(), ConfirmResult::Unwritable);
        ASSERT_EQ(c.messages.size(), 1u);
        EXPECT_NE(c.messages[0].find(k.message), std::string::npos) << c.messages[0];
    }
}

TEST(Confirmation, RecordsForAFileAloneAndWithOthers) {
    Confirmed cut(506);
    cut.Cut("00:00:10", "00:01:00");
    ASSERT_EQ(cut.Confirm(), ConfirmResult::Confirmed);
    // For a file alone, the cut becomes an input start of 10 s and an output duration of 50 s,
    // both in microseconds; the output start stays unset.
    EXPECT_EQ(cut.Input(true).StartTime, 10'000'000);
    EXPECT_EQ(cut.Output(true).Duration, 50'000'000);
    EXPECT_EQ(cut.Output(true).StartTime, NoPtsValue);
    // With others the cut range does not apply.
    EXPECT_EQ(cut.Input(false).StartTime, NoPtsValue);
    EXPECT_EQ(cut.Output(false).Duration, NoPtsValue);
    EXPECT_EQ(cut.Output(false).StartTime, NoPtsValue);

    Confirmed whole(506);
    ASSERT_EQ(whole.Confirm(), ConfirmResult::Confirmed);
    EXPECT_EQ(whole.Input(true).StartTime, NoPtsValue);
    // Without a cut, only the lone file's output gets start 0; with other files it stays unset.
    EXPECT_EQ(whole.Output(true).StartTime, 0);
    EXPECT_EQ(whole.Output(true).Duration, NoPtsValue);
    EXPECT_EQ(whole.Output(false).StartTime, NoPtsValue);
    // Both halves agree on everything else.
    EXPECT_EQ(whole.Output(false).VideoCodec, whole.Output(true).VideoCodec);
    EXPECT_EQ(whole.Output(false).FrameSize, whole.Output(true).FrameSize);
}

TEST(Confirmation, VolumeTable) {
    // Volumes are 256 times the loudness factor, rounded to the nearest integer: × 0.1 = 25.6
    // gives 26, × 0.9 = 230.4 gives 230, × 1.1 = 281.6 gives 282, × 2.5 gives 640 and × 8 gives
    // 2048. Keeping the volume unchanged gives -1 and silence gives 0.
    const std::pair<const char*, int> cases[] = {
        {"音量保持不变", -1}, {"无声音", 0},          {"音量降低90%", 26},   {"音量降低10%", 230},
        {"音量增加10%", 282}, {"音量增加1.5倍", 640}, {"音量增加7倍", 2048},
    };
    for (auto [caption, volume] : cases) {
        Confirmed c(200);
        ASSERT_TRUE(c.controller.SelectCaption(ChoiceKind::Volume, caption));
        c.Confirm();
        EXPECT_EQ(c.Output().AudioVolume, volume) << caption;
    }
    // Every caption of the list has a value: 256 times the loudness factor.
    for (std::string_view caption : FindChoiceList("V1")->items) {
        // An empty string from VolumeForCaption would mean a caption with no value.
        EXPECT_FALSE(VolumeForCaption(std::string(caption)).empty()) << caption;
    }
}

TEST(Confirmation, ResetKeepsSourceAndCutMode) {
    TFormatSettings s;
    s.FmtSourceFile = "/v/a.avi";
    s.FmtCutMode = "Select";
    s.FmtOutputFile = "/out/a.mp4";
    s.FmtVolume = "0";
    s.FmtVideoBitRate = 5;
    s.FmtCutStart = 7;
    s.FmtAudioOnly = true;
    // Only the source and the cut mode survive; the output file is cleared, the volume goes back
    // to "256" and the numbers go back to -1.
    ResetFormatSettings(s);
    EXPECT_EQ(s.FmtSourceFile, "/v/a.avi");
    EXPECT_EQ(s.FmtCutMode, "Select");
    EXPECT_EQ(s.FmtOutputFile, "");
    EXPECT_EQ(s.FmtVolume, "256");
    EXPECT_EQ(s.FmtVideoBitRate, -1);
    EXPECT_EQ(s.FmtCutStart, -1);
    EXPECT_FALSE(s.FmtAudioOnly);
}

TEST(EncoderNames, AReplacedEncoderIsToldInTheLog) {
    std::vector<std::string> lines;
    Logger().SetOnLog([&](TFFLogger*, std::uint32_t, TLogLevel, const std::string& text) {
        lines.push_back(text);
    });
    TFormatSettings s;
    ResetFormatSettings(s);
    s.FmtAudioCodec = "libfaac";
    s.FmtVideoCodec = "libx264";
    TOutputOptions out;
    InitOutputOptions(out);
    // This is where libfaac is swapped for aac, logging exactly one line that names it; libx264
    // stays as chosen.
    ApplyFormatSettings(s, false, out);
    // Cleared before any ASSERT can leave the test, since the hook refers to the local lines.
    Logger().SetOnLog(nullptr);
    EXPECT_EQ(out.AudioCodec, "aac");
    EXPECT_EQ(out.VideoCodec, "libx264");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("libfaac"), std::string::npos);
}

TEST(OutputNames, Paths) {
    // The output name is the source's base name with only its last extension replaced: "a.b.avi"
    // gives "a.b.mp4", and a name with no extension gets the suffix added. A trailing slash on the
    // folder is not doubled, and a suffix such as "_PAL.mpg" is appended the same way.
    EXPECT_EQ(OutputPathFor("/out", "/v/clip.avi", ".mp4"), "/out/clip.mp4");
    EXPECT_EQ(OutputPathFor("/out/", "/v/a.b.avi", ".mp4"), "/out/a.b.mp4");
    EXPECT_EQ(OutputPathFor("/out", "/v/noext", ".mp4"), "/out/noext.mp4");
    EXPECT_EQ(OutputPathFor("/out", "/v/clip.mpg", "_PAL.mpg"), "/out/clip_PAL.mpg");
}

}  // namespace
}  // namespace zorvex::app
