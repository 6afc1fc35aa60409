#pragma once

#include "core/Player.h"
#include "playback/PlaybackSettings.h"
#include "store/PositionStorage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tundrex {

// The open clip's speed, audio track, subtitle track (or none) and subtitle delay, and a
// subtitle file loaded by hand for it: what the user chose is remembered with the clip, and
// given back to the player when the clip opens again (the speed at the open, the tracks as each
// entry's list comes). A clip that has nothing remembered plays at 1x with the engine's own
// choice of tracks. It listens to the player for its lifetime.
class ClipSettings : private PlayerListener {
public:
    static constexpr double kSubtitleDelayStep = 0.1;

    explicit ClipSettings(Player& player);
    ~ClipSettings() override;
    ClipSettings(const ClipSettings&) = delete;
    ClipSettings& operator=(const ClipSettings&) = delete;

    // Where the settings are kept; until then nothing is remembered or given back.
    void setStorage(PositionStorage& storage) { m_storage = &storage; }

    // The clip of `key` was opened (empty for a stream: nothing is remembered for it): its
    // settings are read from what the storage holds in memory, and its speed is set.
    void clipOpened(const std::string& key);
    // Forgets the settings of the clip of `key`, before its place is forgotten (the forget's
    // whole write folds ahead of the details the journal holds). For the open clip, later
    // entries play with the engine's choice; what plays now goes on as it is.
    void forgetClip(const std::string& key);
    void forget() { forgetClip(m_key); }

    // The user's choices: made on the player, and remembered for the clip.
    void speedChanged(double factor); // the player's speed changed (a key, the media controls)
    void chooseAudioTrack(std::int64_t id);
    void chooseSubtitleTrack(std::optional<std::int64_t> id); // none: off
    void loadSubtitleFile(const std::string& path);
    void setSubtitleDelay(double seconds);
    // The keys: the next or previous subtitle track (after the last comes off), subtitles off
    // and back on, the next audio track, the delay a step later or earlier.
    void cycleSubtitleTrack(int step);
    void toggleSubtitles();
    void cycleAudioTrack();
    void stepSubtitleDelay(double seconds);

    const PlaybackSettings& settings() const { return m_settings; }

private:
    void entryStarted(int entry) override;
    void tracksChanged() override;
    // The remembered tracks and delay given to the entry that is loaded, once per entry.
    void applyToEntry(const PlayerSnapshot& player);
    void remember(const PlaybackSettings& change);
    bool remembers() const { return m_storage && !m_key.empty(); }

    Player& m_player;
    PositionStorage* m_storage = nullptr;
    std::string m_key;
    PlaybackSettings m_settings;
    double m_speed = 1; // the open clip's, as set or last told
    bool m_entryApplied = false;
    std::optional<std::int64_t> m_lastSubtitle; // the track that v turns back on
};

} // namespace tundrex
