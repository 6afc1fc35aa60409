#pragma once

#include "core/OpenFileDialog.h"

#include <vector>

namespace tundrex {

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

    // The file-open dialog's filter list, the first entry selected.
    static const std::vector<OpenFileDialog::Filter>& OpenFilters();

private:
    PlayerControl& m_player;
    PositionTracker& m_tracker;
    OpenFileDialog& m_dialog;
};

} // namespace tundrex
