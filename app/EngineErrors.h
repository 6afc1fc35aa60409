#pragma once

class QObject;

namespace tundrex {

class MpvPlayer;
class PlaybackErrors;

// Feeds the engine's play states and failures to `errors`. Queued: a box that they raise is
// shown from the event loop, after the tracker has seen the same event.
void connectPlaybackErrors(MpvPlayer& engine, PlaybackErrors& errors, QObject* context);

} // namespace tundrex
