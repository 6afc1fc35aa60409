#pragma once

class QObject;

namespace tundrex {

class PlayerModel;
class PlaybackErrors;

// Feeds the player's events and failures to `errors`. Queued: a box that they raise is
// shown from the event loop, after the tracker has seen the same event.
void connectPlaybackErrors(PlayerModel& player, PlaybackErrors& errors, QObject* context);

} // namespace tundrex
