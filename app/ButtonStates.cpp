#include "app/ButtonStates.h"

namespace tundrex {

ButtonStates ComputeButtonStates(PlayerControl& player, PlayState state) {
    ButtonStates states;
    if (state == psStopped || state == psContacting) {
        states.previousNextEnabled = false;
        bool playAllowed = false;
        if (!player.PlayAllowed(playAllowed)) return states;
        bool stopAllowed = false;
        if (!player.StopAllowed(stopAllowed)) return states;
        states.stopEnabled = playAllowed || stopAllowed;
    } else if (state >= psBuffering && state <= psSeeking) {
        states.previousNextEnabled = true;
        states.stopEnabled = true;
    }
    states.captionSet = true;
    if (state == psStopped) {
        states.stopCaption = QStringLiteral("P&lay");
        states.stopPictureKey = QStringLiteral("Play");
    } else {
        states.stopCaption = QStringLiteral("&Stop");
        states.stopPictureKey = QStringLiteral("Stop");
    }
    return states;
}

} // namespace tundrex
