/*
 * Computes the encoder frame and where a decoded picture sits in it. The Shown* methods crop the
 * picture, then swap its axes for 90 and 270 degree turns. ChooseOutputFrame uses them to get a
 * size from NearestFrameSize and a sample aspect, falling back to square pixels when
 * KeepsSampleAspect refuses that aspect. PlacePicture then compares the picture's display shape
 * with the frame's and shrinks one side, centring it with aligned offsets.
 */
#include "media/engine/picture_geometry.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zorvex {
namespace {

// Shapes closer than this are taken as equal: bars of a pixel or two would only
// show as a line at the edge.
constexpr double kSameShape = 0.005;

bool Turned(int rotation) {
    return rotation == 90 || rotation == 270;
}

int AlignDown(int value, int align) {
    // Integer division truncates: 37 with align 8 gives 32; an align of 0 or 1 leaves the value as
    // is.
    return align > 1 ? value / align * align : value;
}

int AlignNearest(double value, int align) {
    const int a = std::max(align, 1);
    // Rounds to the nearest multiple but never below one multiple: 3.9 with align 16 rounds to 0,
    // then is raised to 16.
    return std::max(a, static_cast<int>(std::lround(value / a)) * a);
}

AVRational Reduced(std::int64_t num, std::int64_t den) {
    AVRational r{1, 1};
    // Terms are limited to 255; a zero or negative term leaves 1:1.
    if (num > 0 && den > 0) ff::av_reduce(&r.num, &r.den, num, den, 255);
    // A ratio within a thousandth of square is square.
    if (std::abs(av_q2d(r) - 1.0) < 0.001) r = {1, 1};
    return r;
}

}  // namespace

int SourcePicture::ShownWidth() const {
    const int w = Width - CropLeft - CropRight, h = Height - CropTop - CropBottom;
    return Turned(Rotation) ? h : w;
}

int SourcePicture::ShownHeight() const {
    const int w = Width - CropLeft - CropRight, h = Height - CropTop - CropBottom;
    return Turned(Rotation) ? w : h;
}

AVRational SourcePicture::ShownSampleAspect() const {
    AVRational sar = SampleAspect;
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    // Turning swaps the axes, so the ratio inverts: 4:3 becomes 3:4.
    return Turned(Rotation) ? AVRational{sar.den, sar.num} : sar;
}

double SourcePicture::DisplayAspect() const {
    const int h = ShownHeight();
    return h > 0 ? ShownWidth() * av_q2d(ShownSampleAspect()) / h : 0.0;
}

OutputFrame ChooseOutputFrame(const SourcePicture& source, const FrameRequest& request) {
    const bool keepSize = request.Width <= 0 || request.Height <= 0;
    int width = keepSize ? source.ShownWidth() : request.Width;
    int height = keepSize ? source.ShownHeight() : request.Height;
    std::tie(width, height) = NearestFrameSize(request.Rule, width, height);

    OutputFrame frame;
    frame.Width = width;
    frame.Height = height;
    if (request.DisplayAspect > 0) {
        // The sample aspect is the display aspect times height over width: 16/9 on 720x576 gives
        // 1.4222, which is 64:45.
        frame.SampleAspect = ff::av_d2q(request.DisplayAspect * height / width, 255);
        if (std::abs(av_q2d(frame.SampleAspect) - 1.0) < 0.001) frame.SampleAspect = {1, 1};
    } else if (keepSize) {
        // The source's shape on the (possibly rounded) frame.
        const AVRational sar = source.ShownSampleAspect();
        // The source's display shape divided by the frame's pixel shape: 720x576 at 16:15 on an
        // unrounded 720x576 stays 16:15.
        frame.SampleAspect =
            Reduced(static_cast<std::int64_t>(source.ShownWidth()) * sar.num * height,
                    static_cast<std::int64_t>(source.ShownHeight()) * sar.den * width);
    } else {
        frame.SampleAspect = {1, 1};
    }
    if (!KeepsSampleAspect(request.Aspects, frame.SampleAspect, width, height)) {
        frame.SampleAspect = {1, 1};
        if (keepSize) {
            // The source's height, its display shape in square pixels.
            const int shownHeight = source.ShownHeight();
            // Width comes from display shape times height: 576 times 1.7778 gives 1024, which the
            // rule may round again.
            std::tie(frame.Width, frame.Height) = NearestFrameSize(
                request.Rule, static_cast<int>(std::lround(shownHeight * source.DisplayAspect())),
                shownHeight);
        }
    }
    return frame;
}

PicturePlacement PlacePicture(const SourcePicture& source, const OutputFrame& frame, int alignWidth,
                              int alignHeight) {
    PicturePlacement p;
    p.Width = frame.Width;
    p.Height = frame.Height;
    const double frameShape =
        frame.Height > 0 ? frame.Width * av_q2d(frame.SampleAspect) / frame.Height : 0.0;
    const double pictureShape = source.DisplayAspect();
    if (frameShape <= 0 || pictureShape <= 0) return p;
    const double ratio = pictureShape / frameShape;
    if (std::abs(ratio - 1.0) < kSameShape) return p;
    if (ratio > 1.0) {  // wider than the frame: bars above and below
        // A 2.39 picture on a square-pixel 1920x1080 frame gives a ratio of 1.344 and a height of
        // 803.6. With align 2 that becomes 804, so Y is 138.
        p.Height = std::min(frame.Height, AlignNearest(frame.Height / ratio, alignHeight));
    } else {  // narrower: bars left and right
        p.Width = std::min(frame.Width, AlignNearest(frame.Width * ratio, alignWidth));
    }
    // The offsets round down so the picture stays inside the frame.
    p.X = AlignDown((frame.Width - p.Width) / 2, alignWidth);
    p.Y = AlignDown((frame.Height - p.Height) / 2, alignHeight);
    return p;
}

}  // namespace zorvex
