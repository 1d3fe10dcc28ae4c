// HDR sources made with Debian's ffmpeg: a test picture brought into BT.2020
// with the PQ or the HLG transfer and encoded as 10-bit HEVC, 1 s at 320x180.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace zorvex::test {

inline std::string HdrSource(const std::string& name, const std::string& transfer,
                             const std::string& x265Params) {
    return Fixture(name,
                   "-f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -vf "
                   "format=yuv420p,zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=" +
                       transfer +
                       ":p=bt2020:m=bt2020nc:npl=400,format=yuv420p10le -c:v libx265 -preset "
                       "ultrafast -x265-params log-level=error" +
                       x265Params + " -color_primaries bt2020 -color_trc " + transfer +
                       " -colorspace bt2020nc");
}

// HDR10: PQ with mastering display and content light level in the bitstream.
inline std::string Hdr10Source() {
    return HdrSource("hdr10_pq.mkv", "smpte2084",
                     ":hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                     "WP(15635,16450)L(10000000,1):max-cll=1000,400");
}

inline std::string HlgSource() {
    return HdrSource("hdr_hlg.mkv", "arib-std-b67", "");
}

// The filters ffmpeg users apply to bring HDR down to SDR BT.709.
inline constexpr const char* kOracleToneMap =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

}  // namespace zorvex::test
