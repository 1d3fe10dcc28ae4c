/*
 * Exercises VideoFilterGraph end to end: a test configures it from an input description and
 * settings, pushes frames, pulls until no frame is ready, and then checks both the Description
 * text of the built chain and the pixels that come out. The cases cover crop, scale and format
 * conversion, user filter strings, parse and crop errors, deinterlacing, rebuilding on a size
 * change, FilterNamesOf, and HDR tone mapping. Run is the shared loop: it drains after each Push,
 * then calls PushEnd and drains again, so frames a filter holds back still arrive. Pattern and
 * LumaAt show which side of the picture ended up where.
 */
#include "media/engine/video_filter_graph.h"

#include <gtest/gtest.h>

#include "tests/media/engine/engine_test_support.h"
#include "tests/support/fixtures.h"

namespace zorvex {
namespace {

class VideoFilterGraphTest : public ::testing::Test {
protected:
    // Runs before each test so the graph and the ff:: calls have their libraries loaded.
    void SetUp() override { test::LoadConverterLibrariesOrFail(); }

    // Gives square pixels and a 1/25 time base; later checks rely on that den of 25 passing
    // through unchanged, or doubling to 50 behind a deinterlacer.
    static VideoFilterInput Input(int w, int h, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
        VideoFilterInput in;
        in.Width = w;
        in.Height = h;
        in.PixelFormat = format;
        in.SampleAspectRatio = {1, 1};
        in.TimeBase = {1, 25};
        return in;
    }

    // Pushes the frames, ends the input and collects everything.
    static std::vector<FramePtr> Run(VideoFilterGraph& g, const std::vector<FramePtr>& in) {
        std::vector<FramePtr> out;
        // Each pass pulls into a fresh frame because the filled one is moved into out; any result
        // other than Frame ends the loop, and an Error is also reported.
        auto drain = [&] {
            for (;;) {
                FramePtr f(ff::av_frame_alloc());
                const FilterPull r = g.Pull(f.get());
                EXPECT_NE(r, FilterPull::Error) << g.LastError();
                if (r != FilterPull::Frame) return;
                out.push_back(std::move(f));
            }
        };
        // Draining after every push keeps frames from piling up in the graph; frames still held
        // are released only by PushEnd and the last drain.
        for (const auto& f : in) {
            EXPECT_TRUE(g.Push(f.get())) << g.LastError();
            drain();
        }
        EXPECT_TRUE(g.PushEnd());
        drain();
        return out;
    }

    // 64×48, bright (200) in the left half and the top-left quarter, dark (50)
    // elsewhere: crop and flips show in the corners.
    static FramePtr Pattern(std::int64_t pts = 0, int w = 64, int h = 48) {
        // The luma callback ignores y, so at the default 64 width columns 0 to 31 get 200 and
        // columns 32 to 63 get 50.
        return test::MakeVideoFrame(w, h, AV_PIX_FMT_YUV420P, pts,
                                    [w](int x, int) { return x < w / 2 ? 200 : 50; });
    }
};

TEST_F(VideoFilterGraphTest, CropScaleFormatAndUserChain) {
    // A width or height of 0 and AV_PIX_FMT_NONE keep the input's size and format, and then no
    // scale or format filter appears. The expected descriptions show the order crop, scale,
    // format, user chain. For example, "crop left half" removes 32 columns, giving w=64-32=32 and
    // x=32, so only dark pixels remain. "crop right half" removes 32 columns and 8 rows at each
    // end, giving w=32, h=48-16=32 and y=8, so only bright pixels remain. "negate" maps 200 to 55
    // and 50 to 205.
    struct Case {
        const char* name;
        int top, bottom, left, right;
        int outW, outH;
        AVPixelFormat outFormat;
        const char* vf;
        int leftLuma, rightLuma;  // at the output's left and right edge
        const char* description;
    } cases[] = {
        {"as it is", 0, 0, 0, 0, 0, 0, AV_PIX_FMT_NONE, "", 200, 50, ""},
        {"scale", 0, 0, 0, 0, 32, 24, AV_PIX_FMT_YUV420P, "", 200, 50,
         "scale=w=32:h=24:flags=4,format=pix_fmts=yuv420p"},
        {"crop left half", 0, 0, 32, 0, 16, 16, AV_PIX_FMT_YUV420P, "", 50, 50,
         "crop=w=32:h=48:x=32:y=0,scale=w=16:h=16:flags=4,format=pix_fmts=yuv420p"},
        {"crop right half", 8, 8, 0, 32, 0, 0, AV_PIX_FMT_NONE, "", 200, 200,
         "crop=w=32:h=32:x=0:y=8"},
        {"hflip", 0, 0, 0, 0, 32, 24, AV_PIX_FMT_YUV420P, "hflip", 50, 200,
         "scale=w=32:h=24:flags=4,format=pix_fmts=yuv420p,hflip"},
        {"negate", 0, 0, 0, 0, 0, 0, AV_PIX_FMT_NONE, "negate", 55, 205, "negate"},
        {"hflip,negate", 0, 0, 0, 0, 0, 0, AV_PIX_FMT_NONE, "hflip,negate", 205, 55,
         "hflip,negate"},
        {"labelled", 0, 0, 0, 0, 0, 0, AV_PIX_FMT_NONE, "[in] hflip [out]", 50, 200,
         "[in] hflip [out]"},
    };
    // Each case builds a fresh graph and pushes one frame with pts 7; the pts must come out
    // unchanged.
    for (const Case& c : cases) {
        VideoFilterSettings s;
        s.CropTop = c.top;
        s.CropBottom = c.bottom;
        s.CropLeft = c.left;
        s.CropRight = c.right;
        s.OutputWidth = c.outW;
        s.OutputHeight = c.outH;
        s.OutputPixelFormat = c.outFormat;
        s.Filters = c.vf;
        VideoFilterGraph g;
        ASSERT_TRUE(g.Configure(Input(64, 48), s)) << c.name << ": " << g.LastError();
        EXPECT_EQ(g.Description(), c.description) << c.name;
        std::vector<FramePtr> in;
        in.push_back(Pattern(7));
        auto out = Run(g, in);
        ASSERT_EQ(out.size(), 1u) << c.name;
        const AVFrame* f = out[0].get();
        // The sizes the graph reports must match the frame. The width is compared with the case
        // only when one was requested, because 0 keeps the cropped size.
        EXPECT_EQ(f->width, g.OutputWidth()) << c.name;
        EXPECT_EQ(f->height, g.OutputHeight()) << c.name;
        if (c.outW > 0) {
            EXPECT_EQ(f->width, c.outW) << c.name;
        }
        // The format is yuv420p even for AV_PIX_FMT_NONE because the input is already yuv420p.
        EXPECT_EQ(f->format, AV_PIX_FMT_YUV420P) << c.name;
        EXPECT_EQ(f->pts, 7) << c.name;
        // The middle row is sampled at the first and last column; the tolerance of 3 absorbs small
        // changes from scaling.
        EXPECT_NEAR(test::LumaAt(f, 0, f->height / 2), c.leftLuma, 3) << c.name;
        EXPECT_NEAR(test::LumaAt(f, f->width - 1, f->height / 2), c.rightLuma, 3) << c.name;
    }
}

// Starts from RGB24 input and asks for yuv422p, with a user vflip after the conversion. The frame
// is uniformly 255, so the flip cannot move the sampled value.
TEST_F(VideoFilterGraphTest, ConvertsToTheEncoderPixelFormat) {
    VideoFilterSettings s;
    s.OutputPixelFormat = AV_PIX_FMT_YUV422P;
    s.Filters = "vflip";
    VideoFilterGraph g;
    ASSERT_TRUE(g.Configure(Input(40, 30, AV_PIX_FMT_RGB24), s)) << g.LastError();
    std::vector<FramePtr> in;
    in.push_back(test::MakeGreyFrame(40, 30, AV_PIX_FMT_RGB24, 255));
    auto out = Run(g, in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->format, AV_PIX_FMT_YUV422P);
    EXPECT_EQ(g.OutputPixelFormat(), AV_PIX_FMT_YUV422P);
    EXPECT_NEAR(test::LumaAt(out[0].get(), 20, 15), 235, 2);  // white, limited range
    // Time base and sample aspect ratio pass through from Input.
    EXPECT_EQ(g.OutputTimeBase().den, 25);
    EXPECT_EQ(g.OutputSampleAspectRatio().num, 1);
}

// Every case must fail Configure and leave the graph unconfigured, after which Push returns false
// and Pull returns Error. Quoted text is not split, so in the drawtext case only 'nofilter' is
// unknown. Cropping 48 rows from 48 leaves no height, and cropping 70 columns exceeds the width of
// 64.
TEST_F(VideoFilterGraphTest, FilterErrorsNameTheirCause) {
    struct Case {
        const char* vf;
        int cropTop, cropLeft;
        const char* error;  // the start of LastError
    } cases[] = {
        {"hflip,foo", 0, 0, "Cannot parse video filters \"hflip,foo\": No such filter: 'foo'"},
        {"drawtext=text='a,b',nofilter", 0, 0,
         "Cannot parse video filters \"drawtext=text='a,b',nofilter\": No such filter: 'nofilter'"},
        {"volume=2", 0, 0,
         "Cannot parse video filters \"volume=2\": Filter 'volume' does not take video"},
        {"color", 0, 0, "Cannot parse video filters \"color\": Filter 'color' takes no input"},
        {"scale=w=abc", 0, 0, "Cannot"},
        {"hflip[", 0, 0, "Cannot parse video filters \"hflip[\": "},
        {"", 48, 0,
         "Vertical crop dimensions are outside the range of the original image.\n"
         "Remember to crop first and scale second."},
        {"", 0, 70, "Horizontal crop dimensions are outside the range of the original image."},
    };
    for (const Case& c : cases) {
        VideoFilterSettings s;
        s.Filters = c.vf;
        s.CropTop = c.cropTop;
        s.CropLeft = c.cropLeft;
        s.OutputPixelFormat = AV_PIX_FMT_YUV420P;
        VideoFilterGraph g;
        EXPECT_FALSE(g.Configure(Input(64, 48), s)) << c.vf;
        EXPECT_FALSE(g.Configured());
        // rfind from position 0 returns 0 only when LastError starts with the expected text.
        EXPECT_EQ(g.LastError().rfind(c.error, 0), 0u) << g.LastError();
        FramePtr f(ff::av_frame_alloc());
        EXPECT_FALSE(g.Push(Pattern().get()));
        EXPECT_EQ(g.Pull(f.get()), FilterPull::Error);
    }
}

// Six interlaced, top-field-first frames go in for each method, and six must come out: one per
// frame, not one per field. The time base becomes 1/50, so pts k comes out as 2k.
TEST_F(VideoFilterGraphTest, DeinterlacersKeepEveryFrame) {
    for (DeinterlaceMethod m : {DeinterlaceMethod::Yadif, DeinterlaceMethod::Bwdif}) {
        VideoFilterSettings s;
        s.Deinterlace = m;
        VideoFilterGraph g;
        ASSERT_TRUE(g.Configure(Input(64, 48), s)) << g.LastError();
        EXPECT_EQ(g.Description().rfind(m == DeinterlaceMethod::Yadif ? "yadif=" : "bwdif=", 0),
                  0u);
        std::vector<FramePtr> in;
        for (int k = 0; k < 6; ++k) {
            // Alternate lines from two moments: combing the deinterlacer removes.
            in.push_back(test::MakeVideoFrame(64, 48, AV_PIX_FMT_YUV420P, k, [k](int, int y) {
                return y % 2 == 0 ? 100 + k : 160;
            }));
            in.back()->interlaced_frame = 1;
            in.back()->top_field_first = 1;
        }
        auto out = Run(g, in);
        ASSERT_EQ(out.size(), 6u);
        // The deinterlacer counts in half frames; the times stay.
        EXPECT_EQ(g.OutputTimeBase().den, 50);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k]->pts, 2 * k);
        // The odd lines are interpolated from the even ones.
        EXPECT_LT(std::abs(test::LumaAt(out[2].get(), 10, 21) - test::LumaAt(out[2].get(), 10, 20)),
                  30);
    }
}

// Three 64x48 frames are followed by three 128x96 frames, and exactly one rebuild must follow. The
// crop of 16 from 64 scales to 32 from 128, giving w=128-32=96 and x=32. The new frames are bright
// only at x<32, which lies entirely in the cropped band, so the output's left edge is dark. Yadif
// still releases all six frames, each with pts 2k.
TEST_F(VideoFilterGraphTest, RebuildsWhenThePictureSizeChanges) {
    // Captures log lines so the size-change message can be counted.
    test::LogCapture log;
    VideoFilterSettings s;
    s.CropLeft = 16;  // a quarter of the width
    s.OutputWidth = 32;
    s.OutputHeight = 24;
    s.OutputPixelFormat = AV_PIX_FMT_YUV420P;
    s.Deinterlace = DeinterlaceMethod::Yadif;  // holds a frame back across the change
    s.InputFileIndex = 0;
    s.InputStreamIndex = 1;
    VideoFilterGraph g;
    ASSERT_TRUE(g.Configure(Input(64, 48), s)) << g.LastError();
    std::vector<FramePtr> in;
    for (int k = 0; k < 3; ++k) in.push_back(Pattern(k));
    for (int k = 3; k < 6; ++k) {
        // Twice the size, bright in the left quarter only.
        in.push_back(test::MakeVideoFrame(128, 96, AV_PIX_FMT_YUV420P, k,
                                          [](int x, int) { return x < 32 ? 200 : 50; }));
    }
    auto out = Run(g, in);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(g.Rebuilds(), 1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(out[k]->pts, 2 * k);  // half-frame units of the deinterlacer
        EXPECT_EQ(out[k]->width, 32);
        EXPECT_EQ(out[k]->height, 24);
    }
    // The crop band grew with the picture (32 of 128): the bright quarter is gone.
    EXPECT_NEAR(test::LumaAt(out[5].get(), 0, 12), 50, 3);
    EXPECT_EQ(g.Description().find("crop=w=96:h=96:x=32:y=0") != std::string::npos, true)
        << g.Description();
    // The stream label 0.1 comes from InputFileIndex and InputStreamIndex, and the message must
    // appear once at llQuiet.
    EXPECT_EQ(log.Count(llQuiet, "Input Stream #0.1 frame size changed to 128x96, yuv420p"), 1);
}

// Names are trimmed, [labels] and the leading "sws_flags=...;" are skipped, escaped or quoted
// commas and semicolons do not split, ';' separates chains, and an @ suffix stays part of the
// name.
TEST_F(VideoFilterGraphTest, FilterNamesOfDescriptions) {
    struct Case {
        const char* description;
        std::vector<std::string> names;
    } cases[] = {
        {"hflip", {"hflip"}},
        {" hflip , negate ", {"hflip", "negate"}},
        {"[in]hflip,scale=w=2\\,3[out]", {"hflip", "scale"}},
        {"sws_flags=bicubic;hflip", {"hflip"}},
        {"drawtext=text='a,b;[c]':x=1,negate", {"drawtext", "negate"}},
        {"split[a][b];[a]hflip[c];[b][c]hstack", {"split", "hflip", "hstack"}},
        {"hflip@left", {"hflip@left"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FilterNamesOf(c.description), c.names) << c.description;
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

// HDR pictures are tone-mapped, at their own size before the scaling, only
// into 8-bit formats; SDR pictures get the graph they always had.
TEST_F(VideoFilterGraphTest, ToneMapsHdrOnlyIntoEightBitFormats) {
    // The input is 320x180, 10-bit, BT.2020 and limited range. PQ and HLG pictures going into
    // 8-bit formats are tone-mapped before scaling, so the tonemap runs at 320x180. The output
    // range becomes tv for yuv420p and pc for yuvj420p. A 10-bit output or an SDR transfer gets
    // only scale and format.
    struct Case {
        AVColorTransferCharacteristic transfer;
        AVPixelFormat output;
        bool toneMapped;
        std::string description;  // the whole chain; empty: not checked
    } cases[] = {
        {AVCOL_TRC_SMPTE2084, AV_PIX_FMT_YUV420P, true,
         "zscale=tin=smpte2084:min=bt2020nc:pin=bt2020:rin=tv:t=linear:npl=100,"
         "format=pix_fmts=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
         "zscale=t=bt709:m=bt709:r=tv,format=pix_fmts=yuv420p,scale=w=160:h=90:flags=4,"
         "format=pix_fmts=yuv420p"},
        // JPEG-range pictures come out in full range.
        {AVCOL_TRC_ARIB_STD_B67, AV_PIX_FMT_YUVJ420P, true,
         "zscale=tin=arib-std-b67:min=bt2020nc:pin=bt2020:rin=tv:t=linear:npl=100,"
         "format=pix_fmts=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
         "zscale=t=bt709:m=bt709:r=pc,format=pix_fmts=yuvj420p,scale=w=160:h=90:flags=4,"
         "format=pix_fmts=yuvj420p"},
        {AVCOL_TRC_ARIB_STD_B67, AV_PIX_FMT_RGB24, true, ""},
        {AVCOL_TRC_SMPTE2084, AV_PIX_FMT_YUV420P10LE, false,
         "scale=w=160:h=90:flags=4,format=pix_fmts=yuv420p10le"},
        {AVCOL_TRC_BT709, AV_PIX_FMT_YUV420P, false,
         "scale=w=160:h=90:flags=4,format=pix_fmts=yuv420p"},
        {AVCOL_TRC_UNSPECIFIED, AV_PIX_FMT_YUV420P, false,
         "scale=w=160:h=90:flags=4,format=pix_fmts=yuv420p"},
    };
    for (const Case& c : cases) {
        // Labels failures with the output format, because the transfers repeat across cases.
        SCOPED_TRACE(ff::av_get_pix_fmt_name(c.output));
        VideoFilterInput in = Input(320, 180, AV_PIX_FMT_YUV420P10LE);
        in.Color.Transfer = c.transfer;
        in.Color.Primaries = AVCOL_PRI_BT2020;
        in.Color.Matrix = AVCOL_SPC_BT2020_NCL;
        in.Color.Range = AVCOL_RANGE_MPEG;
        VideoFilterSettings s;
        s.OutputWidth = 160;
        s.OutputHeight = 90;
        s.OutputPixelFormat = c.output;
        VideoFilterGraph g;
        ASSERT_TRUE(g.Configure(in, s)) << g.LastError();
        EXPECT_EQ(g.ToneMapped(), c.toneMapped) << g.Description();
        // ToneMapped and the presence of "tonemap" in the description must agree.
        EXPECT_EQ(g.Description().find("tonemap") != std::string::npos, c.toneMapped);
        if (!c.description.empty()) {
            EXPECT_EQ(g.Description(), c.description);
        }
        EXPECT_EQ(g.OutputPixelFormat(), c.output);
        EXPECT_EQ(g.OutputWidth(), 160);
    }
}

}  // namespace
}  // namespace zorvex
