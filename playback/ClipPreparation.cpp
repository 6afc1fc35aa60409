#include "playback/ClipPreparation.h"

#include "playback/Playlist.h"
#include "store/SideFiles.h"

namespace tundrex {

PreparedClip ClipPreparer::prepare(const std::string& source) const {
    PreparedClip prepared = identify(source);
    prepared.clip.fingerprint = fingerprint(prepared);
    return prepared;
}

PreparedClip ClipPreparer::identify(const std::string& source) const {
    PreparedClip prepared;
    prepared.clip = identifyClip(source, workingFolder, files);
    const ClipIdentity& clip = prepared.clip;
    // The engine loads a file URL of this host by its path, a stream as it is.
    const std::string local = localPathOfFileUrl(clip.source);
    const std::string& target = local.empty() ? clip.source : local;
    if (playlists && !target.empty() && schemeOf(target).empty()) {
        PlaylistRead read;
        read.path = target;
        // A file is a playlist by its name alone: the look-up made for the identity is not made
        // again (on a share, one round trip more before the engine may start).
        const bool knownFile = files && !clip.isFolder && !isPlaylistPath(target);
        read.isPlaylist = !knownFile && playlists->isPlaylist(target);
        if (read.isPlaylist) read.readable = playlists->read(target, read.entries);
        prepared.playlist = std::move(read);
    }
    if (sideFiles && !clip.key.empty()) {
        // Its messages are kept for the window, which shows none from this thread.
        struct Kept final : Messages {
            std::vector<SideFilePlace::Message> messages;
            void show(const std::string& text, MessageIcon icon,
                      const std::string& title) override {
                messages.push_back({text, icon, title});
            }
        } kept;
        SideFilePlace read;
        StoredPlace place;
        if (readSideFile(*sideFiles, kept, clip.key, place.entryNumber, place.seconds) ==
            SideFileResult::Found)
            read.place = place;
        read.messages = std::move(kept.messages);
        prepared.sideFile = std::move(read);
    }
    return prepared;
}

std::optional<Fingerprint> ClipPreparer::fingerprint(const PreparedClip& prepared) const {
    if (!fingerprints(prepared)) return std::nullopt;
    return fingerprinter->fingerprintOf(prepared.clip.localPath);
}

bool PreparedPlaylists::isPlaylist(const std::string& path) const {
    if (m_held && m_held->path == path) return m_held->isPlaylist;
    return m_files.isPlaylist(path);
}

bool PreparedPlaylists::read(const std::string& path, PlaylistEntries& playlist) {
    if (!m_held || m_held->path != path) return m_files.read(path, playlist);
    if (m_held->readable) playlist = m_held->entries;
    return m_held->readable;
}

} // namespace tundrex
