/*
 * Turns FFmpeg colour values into readable names and bit depths, decides when HDR pictures need
 * tone mapping for an output pixel format, and builds the filter chain that does it.
 * NeedsToneMapping combines IsHdrTransfer with BitDepthOf. ToneMapFilters uses the zscale name
 * maps and IsFullRangeFormat to describe the input and pick the chain's last format.
 * ToneMapDescription joins that chain into one string.
 */
#include "media/color_info.h"

#include <algorithm>

#include "media/ffapi.h"

namespace zorvex {

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// Any value not listed below falls to the empty default, not only unspecified.
std::string TransferName(AVColorTransferCharacteristic transfer) {
    switch (transfer) {
        case AVCOL_TRC_SMPTE2084:
            return "PQ (SMPTE ST 2084)";
        case AVCOL_TRC_ARIB_STD_B67:
            return "HLG (ARIB STD-B67)";
        case AVCOL_TRC_BT709:
            return "BT.709";
        case AVCOL_TRC_SMPTE170M:
            return "BT.601";
        case AVCOL_TRC_GAMMA22:
            return "BT.470 M";
        case AVCOL_TRC_GAMMA28:
            return "BT.470 BG";
        case AVCOL_TRC_SMPTE240M:
            return "SMPTE 240M";
        case AVCOL_TRC_LINEAR:
            return "linear";
        case AVCOL_TRC_IEC61966_2_1:
            return "sRGB";
        case AVCOL_TRC_BT2020_10:
            return "BT.2020 10-bit";
        case AVCOL_TRC_BT2020_12:
            return "BT.2020 12-bit";
        case AVCOL_TRC_SMPTE428:
            return "SMPTE ST 428";
        default:
            return "";
    }
}

std::string PrimariesName(AVColorPrimaries primaries) {
    switch (primaries) {
        case AVCOL_PRI_BT2020:
            return "BT.2020";
        case AVCOL_PRI_BT709:
            return "BT.709";
        case AVCOL_PRI_BT470BG:
            return "BT.601 625";
        case AVCOL_PRI_SMPTE170M:
            return "BT.601 525";
        case AVCOL_PRI_BT470M:
            return "BT.470 M";
        case AVCOL_PRI_SMPTE240M:
            return "SMPTE 240M";
        case AVCOL_PRI_FILM:
            return "film";
        case AVCOL_PRI_SMPTE428:
            return "SMPTE ST 428";
        case AVCOL_PRI_SMPTE431:
            return "DCI-P3";
        case AVCOL_PRI_SMPTE432:
            return "Display P3";
        default:
            return "";
    }
}

int BitDepthOf(AVPixelFormat format) {
    const AVPixFmtDescriptor* d =
        format != AV_PIX_FMT_NONE ? ff::av_pix_fmt_desc_get(format) : nullptr;
    // NONE is never looked up; it and a format without a descriptor give 0.
    if (d == nullptr) return 0;
    int depth = 0;
    for (int i = 0; i < d->nb_components; ++i) depth = std::max(depth, d->comp[i].depth);
    return depth;
}

bool IsFullRangeFormat(AVPixelFormat format) {
    const char* name = format != AV_PIX_FMT_NONE ? ff::av_get_pix_fmt_name(format) : nullptr;
    // rfind from position 0 matches only at the start, so this is a prefix test: "yuvj420p" is
    // full range, "yuv420p" is not.
    return name != nullptr && std::string(name).rfind("yuvj", 0) == 0;
}

bool NeedsToneMapping(const PictureColor& color, AVPixelFormat output) {
    const int depth = BitDepthOf(output);
    // depth > 0 keeps formats of unknown depth from being tone-mapped; a 10-bit output such as
    // yuv420p10le keeps its HDR pictures as they are.
    return IsHdrTransfer(color.Transfer) && depth > 0 && depth <= 8;
}

namespace {

// zscale's names; pictures that do not say are taken as BT.2020, limited range.
const char* ZscaleMatrix(AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
            return "bt709";
        case AVCOL_SPC_BT470BG:
            return "470bg";
        case AVCOL_SPC_SMPTE170M:
            return "170m";
        case AVCOL_SPC_BT2020_CL:
            return "bt2020c";
        default:
            // Any matrix not listed above also gets this, not only an unspecified one.
            return "bt2020nc";
    }
}

const char* ZscalePrimaries(AVColorPrimaries primaries) {
    switch (primaries) {
        case AVCOL_PRI_BT709:
            return "bt709";
        case AVCOL_PRI_SMPTE431:
            return "smpte431";
        case AVCOL_PRI_SMPTE432:
            return "smpte432";
        default:
            return "bt2020";
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ToneMapFilters(const PictureColor& color,
                                                                AVPixelFormat output) {
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(output);
    // Palette formats count as RGB here, so they also end the chain in planar RGB.
    const bool rgb = d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
    // Only an 8-bit planar format with three or more components ends in its own format; any other
    // non-RGB output, such as yuv422p10le at 10 bits, ends in yuv420p.
    const bool yuv8 = d != nullptr && !rgb && d->nb_components >= 3 && BitDepthOf(output) == 8 &&
                      (d->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
    const char* last = rgb ? "gbrp" : yuv8 ? ff::av_get_pix_fmt_name(output) : "yuv420p";
    // RGB outputs and yuvj formats end in full range; every other output ends limited.
    const bool full = rgb || IsFullRangeFormat(output);
    // Any transfer but HLG is described as smpte2084. Only JPEG range is read as pc, so an
    // unspecified range is taken as tv.
    const std::string input =
        std::string("tin=") +
        (color.Transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084") +
        ":min=" + ZscaleMatrix(color.Matrix) + ":pin=" + ZscalePrimaries(color.Primaries) +
        ":rin=" + (color.Range == AVCOL_RANGE_JPEG ? "pc" : "tv");
    return {
        {"zscale", input + ":t=linear:npl=100"},
        {"format", "pix_fmts=gbrpf32le"},
        {"zscale", "p=bt709"},
        {"tonemap", "tonemap=hable:desat=0"},
        {"zscale", std::string("t=bt709:m=bt709:r=") + (full ? "pc" : "tv")},
        {"format", std::string("pix_fmts=") + last},
    };
}

std::string ToneMapDescription(const PictureColor& color, AVPixelFormat output) {
    std::string description;
    // Each pair becomes name=args, joined by commas into one chain that starts "zscale=tin=..."
    // and ends with the format filter.
    for (const auto& [name, args] : ToneMapFilters(color, output)) {
        if (!description.empty()) description += ",";
        description += name + "=" + args;
    }
    return description;
}

}  // namespace zorvex
