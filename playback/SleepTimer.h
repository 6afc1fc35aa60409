#pragma once

#include "core/Player.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tundrex {

// Play > Sleep Timer: pauses playback after some minutes of playing, or at the end of the
// chapter or the entry that plays. The minutes count only while the player plays; the last
// seconds fade the volume out, and the volume comes back once playback is paused (by the timer
// or by the user) or the timer is turned off. The pause is the player's like any other: the
// resume session records the place there. It listens to the player for its lifetime.
class SleepTimer : private PlayerListener {
public:
    enum class Mode { Off, Minutes, EndOfChapter, EndOfEntry };
    struct Choice {
        Mode mode = Mode::Off;
        std::chrono::minutes minutes{0}; // of Mode::Minutes

        friend bool operator==(const Choice&, const Choice&) = default;
    };
    // The chapter that plays, for the end of the chapter: its number and where it ends in the
    // entry. Without chapters the entry's end stands for the chapter's.
    struct Chapter {
        int index = -1;
        std::int64_t endMs = 0;
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds kFadeTime{10};
    // An entry or a chapter left with less than this to play ended by itself; one left earlier
    // was left by a seek or a step, and the timer goes on to the end of the new one.
    static constexpr std::chrono::milliseconds kEndedByItself{1500};

    explicit SleepTimer(Player& player);
    ~SleepTimer() override;
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // The clock that the minutes are counted on; tests give their own.
    void setClock(Clock clock) { m_now = std::move(clock); }
    // How far apart the ticks are: an end that the next tick would find passed is taken at
    // this one, so that the next entry or chapter does not begin to play.
    void setTickInterval(std::chrono::milliseconds interval) { m_tickInterval = interval; }

    // Starts the timer afresh (the same choice again restarts it); Off turns it off.
    void choose(Choice choice);
    // The timer's step: counts, fades, and pauses the player at the end (the timer is off
    // then). True when it ended in this step.
    bool tick(std::optional<Chapter> chapter = std::nullopt);

    // Off again once it has ended.
    const Choice& choice() const { return m_choice; }
    bool isRunning() const { return m_choice.mode != Mode::Off; }
    // The playing time left, as of the last step; none while off, or while the end of the entry
    // or chapter is not known.
    std::optional<std::chrono::milliseconds> timeLeft() const { return m_left; }
    // While the fade holds the volume down, the volume it comes back to.
    std::optional<double> volumeBeforeFade() const { return m_volumeBeforeFade; }

private:
    void phaseChanged(PlayerPhase phase) override;
    void entryEnded(int entry, EndReason reason, const std::string& error) override;
    // Takes off the minutes played since the last count.
    void count();
    // The time left at the end of the entry or chapter that plays now.
    void measureToEnd(const PlayerSnapshot& player, const std::optional<Chapter>& chapter);
    void fadeTo(double level);
    void restoreVolume();
    void end();

    Player& m_player;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    std::chrono::milliseconds m_tickInterval{0};
    Choice m_choice;
    std::optional<std::chrono::milliseconds> m_left;
    bool m_playing = false;
    std::chrono::steady_clock::time_point m_countedUntil{};
    // What the end of the entry or chapter belongs to, as of the last step.
    int m_entry = -1;
    int m_chapter = -1;
    bool m_measured = false;       // the end was measured since the choice
    bool m_entryPlayedOut = false; // the engine ended the entry at its end since the last step
    bool m_endedSinceTick = false; // the engine's end of the entry ended the timer
    std::optional<double> m_volumeBeforeFade;
    double m_fadeVolume = 0; // the volume the fade set last
};

} // namespace tundrex
