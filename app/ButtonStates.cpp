/*
 * Derives what the transport buttons show from the player's phase and whether a clip is open.
 */
#include "app/ButtonStates.h"

namespace tundrex {

ButtonStates computeButtonStates(const PlayerSnapshot& player) {
    const PhaseLook look = phaseLook(player.phase);
    ButtonStates states;
    states.previousNextEnabled = look.previousNextEnabled;
    // clipOpen matters only in a phase whose look sets stopNeedsClip.
    states.stopEnabled = !look.stopNeedsClip || player.clipOpen;
    states.stopCaption = look.stopIsPlay ? QStringLiteral("P&lay") : QStringLiteral("&Stop");
    states.stopPictureKey = look.stopIsPlay ? QStringLiteral("Play") : QStringLiteral("Stop");
    return states;
}

} // namespace tundrex
