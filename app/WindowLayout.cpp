#include "app/WindowLayout.h"

#include <cmath>
#include <cstdint>

namespace tundrex {

namespace {
constexpr float kGrid = 120;   // top margin, gap below each part, and grid
constexpr float kOverlap = 15; // taken off each part's height
} // namespace

double roundHalfToEven(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5) return lower + 1;
    if (fraction < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

void moveTracerBelow(float& tracer, float partHeight) {
    // Each step is rounded to single precision, as the window keeps its coordinates.
    tracer = static_cast<float>(static_cast<double>(tracer) + partHeight - kOverlap);
    tracer = static_cast<float>(static_cast<double>(tracer) + kGrid);
    const auto rounded = static_cast<std::int32_t>(roundHalfToEven(tracer));
    // The remainder takes the sign of the rounded value: a negative tracer stays off the grid.
    const std::int32_t remainder = rounded % static_cast<std::int32_t>(kGrid);
    if (remainder > 0)
        tracer = static_cast<float>(static_cast<double>(tracer) + (kGrid - remainder));
}

LayoutPlaces computeWindowLayout(const LayoutParts& parts) {
    LayoutPlaces places;
    float y = kGrid;
    if (parts.playerControl) {
        places.playerTop = y;
        moveTracerBelow(y, parts.playerHeight);
    }
    if (parts.buttons) {
        places.buttonsTop = y;
        moveTracerBelow(y, parts.buttonsHeight);
    }
    if (parts.statusBar) {
        moveTracerBelow(y, parts.statusBarHeight);
        y = static_cast<float>(static_cast<double>(y) - kGrid + kOverlap);
    }
    places.clientHeight = y;
    return places;
}

} // namespace tundrex
