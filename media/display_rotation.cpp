/*
 * Reads the display matrix a stream carries as side data, rounds its turn to a clockwise quarter
 * turn, and names the filters that turn such a picture upright.
 */
#include "media/display_rotation.h"

#include <cmath>
#include <cstdint>

#include "media/ffapi.h"

namespace zorvex {

int RotationOf(const AVStream* stream) {
    if (stream == nullptr) return 0;
    size_t size = 0;
    const std::uint8_t* matrix =
        ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A matrix shorter than nine 32-bit entries is treated as absent.
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
    const double counterclockwise =
        ff::av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(counterclockwise)) return 0;
    // To the nearest quarter turn, clockwise.
    const long quarters = std::lround(-counterclockwise / 90.0);
    // The sign flip makes a counterclockwise 90 into -1 quarters, which the double modulo maps to
    // 3, that is 270; -450 gives 5 quarters, hence 90.
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

std::vector<std::pair<const char*, const char*>> UprightFilters(int rotation) {
    switch (rotation) {
        case 90:
            return {{"transpose", "dir=clock"}};
        case 180:
            return {{"hflip", nullptr}, {"vflip", nullptr}};
        case 270:
            return {{"transpose", "dir=cclock"}};
        default:
            return {};
    }
}

}  // namespace zorvex
