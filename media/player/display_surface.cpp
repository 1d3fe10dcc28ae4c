/*
 * Sizes and fills the player's display image, and passes the surface's size changes to its one
 * listener under the same lock that SetListener takes.
 */
#include "media/player/display_surface.h"

#include <algorithm>

namespace zorvex {

void TDisplayImage::SetSize(int width, int height) {
    Width = std::max(width, 0);
    Height = std::max(height, 0);
    // Every pixel is reset to opaque black; a negative size gives an empty image.
    Pixels.assign(static_cast<size_t>(Width) * Height, Black);
}

void TDisplayImage::Fill(const TRect& rect, std::uint32_t color) {
    const int x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
    const int x1 = std::min(rect.X + rect.Width, Width),
              y1 = std::min(rect.Y + rect.Height, Height);
    // A rectangle wholly outside the image yields an empty range. For example, X = 300 on a
    // 200-wide image gives x0 300 and x1 200, and max keeps the end at 300.
    for (int y = y0; y < y1; ++y) std::fill(Row(y) + x0, Row(y) + std::max(x0, x1), color);
}

void TDisplaySurface::SetListener(TDisplaySurfaceListener* listener) {
    std::lock_guard lock(listenerMutex_);
    listener_ = listener;
}

void TDisplaySurface::NotifyResized(int width, int height) {
    std::lock_guard lock(listenerMutex_);
    // The call runs under the lock, so once SetListener(nullptr) returns, no notice to the old
    // listener is still in progress.
    if (listener_ != nullptr) listener_->SurfaceResized(width, height);
}

}  // namespace zorvex
