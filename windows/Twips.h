#pragma once

#include <cmath>

namespace tundrex {

// Window geometry is designed in twips; the screen is taken at 96 dpi logical, 15 twips a pixel.
inline constexpr int kTwipsPerPixel = 15;

inline int twipsToPixels(float twips) {
    return static_cast<int>(std::lround(twips / static_cast<float>(kTwipsPerPixel)));
}
inline float pixelsToTwips(int pixels) {
    return static_cast<float>(pixels) * static_cast<float>(kTwipsPerPixel);
}

} // namespace tundrex
