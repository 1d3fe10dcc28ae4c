// The turn a picture takes for display: pictures of a phone held upright are
// stored on their side with a display matrix that turns them. The converter and
// the player both show them turned, by the same rule.
#pragma once

#include <utility>
#include <vector>

struct AVStream;

namespace zorvex {

// The clockwise turn (0, 90, 180, 270) that a stream's display matrix asks for,
// to the nearest quarter turn; 0 when it has none.
int RotationOf(const AVStream* stream);

// The filters that turn a picture upright, as (name, arguments or nullptr), in
// the order they apply; none for 0.
std::vector<std::pair<const char*, const char*>> UprightFilters(int rotation);

}  // namespace zorvex
