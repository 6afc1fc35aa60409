#include "app/WindowLayout.h"

#include <cmath>
#include <cstdint>

namespace tundrex {

namespace {
constexpr float kGrid = 120;   // top margin, gap below each part, and grid
constexpr float kOverlap = 15; // taken off each part's height
} // namespace

double RoundHalfToEven(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5) return lower + 1;
    if (fraction < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

void UpdateWindowLayout_IncreaseTracerY(float& fYStart, float fCtlHeight) {
    fYStart = static_cast<float>(static_cast<double>(fYStart) + fCtlHeight - kOverlap);
    fYStart = static_cast<float>(static_cast<double>(fYStart) + kGrid);
    const auto n = static_cast<std::int32_t>(RoundHalfToEven(fYStart));
    const std::int32_t r = n % static_cast<std::int32_t>(kGrid); // the sign of n, as Mod
    if (r > 0) fYStart = static_cast<float>(static_cast<double>(fYStart) + (kGrid - r));
}

LayoutPlaces ComputeWindowLayout(const LayoutParts& parts) {
    LayoutPlaces places;
    float y = kGrid;
    if (parts.playerControl) {
        places.playerTop = y;
        UpdateWindowLayout_IncreaseTracerY(y, parts.playerHeight);
    }
    if (parts.buttons) {
        places.buttonsTop = y;
        UpdateWindowLayout_IncreaseTracerY(y, parts.buttonsHeight);
    }
    if (parts.statusBar) {
        UpdateWindowLayout_IncreaseTracerY(y, parts.statusBarHeight);
        y = static_cast<float>(static_cast<double>(y) - kGrid + kOverlap);
    }
    places.clientHeight = y;
    return places;
}

float NewOuterHeight(float outerHeight, float clientHeight, float newClientHeight) {
    const auto frame = static_cast<float>(static_cast<double>(outerHeight) - clientHeight);
    return static_cast<float>(static_cast<double>(frame) + newClientHeight);
}

} // namespace tundrex
