#pragma once

namespace tundrex {

class OpenFileDialog;
class PlayerControl;
class PositionTracker;

// The commands of the four buttons and the File and Play menus.
class Transport {
public:
    Transport(PlayerControl& player, PositionTracker& tracker, OpenFileDialog& dialog);

    void OpenMediaFile();
    void Previous();
    void Next();
    void StopPlay();
    void PlayPause();

private:
    PlayerControl& m_player;
    PositionTracker& m_tracker;
    OpenFileDialog& m_dialog;
};

} // namespace tundrex
