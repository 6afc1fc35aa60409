/*
 * Checks the button states computed from a player snapshot against a table of phases, with and
 * without an open clip. Only the phase and the open flag are set; the rest of the snapshot keeps
 * its defaults.
 */
#include "app/ButtonStates.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

TEST(ButtonStates, FollowThePhaseAndWhetherAClipIsOpen) {
    // The open flag decides the stop button only in Stopped, where it turns from disabled to
    // enabled. Contacting keeps previous and next disabled even with a clip open.
    struct Case {
        PlayerPhase phase;
        bool clipOpen;
        bool previousNext;
        bool stop;
        const char* caption;
        const char* picture;
    } cases[] = {
        {PlayerPhase::Stopped, false, false, false, "P&lay", "Play"},
        {PlayerPhase::Stopped, true, false, true, "P&lay", "Play"},
        {PlayerPhase::Contacting, false, false, true, "&Stop", "Stop"},
        {PlayerPhase::Contacting, true, false, true, "&Stop", "Stop"},
        {PlayerPhase::Buffering, true, true, true, "&Stop", "Stop"},
        {PlayerPhase::Playing, true, true, true, "&Stop", "Stop"},
        {PlayerPhase::Paused, true, true, true, "&Stop", "Stop"},
        {PlayerPhase::Seeking, true, true, true, "&Stop", "Stop"},
    };
    for (const Case& k : cases) {
        PlayerSnapshot player;
        player.phase = k.phase;
        player.clipOpen = k.clipOpen;
        const ButtonStates states = computeButtonStates(player);
        // Names the failing row by its phase word, with " open" added when a clip is open.
        const std::string which = phaseLook(k.phase).word + std::string(k.clipOpen ? " open" : "");
        EXPECT_EQ(states.previousNextEnabled, k.previousNext) << which;
        EXPECT_EQ(states.stopEnabled, k.stop) << which;
        EXPECT_EQ(states.stopCaption, k.caption) << which;
        EXPECT_EQ(states.stopPictureKey, k.picture) << which;
    }
}

} // namespace
} // namespace tundrex::testing
