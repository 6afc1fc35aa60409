#include "app/ButtonStates.h"
#include "tests/support/FakePlayer.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Op = FakeCall;

TEST(ButtonStates, FollowThePlayStateAndWhatThePlayerAllows) {
    struct Case {
        PlayState state;
        bool playAllowed;
        bool stopAllowed;
        std::optional<bool> previousNext;
        std::optional<bool> stop;
        const char* caption;
        const char* picture;
    } cases[] = {
        {RawState(0), false, false, false, false, "P&lay", "Play"},
        {RawState(0), true, false, false, true, "P&lay", "Play"},
        {RawState(0), false, true, false, true, "P&lay", "Play"},
        {RawState(1), false, false, false, false, "&Stop", "Stop"},
        {RawState(1), true, false, false, true, "&Stop", "Stop"},
        {RawState(1), true, true, false, true, "&Stop", "Stop"},
        {RawState(2), false, false, true, true, "&Stop", "Stop"},
        {RawState(3), false, false, true, true, "&Stop", "Stop"},
        {RawState(4), false, false, true, true, "&Stop", "Stop"},
        {RawState(5), false, false, true, true, "&Stop", "Stop"},
        {RawState(7), true, true, std::nullopt, std::nullopt, "&Stop", "Stop"},
        {RawState(-1), true, true, std::nullopt, std::nullopt, "&Stop", "Stop"},
    };
    for (const Case& k : cases) {
        FakePlayer player;
        player.playAllowed = k.playAllowed;
        player.stopAllowed = k.stopAllowed;
        const ButtonStates states = computeButtonStates(player, k.state);
        EXPECT_EQ(states.previousNextEnabled, k.previousNext) << k.state;
        EXPECT_EQ(states.stopEnabled, k.stop) << k.state;
        EXPECT_TRUE(states.captionSet) << k.state;
        EXPECT_EQ(states.stopCaption, k.caption) << k.state;
        EXPECT_EQ(states.stopPictureKey, k.picture) << k.state;
        // Stopped and contacting read both permissions, every time; nothing else is read.
        const std::vector<std::string> bothReads{"PlayAllowed", "StopAllowed"};
        const bool reads = k.state == PlayState::Stopped || k.state == PlayState::Contacting;
        EXPECT_EQ(player.log(), reads ? bothReads : std::vector<std::string>()) << k.state;
    }
}

TEST(ButtonStates, AFailedPermissionReadAbandonsTheRest) {
    for (Op failing : {Op::PlayAllowed, Op::StopAllowed}) {
        FakePlayer player;
        player.fail(failing);
        const ButtonStates states = computeButtonStates(player, PlayState::Stopped);
        // Previous and Next were disabled before the read; Stop and its caption stay.
        EXPECT_EQ(states.previousNextEnabled, false) << FakePlayer::Name(failing);
        EXPECT_FALSE(states.stopEnabled.has_value()) << FakePlayer::Name(failing);
        EXPECT_FALSE(states.captionSet) << FakePlayer::Name(failing);
        EXPECT_EQ(player.calls.back().op, failing);
    }
}

} // namespace
} // namespace tundrex::testing
