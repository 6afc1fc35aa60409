#pragma once

#include "core/PlayerControl.h"

#include <QString>
#include <optional>

namespace tundrex {

// What updateButtons sets for a play state. An empty optional leaves that button as it was;
// captionSet is false when a failed read stopped the update before the caption.
struct ButtonStates {
    std::optional<bool> previousNextEnabled; // Previous and Next
    std::optional<bool> stopEnabled;         // Stop (Play while stopped)
    bool captionSet = false;
    QString stopCaption;    // "P&lay" or "&Stop"
    QString stopPictureKey; // the picture's key: "Play" or "Stop"
};

// Stopped and contacting: Previous and Next disabled, Stop/Play enabled when canPlay or
// canStop (both read, in that order); buffering to seeking: all three enabled; any other
// value leaves them. The caption reads "P&lay" only while stopped.
ButtonStates computeButtonStates(PlayerControl& player, PlayState state);

} // namespace tundrex
