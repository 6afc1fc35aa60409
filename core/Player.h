#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tundrex {

// What the player is doing, as derived from the engine's reports by derivePhase().
enum class PlayerPhase {
    Stopped,    // idle, nothing loaded
    Contacting, // an entry is being opened, not loaded yet
    Buffering,  // loaded, not playing yet, or waiting for a stream's cache
    Playing,
    Paused,
    Seeking,
};

// What the engine reports that the phase follows from.
struct EngineReport {
    bool idle = true;            // the engine has nothing to play (idle-active)
    bool opening = false;        // an entry was started and is not loaded yet
    bool fileLoaded = false;     // an entry is loaded and has not ended
    bool restarted = false;      // the loaded entry has begun to play once
    bool paused = false;         // pause
    bool pausedForCache = false; // paused-for-cache
    bool seeking = false;        // seeking
};

// The one rule from the engine's reports to a phase.
constexpr PlayerPhase derivePhase(const EngineReport& report) {
    if (report.fileLoaded) {
        // The engine reports seeking from the load until the entry first plays: that is the
        // start of the entry, not a seek.
        if (!report.restarted) return PlayerPhase::Buffering;
        if (report.seeking) return PlayerPhase::Seeking;
        if (report.pausedForCache) return PlayerPhase::Buffering;
        return report.paused ? PlayerPhase::Paused : PlayerPhase::Playing;
    }
    // Between two entries of a clip the engine is neither idle nor loaded: it goes on to the
    // next one.
    if (report.opening || !report.idle) return PlayerPhase::Contacting;
    return PlayerPhase::Stopped;
}

// How the window shows a phase: the status bar's word and the transport buttons.
struct PhaseLook {
    const char* word;
    bool showsPlace;          // the word is followed by "entry/count seconds"
    bool previousNextEnabled; // Previous and Next
    bool stopNeedsClip;       // Stop/Play is enabled only while a clip is open
    bool stopIsPlay;          // the Stop button reads Play
    bool offersPause;         // the control panel's Play/Pause button shows Pause
};

constexpr PhaseLook phaseLook(PlayerPhase phase) {
    switch (phase) {
    case PlayerPhase::Stopped:
        return {"Stopped", false, false, true, true, false};
    case PlayerPhase::Contacting:
        return {"Contacting", false, false, false, false, false};
    case PlayerPhase::Buffering:
        return {"Buffering", false, true, false, false, true};
    case PlayerPhase::Playing:
        return {"Playing", true, true, false, false, true};
    case PlayerPhase::Paused:
        return {"Paused", true, true, false, false, false};
    case PlayerPhase::Seeking:
        return {"Seeking", true, true, false, false, true};
    }
    return {"", false, false, false, false, false};
}

// Buffering, playing, paused or seeking: the clip is under way at a place.
constexpr bool isUnderWay(PlayerPhase phase) {
    return phase >= PlayerPhase::Buffering;
}

// Where a clip starts: an entry (from 0) and a position in it.
struct StartPlace {
    int entry = 0;
    std::int64_t positionMs = 0;
};

// A track of the entry that plays.
struct PlayerTrack {
    enum class Type { Audio, Video, Subtitle, Other };
    std::int64_t id = 0; // the engine's id, within its type
    Type type = Type::Other;
    std::string title;
    std::string language; // as the file tags it ("eng", "de"); empty when untagged
    std::string codec;
    bool isDefault = false; // the file marks it as the one to play
    bool forced = false;
    std::string externalFile; // the file it was loaded from, for a track of its own file
    bool selected = false;
    bool still = false; // a video track that does not move: cover art or an image
};

// The player as it stands, as one value.
struct PlayerSnapshot {
    PlayerPhase phase = PlayerPhase::Stopped;
    bool clipOpen = false;
    int entry = -1;     // from 0; -1 while no entry plays
    int entryCount = 0; // of the open clip, kept after a stop
    std::int64_t positionMs = 0;
    std::optional<std::int64_t> durationMs; // unknown for a stream or before the load
    bool seekable = false;
    bool paused = false; // pause, which the engine keeps across entries
    double speed = 1;
    double volume = 100;
    std::vector<PlayerTrack> tracks;
    std::map<std::string, std::string>
        tags; // the entry's tags (the engine's metadata), names in lower case
    double subtitleDelaySeconds = 0; // sub-delay: later is positive
};

// Why the engine left an entry, in its own words.
enum class EndReason { EndOfFile, Stopped, Quit, Error, Redirect };

// The outcome of a call: done, or why not.
class PlayerResult {
public:
    static PlayerResult done() { return PlayerResult(); }
    static PlayerResult failed(std::string why) { return PlayerResult(std::move(why)); }
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        static const std::string none;
        return m_error ? *m_error : none;
    }

private:
    PlayerResult() = default;
    explicit PlayerResult(std::string why) : m_error(std::move(why)) {}
    std::optional<std::string> m_error;
};

// What the player raises, on the GUI thread, one event per engine event. The defaults ignore it.
class PlayerListener {
public:
    virtual ~PlayerListener() = default;
    virtual void entryStarted(int /*entry*/) {}
    virtual void entryLoaded(int /*entry*/) {}
    // `error` is the engine's reason when `reason` is Error, else empty.
    virtual void entryEnded(int /*entry*/, EndReason /*reason*/, const std::string& /*error*/) {}
    virtual void seekFinished() {}
    virtual void tracksChanged() {}
    virtual void phaseChanged(PlayerPhase /*phase*/) {}
};

// The player in the engine's terms. A clip is a media file, a folder or a playlist; its
// entries are played in order.
class Player {
public:
    virtual ~Player() = default;

    // Opens the clip (leaving what played) and plays it, from the start or at `start`; the
    // entries before the start place are never opened.
    virtual PlayerResult open(const std::string& source,
                              std::optional<StartPlace> start = std::nullopt) = 0;
    // Unpauses; when stopped, plays the open clip again from its first entry.
    virtual PlayerResult play() = 0;
    virtual PlayerResult pause() = 0;
    // Leaves the entry; the clip stays open.
    virtual PlayerResult stop() = 0;
    // An exact seek in the loaded entry.
    virtual PlayerResult seek(std::int64_t positionMs) = 0;
    virtual PlayerResult goToEntry(int entry) = 0;
    virtual PlayerResult setSpeed(double factor) = 0;
    virtual PlayerResult setVolume(double volume) = 0;
    // The audio track of this id (aid); it stays chosen for the entries that follow, as far as
    // they have it.
    virtual PlayerResult selectAudioTrack(std::int64_t id) = 0;
    // The subtitle track of this id (sid), or none: subtitles off.
    virtual PlayerResult selectSubtitleTrack(std::optional<std::int64_t> id) = 0;
    // Adds a subtitle file to the loaded entry and shows it (sub-add ... select).
    virtual PlayerResult addSubtitleFile(const std::string& path) = 0;
    // Shows the subtitles this many seconds later (sub-delay; negative: earlier).
    virtual PlayerResult setSubtitleDelay(double seconds) = 0;

    virtual PlayerSnapshot snapshot() const = 0;

    // A listener is told of events from its addition until its removal, in the order added.
    void addListener(PlayerListener& listener) {
        if (std::find(m_listeners.begin(), m_listeners.end(), &listener) == m_listeners.end())
            m_listeners.push_back(&listener);
    }
    void removeListener(PlayerListener& listener) { std::erase(m_listeners, &listener); }

protected:
    // Tells every listener; one removed meanwhile (by another's handler) is not called.
    template <typename Call> void notify(const Call& call) {
        const std::vector<PlayerListener*> listeners = m_listeners;
        for (PlayerListener* listener : listeners)
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
                call(*listener);
    }

private:
    std::vector<PlayerListener*> m_listeners;
};

} // namespace tundrex
