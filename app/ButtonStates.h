#pragma once

#include "core/Player.h"

#include <QString>

namespace tundrex {

// What the transport buttons show for the player as it stands.
struct ButtonStates {
    bool previousNextEnabled = false; // Previous and Next
    bool stopEnabled = false;         // Stop (Play while stopped)
    QString stopCaption;              // "P&lay" or "&Stop"
    QString stopPictureKey;           // the picture's key: "Play" or "Stop"
};

// From the phase's look: Previous and Next while a clip is under way; Stop/Play always, but
// while stopped only when there is a clip to play; the caption reads "P&lay" only while stopped.
ButtonStates computeButtonStates(const PlayerSnapshot& player);

} // namespace tundrex
