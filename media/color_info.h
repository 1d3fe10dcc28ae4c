// The colour of a video stream: its transfer, primaries and bit depth named for
// people, and the tone mapping that brings HDR pictures (PQ or HLG) down to SDR
// BT.709 for 8-bit outputs. The converter and the player share the rule.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zorvex {

// PQ (SMPTE ST 2084) or HLG (ARIB STD-B67).
bool IsHdrTransfer(AVColorTransferCharacteristic transfer);

// "PQ (SMPTE ST 2084)", "HLG (ARIB STD-B67)", "BT.709"...; empty when unspecified.
std::string TransferName(AVColorTransferCharacteristic transfer);
// "BT.2020", "BT.709", "DCI-P3"...; empty when unspecified.
std::string PrimariesName(AVColorPrimaries primaries);
// Bits of the deepest component (8 for yuv420p, 10 for yuv420p10le); 0 when unknown.
int BitDepthOf(AVPixelFormat format);

// The JPEG-range YUV formats (yuvj420p...), whose values span the full range.
bool IsFullRangeFormat(AVPixelFormat format);

// The colour of decoded pictures as their stream declares it.
struct PictureColor {
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
};

// Whether pictures of this colour going into this pixel format are tone-mapped:
// an HDR transfer into a format of 8 bits or fewer.
bool NeedsToneMapping(const PictureColor& color, AVPixelFormat output);

// The filters, as (name, arguments), that turn HDR pictures into SDR BT.709
// pictures in limited range: to linear light, BT.709 primaries, the Hable
// curve, back to the BT.709 transfer; they end in an 8-bit format near output
// (its own when it is an 8-bit YUV format, planar RGB for RGB outputs).
std::vector<std::pair<std::string, std::string>> ToneMapFilters(const PictureColor& color,
                                                                AVPixelFormat output);
// The same as one filter graph description ("zscale=...,format=...,...").
std::string ToneMapDescription(const PictureColor& color, AVPixelFormat output);

}  // namespace zorvex
