// The mastering display and content light level of an HDR video stream, for
// outputs that keep the source's colour. Containers may carry them; otherwise
// they sit in the bitstream's SEI and come out with the decoded pictures.
#pragma once

#include <string>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

struct AVFormatContext;
struct AVStream;

namespace zorvex {

struct HdrMetadata {
    bool HasMastering = false;
    AVMasteringDisplayMetadata Mastering{};
    bool HasLightLevel = false;
    AVContentLightMetadata LightLevel{};
    bool Empty() const { return !HasMastering && !HasLightLevel; }
};

// What the container says of the stream.
HdrMetadata StreamHdrMetadata(const AVStream* stream);
// What the first decoded picture of stream streamIndex of the opened input
// carries. Reads the file again on its own (the input keeps its position);
// empty when nothing is found or on any failure.
HdrMetadata FirstPictureHdrMetadata(const AVFormatContext* input, int streamIndex);

// libx265's parameters for it: "hdr10=1:master-display=G(x,y)B(x,y)R(x,y)
// WP(x,y)L(max,min):max-cll=cll,fall"; empty for empty metadata.
std::string X265HdrParams(const HdrMetadata& metadata);

}  // namespace zorvex
