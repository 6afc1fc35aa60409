#pragma once

#include "core/Files.h"
#include "core/Fingerprint.h"
#include "core/Messages.h"
#include "core/PlaylistReader.h"
#include "playback/ClipIdentity.h"
#include "store/PositionStorage.h"

#include <optional>
#include <string>
#include <vector>

namespace tundrex {

// A playlist's (or folder clip's) entries as one read found them, for the engine to play.
struct PlaylistRead {
    std::string path;
    bool isPlaylist = false;
    bool readable = false; // when a playlist: false when it could not be read
    PlaylistEntries entries;
};

// What opening a clip reads from its files, apart from the store: its identity (a look-up of
// the path), its fingerprint and the entries the engine is to play. Made by a ClipPreparer,
// on a worker thread where a slow or hung share holds up no window.
// A clip's place as its side file gave it, read ahead of the start, and the messages the read
// would have shown (for the window to show once the open is over).
struct SideFilePlace {
    struct Message {
        std::string text;
        MessageIcon icon = MessageIcon::Error;
        std::string title;
    };
    std::optional<StoredPlace> place;
    std::vector<Message> messages;
};

struct PreparedClip {
    ClipIdentity clip;
    std::optional<PlaylistRead> playlist;  // none for a stream
    std::optional<SideFilePlace> sideFile; // read when places are kept in side files
};

// What the file work of an open needs, copied where the open is asked for: it touches nothing
// but these files, so that it may run on any thread while the program goes on.
struct ClipPreparer {
    std::string workingFolder;
    Files* files = nullptr;                 // tells a folder; none: every path is a file
    Fingerprinter* fingerprinter = nullptr; // none: the clip is known by its key only
    PlaylistReader* playlists = nullptr;    // none: the engine reads the playlist itself
    Files* sideFiles = nullptr; // places are kept in side files, on these files: one is read

    // Both steps, one after the other.
    PreparedClip prepare(const std::string& source) const;
    // The first step: the identity, the playlist and a side file's place, all that the
    // engine's start needs.
    PreparedClip identify(const std::string& source) const;
    // Whether the clip is to be fingerprinted (a local clip, with a fingerprinter).
    bool fingerprints(const PreparedClip& prepared) const {
        return fingerprinter && !prepared.clip.localPath.empty();
    }
    // The second step, many reads more: needed before the start only to find a moved clip.
    std::optional<Fingerprint> fingerprint(const PreparedClip& prepared) const;
};

// The engine's playlist reader: a playlist of the open under way is answered from what its
// preparation read, and anything else from the files, as the reader it wraps reads them. Used
// on the engine's thread only.
class PreparedPlaylists final : public PlaylistReader {
public:
    explicit PreparedPlaylists(PlaylistReader& files) : m_files(files) {}

    // Answers for read.path until drop(): the engine's start reads its entries then.
    void hold(PlaylistRead read) { m_held = std::move(read); }
    void drop() { m_held.reset(); }

    bool isPlaylist(const std::string& path) const override;
    bool read(const std::string& path, PlaylistEntries& playlist) override;

private:
    PlaylistReader& m_files;
    std::optional<PlaylistRead> m_held;
};

} // namespace tundrex
