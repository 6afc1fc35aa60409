#pragma once

#include <string>

class QObject;

namespace tundrex {

class Messages;
class PlayerModel;
class PlaybackErrors;

// Feeds the player's events and failures to `errors`. Queued: a box that they raise is
// shown from the event loop, after the tracker has seen the same event.
void connectPlaybackErrors(PlayerModel& player, PlaybackErrors& errors, QObject* context);

// Tells the user, in a box titled `title`, that the engine could not be loaded or started (also
// when it failed before this call). Queued, as above; the program goes on without playback.
void connectEngineFailure(PlayerModel& player, Messages& messages, const std::string& title,
                          QObject* context);

} // namespace tundrex
