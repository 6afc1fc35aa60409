#pragma once

#include "core/OpenFileDialog.h"

#include <string>
#include <vector>

namespace tundrex {

class PlayerControl;
class PositionTracker;

// The commands of the four buttons and the File and Play menus.
class Transport {
public:
    Transport(PlayerControl& player, PositionTracker& tracker, OpenFileDialog& dialog);

    void openFile();
    // What Open does with the chosen file: the current clip is recorded, then `source` opens.
    void open(const std::string& source);
    void previous();
    void next();
    void stopOrPlay();
    void playPause();

    // The file-open dialog's filter list, the first entry selected.
    static const std::vector<OpenFileDialog::Filter>& openFilters();

private:
    PlayerControl& m_player;
    PositionTracker& m_tracker;
    OpenFileDialog& m_dialog;
};

} // namespace tundrex
