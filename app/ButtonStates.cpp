#include "app/ButtonStates.h"

namespace tundrex {

ButtonStates computeButtonStates(PlayerControl& player, PlayState state) {
    ButtonStates states;
    if (state == PlayState::Stopped || state == PlayState::Contacting) {
        states.previousNextEnabled = false;
        bool playAllowed = false;
        if (!player.canPlay(playAllowed)) return states;
        bool stopAllowed = false;
        if (!player.canStop(stopAllowed)) return states;
        states.stopEnabled = playAllowed || stopAllowed;
    } else if (state >= PlayState::Buffering && state <= PlayState::Seeking) {
        states.previousNextEnabled = true;
        states.stopEnabled = true;
    }
    states.captionSet = true;
    if (state == PlayState::Stopped) {
        states.stopCaption = QStringLiteral("P&lay");
        states.stopPictureKey = QStringLiteral("Play");
    } else {
        states.stopCaption = QStringLiteral("&Stop");
        states.stopPictureKey = QStringLiteral("Stop");
    }
    return states;
}

} // namespace tundrex
