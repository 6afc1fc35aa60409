#include "app/WindowLayout.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

TEST(TracerBelowAPart, MovesToTheNextMultipleOf120BelowThePart) {
    struct Case {
        float start;
        float height;
        float expected;
    } cases[] = {
        {120, 1500, 1800}, // 1725 -> 1800
        {1800, 495, 2400}, // 2400 is on the grid already
        {2400, 375, 2880},
        {120, 375, 600},
        {120, 15, 240}, // a part of 15 twips adds only the gap
        {0, 15, 120},
        {120, 16, 360}, // 241 -> 360
        // The fractional example: 1710.5, 1830.5, n = 1830 (half to even), r = 30.
        {120, 1605.5f, 1920.5f},
        // 1831.5 rounds to 1832: r = 32, and the fraction survives.
        {120, 1606.5f, 1919.5f},
        // A negative start: n and r are negative, so nothing is added.
        {-1000, 100, -795},
    };
    for (const Case& k : cases) {
        float y = k.start;
        moveTracerBelow(y, k.height);
        EXPECT_EQ(y, k.expected) << k.start << " + " << k.height;
    }
}

TEST(TracerBelowAPart, WorksInSinglePrecision) {
    // 16777217 is not a float: the first step rounds the sum to 16777216, and the grid step
    // then adds what the rounded value lacks.
    float y = 16777000.0f;
    moveTracerBelow(y, 232.0f);
    // 16777000 + 232 - 15 = 16777217 -> 16777216 in float; + 120 = 16777336; n % 120 = 16.
    EXPECT_EQ(y, 16777440.0f);
}

TEST(RoundHalfToEven, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(roundHalfToEven(1830.5), 1830);
    EXPECT_EQ(roundHalfToEven(1831.5), 1832);
    EXPECT_EQ(roundHalfToEven(0.5), 0);
    EXPECT_EQ(roundHalfToEven(-0.5), 0);
    EXPECT_EQ(roundHalfToEven(-1.5), -2);
    EXPECT_EQ(roundHalfToEven(2.4999), 2);
    EXPECT_EQ(roundHalfToEven(2.5001), 3);
}

TEST(WindowLayout, StacksEveryCombinationOfShownParts) {
    struct Case {
        bool player, buttons, status;
        float buttonsTop; // 0 where the buttons are hidden
        float clientHeight;
    } cases[] = {
        {true, true, true, 1800, 2775}, {true, true, false, 1800, 2400},
        {true, false, true, 0, 2175},   {true, false, false, 0, 1800},
        {false, true, true, 120, 1095}, {false, true, false, 120, 720},
        {false, false, true, 0, 495},   {false, false, false, 0, 120},
    };
    for (const Case& k : cases) {
        LayoutParts parts;
        parts.playerControl = k.player;
        parts.buttons = k.buttons;
        parts.statusBar = k.status;
        const LayoutPlaces places = computeWindowLayout(parts);
        EXPECT_EQ(places.clientHeight, k.clientHeight) << k.player << k.buttons << k.status;
        if (k.player) {
            EXPECT_EQ(places.playerTop, 120);
        }
        if (k.buttons) {
            EXPECT_EQ(places.buttonsTop, k.buttonsTop);
        }
    }
}

TEST(WindowLayout, AFractionalPlayerHeightCarriesThrough) {
    LayoutParts parts;
    parts.playerHeight = 1605.5f;
    const LayoutPlaces places = computeWindowLayout(parts);
    EXPECT_EQ(places.buttonsTop, 1920.5f);
    // 1920.5 + 495 - 15 + 120 = 2520.5 (n 2520, on the grid); + 375 - 15 + 120 = 3000.5
    // (n 3000); less the gap: 2895.5.
    EXPECT_EQ(places.clientHeight, 2895.5f);
}

} // namespace
} // namespace tundrex::testing
