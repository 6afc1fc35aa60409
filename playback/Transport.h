#pragma once

#include "core/OpenFileDialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tundrex {

class Player;
class PositionTracker;

// The commands of the four buttons and the File and Play menus.
class Transport {
public:
    Transport(Player& player, PositionTracker& tracker, OpenFileDialog& dialog);

    // File > Open: the dialog, starting in startFolder, then openClip of the chosen file.
    // Returns the file opened, or empty when the dialog was cancelled.
    std::string openFile(const std::string& startFolder = {});
    // File > Open Folder...: the folder dialog, then openClip of the chosen folder, as above.
    std::string openFolder(const std::string& startFolder = {});
    // Opens a clip as File > Open does after its dialog: the current clip is recorded first
    // (unless it is stopped), then the new one opens at its stored place. False when the player
    // refused the source.
    bool openClip(const std::string& source);
    // How a clip is opened once the current one is recorded: by default the tracker opens it at
    // once; the program gives one that reads its files on a worker thread first (true: taken).
    using Opener = std::function<bool(const std::string& source)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void previous();
    void next();
    void stopOrPlay();
    // Stops the clip; its place is taken from the player just before, so that the stop records
    // where playback was.
    void stop();
    void playPause();
    // A seek by `deltaMs` from where the entry plays (the keys' steps), kept within the entry:
    // not before its start, not beyond its length when that is known. The place is sampled
    // right after it, as the timer would.
    void seekBy(std::int64_t deltaMs);

    // The file-open dialog's filter list, the first entry selected.
    static const std::vector<OpenFileDialog::Filter>& openFilters();

private:
    Player& m_player;
    PositionTracker& m_tracker;
    OpenFileDialog& m_dialog;
    Opener m_opener;
};

} // namespace tundrex
