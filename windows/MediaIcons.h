#pragma once

#include <QIcon>

namespace tundrex {

enum class MediaPicture { Play, Pause, Stop, Volume, Muted };

// The picture of a player button, drawn at any size in the button text colour of the
// application's palette (greyed when disabled). Not the style's standard icons: the first of
// those reads the desktop's icon theme on the GUI thread, about 10 ms of every start.
QIcon mediaIcon(MediaPicture picture);

} // namespace tundrex
