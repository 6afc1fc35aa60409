#include "playback/ClipSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tundrex {

namespace {

using Type = PlayerTrack::Type;

std::vector<std::int64_t> idsOf(const std::vector<PlayerTrack>& tracks, Type type) {
    std::vector<std::int64_t> ids;
    for (const PlayerTrack& track : tracks)
        if (track.type == type) ids.push_back(track.id);
    return ids;
}

std::optional<std::int64_t> selectedOf(const std::vector<PlayerTrack>& tracks, Type type) {
    for (const PlayerTrack& track : tracks)
        if (track.type == type && track.selected) return track.id;
    return std::nullopt;
}

const PlayerTrack* trackOf(const std::vector<PlayerTrack>& tracks, Type type, std::int64_t id) {
    for (const PlayerTrack& track : tracks)
        if (track.type == type && track.id == id) return &track;
    return nullptr;
}

// Tenths of a second, as the keys step it, without the drift of repeated additions.
double roundedDelay(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

} // namespace

ClipSettings::ClipSettings(Player& player) : m_player(player) {
    m_player.addListener(*this);
}

ClipSettings::~ClipSettings() {
    m_player.removeListener(*this);
}

void ClipSettings::clipOpened(const std::string& key) {
    m_key = m_storage ? key : std::string();
    m_settings =
        remembers() ? playbackSettingsOf(m_storage->knownDetails(m_key)) : PlaybackSettings{};
    m_entryApplied = false;
    m_lastSubtitle.reset();
    // The speed is the engine's for every entry that follows: set once, at the open.
    const PlayerSnapshot player = m_player.snapshot();
    m_speed = m_settings.speed.value_or(1.0);
    if (player.speed != m_speed) m_player.setSpeed(m_speed);
    // The delay too; a clip that never changed it has none.
    const double delay = m_settings.subtitleDelaySeconds.value_or(0.0);
    if (player.subtitleDelaySeconds != delay) m_player.setSubtitleDelay(delay);
    // An entry already loaded (the engine took the open at once) gets its tracks now.
    if (!player.tracks.empty() && isUnderWay(player.phase)) applyToEntry(player);
}

void ClipSettings::forgetClip(const std::string& key) {
    // Removed before the place goes: a forget folds before the details the journal holds.
    if (m_storage && !key.empty() &&
        !detailsOf(playbackSettingsOf(m_storage->knownDetails(key))).empty()) {
        std::map<std::string, std::string> none;
        for (const char* name : playbackdetail::kAll)
            none[name] = "";
        m_storage->recordDetails(key, none);
    }
    if (key != m_key) return;
    m_settings = {};
    m_lastSubtitle.reset();
}

void ClipSettings::entryStarted(int) {
    m_entryApplied = false;
}

void ClipSettings::tracksChanged() {
    if (m_entryApplied) return;
    const PlayerSnapshot player = m_player.snapshot();
    // The list of the entry that is loaded: empty between entries.
    if (!player.tracks.empty()) applyToEntry(player);
}

void ClipSettings::applyToEntry(const PlayerSnapshot& player) {
    m_entryApplied = true;
    const std::vector<PlayerTrack>& tracks = player.tracks;
    if (m_settings.audioTrack)
        if (const std::optional<std::int64_t> id =
                findChosenTrack(*m_settings.audioTrack, Type::Audio, tracks);
            id && selectedOf(tracks, Type::Audio) != id)
            m_player.selectAudioTrack(*id);
    // A file loaded by hand comes back with the clip, shown (the engine selects it as it adds
    // it), unless a track chosen since says otherwise.
    if (m_settings.subtitleFile &&
        std::none_of(tracks.begin(), tracks.end(), [this](const PlayerTrack& track) {
            return track.type == Type::Subtitle && track.externalFile == *m_settings.subtitleFile;
        }))
        m_player.addSubtitleFile(*m_settings.subtitleFile);
    if (m_settings.subtitleTrack) {
        if (m_settings.subtitleTrack->isOff()) {
            if (selectedOf(tracks, Type::Subtitle)) m_player.selectSubtitleTrack(std::nullopt);
        } else if (const std::optional<std::int64_t> id =
                       findChosenTrack(*m_settings.subtitleTrack, Type::Subtitle, tracks);
                   id && selectedOf(tracks, Type::Subtitle) != id) {
            m_player.selectSubtitleTrack(id);
        }
    }
}

void ClipSettings::remember(const PlaybackSettings& change) {
    if (!remembers()) return;
    std::map<std::string, std::string> details = detailsOf(change);
    // A file loaded by hand is the clip's subtitle choice: a track number it had would mean
    // another track of the entry.
    if (change.subtitleFile) details[playbackdetail::kSubtitleTrack] = "";
    m_storage->recordDetails(m_key, details);
}

void ClipSettings::speedChanged(double factor) {
    if (!std::isfinite(factor) || std::abs(factor - m_speed) < 1e-9) return;
    m_speed = factor;
    m_settings.speed = factor;
    PlaybackSettings change;
    change.speed = factor;
    remember(change);
}

void ClipSettings::chooseAudioTrack(std::int64_t id) {
    const PlayerSnapshot player = m_player.snapshot();
    const PlayerTrack* track = trackOf(player.tracks, Type::Audio, id);
    if (!track || !m_player.selectAudioTrack(id)) return;
    PlaybackSettings change;
    change.audioTrack = choiceOf(*track);
    m_settings.audioTrack = change.audioTrack;
    remember(change);
}

void ClipSettings::chooseSubtitleTrack(std::optional<std::int64_t> id) {
    const PlayerSnapshot player = m_player.snapshot();
    const PlayerTrack* track = id ? trackOf(player.tracks, Type::Subtitle, *id) : nullptr;
    if ((id && !track) || !m_player.selectSubtitleTrack(id)) return;
    if (const std::optional<std::int64_t> shown = selectedOf(player.tracks, Type::Subtitle))
        m_lastSubtitle = shown;
    PlaybackSettings change;
    change.subtitleTrack = track ? choiceOf(*track) : TrackChoice{};
    m_settings.subtitleTrack = change.subtitleTrack;
    remember(change);
}

void ClipSettings::loadSubtitleFile(const std::string& path) {
    if (path.empty() || !m_player.addSubtitleFile(path)) return;
    PlaybackSettings change;
    change.subtitleFile = path;
    m_settings.subtitleFile = path;
    m_settings.subtitleTrack.reset();
    remember(change);
}

void ClipSettings::setSubtitleDelay(double seconds) {
    seconds = roundedDelay(seconds);
    if (!std::isfinite(seconds) || !m_player.setSubtitleDelay(seconds)) return;
    PlaybackSettings change;
    change.subtitleDelaySeconds = seconds;
    m_settings.subtitleDelaySeconds = seconds;
    remember(change);
}

void ClipSettings::stepSubtitleDelay(double seconds) {
    setSubtitleDelay(m_player.snapshot().subtitleDelaySeconds + seconds);
}

void ClipSettings::cycleSubtitleTrack(int step) {
    const PlayerSnapshot player = m_player.snapshot();
    // The tracks in order, then off, round and round, as the engine's own key cycles them.
    std::vector<std::optional<std::int64_t>> ring;
    for (const std::int64_t id : idsOf(player.tracks, Type::Subtitle))
        ring.emplace_back(id);
    if (ring.empty()) return;
    ring.emplace_back(std::nullopt);
    const auto at = std::find(ring.begin(), ring.end(), selectedOf(player.tracks, Type::Subtitle));
    const auto size = static_cast<std::ptrdiff_t>(ring.size());
    const std::ptrdiff_t index = ((at - ring.begin()) + step % size + size) % size;
    chooseSubtitleTrack(ring[static_cast<std::size_t>(index)]);
}

void ClipSettings::toggleSubtitles() {
    const PlayerSnapshot player = m_player.snapshot();
    if (selectedOf(player.tracks, Type::Subtitle)) {
        chooseSubtitleTrack(std::nullopt);
        return;
    }
    const std::vector<std::int64_t> ids = idsOf(player.tracks, Type::Subtitle);
    if (ids.empty()) return;
    const bool lastThere =
        m_lastSubtitle && std::find(ids.begin(), ids.end(), *m_lastSubtitle) != ids.end();
    chooseSubtitleTrack(lastThere ? *m_lastSubtitle : ids.front());
}

void ClipSettings::cycleAudioTrack() {
    const PlayerSnapshot player = m_player.snapshot();
    const std::vector<std::int64_t> ids = idsOf(player.tracks, Type::Audio);
    if (ids.size() < 2) return;
    const auto at = std::find(ids.begin(), ids.end(), selectedOf(player.tracks, Type::Audio));
    const std::size_t next =
        at == ids.end() ? 0 : (static_cast<std::size_t>(at - ids.begin()) + 1) % ids.size();
    chooseAudioTrack(ids[next]);
}

} // namespace tundrex
