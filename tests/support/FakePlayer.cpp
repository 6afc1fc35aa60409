/*
 * Plays the part of the engine behind the Player interface. Each operation goes through record,
 * which logs the call, settles whether it fails, runs onCall and returns the result; some
 * operations then copy their value into the fields, but only after a success. No operation raises
 * an engine event by itself: the test does that with deliver, playEntry, stopEntry and the others,
 * which change the fields before they notify the listeners.
 */
#include "tests/support/FakePlayer.h"

#include <algorithm>
#include <utility>

namespace tundrex::testing {

using Id = FakeCall;

// With two calls of op in the log, failNth(op, 1) stores 3, so the very next call fails. The count
// is taken from calls, so a clear() in between puts the failure off: three new calls are then
// needed to reach 3.
void FakePlayer::failNth(FakeCall op, int n) {
    // The n-th call of op from now is the call whose own count reaches count(op) + n.
    m_failAt.emplace_back(op, static_cast<std::size_t>(count(op) + n));
}

PlayerResult FakePlayer::record(FakeCall op, std::string argument) {
    calls.push_back({op, std::move(argument)});
    // A copy, not a reference: onCall may call the player again or clear the log, and either could
    // leave a reference into calls dangling.
    const Call call = calls.back();
    // The call is already in the log, so the count includes it: the first call of op gives 1.
    const auto nth = static_cast<std::size_t>(count(op));
    bool fails = m_failing.count(op) != 0;
    auto it = std::find(m_failAt.begin(), m_failAt.end(), std::make_pair(op, nth));
    if (it != m_failAt.end()) {
        fails = true;
        // Each entry fails one call; left in place, it would fail another when the count reached
        // the same number again after clear().
        m_failAt.erase(it);
    }
    // The outcome is settled by now, so a fail() or succeed() made inside onCall affects later
    // calls only.
    if (onCall) onCall(call);
    return fails ? PlayerResult::failed(std::string(Name(op)) + " failed") : PlayerResult::done();
}

std::vector<std::string> FakePlayer::commands() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
        out.push_back(c.argument.empty() ? std::string(Name(c.op))
                                         : std::string(Name(c.op)) + "(" + c.argument + ")");
    return out;
}

int FakePlayer::count(FakeCall op) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [op](const Call& c) { return c.op == op; }));
}

void FakePlayer::deliver(PlayerPhase now) {
    phase = now;
    notify([now](PlayerListener& l) { l.phaseChanged(now); });
}
void FakePlayer::finishSeek() {
    notify([](PlayerListener& l) { l.seekFinished(); });
}
// The listeners hear of the start while the phase is still the earlier one, though the snapshot
// already gives the new entry.
void FakePlayer::playEntry(int entry) {
    entryIndex = entry;
    notify([entry](PlayerListener& l) { l.entryStarted(entry); });
    deliver(PlayerPhase::Contacting);
    notify([entry](PlayerListener& l) { l.entryLoaded(entry); });
    deliver(PlayerPhase::Buffering);
    finishSeek();
    deliver(PlayerPhase::Playing);
}
void FakePlayer::stopEntry(EndReason reason) {
    // The index becomes -1 before the event, so a listener that reads the snapshot in entryEnded
    // finds no entry playing, while the event still carries the old number.
    const int entry = std::exchange(entryIndex, -1);
    notify([entry, reason](PlayerListener& l) { l.entryEnded(entry, reason, {}); });
    deliver(PlayerPhase::Stopped);
}

void FakePlayer::endEntry(EndReason reason) {
    // Unlike stopEntry, this keeps entryIndex on the ended entry until playEntry sets the next
    // one.
    const int entry = entryIndex;
    notify([entry, reason](PlayerListener& l) { l.entryEnded(entry, reason, {}); });
    deliver(PlayerPhase::Contacting);
}

PlayerResult FakePlayer::open(const std::string& opened, std::optional<StartPlace> start) {
    // Opening "a.mkv" with a start at entry 2 and 5000 ms records "a.mkv@2,5000".
    std::string argument = opened;
    if (start)
        argument += "@" + std::to_string(start->entry) + "," + std::to_string(start->positionMs);
    PlayerResult done = record(Id::Open, argument);
    if (done) source = opened; // the clip it plays from now on
    return done;
}
PlayerResult FakePlayer::play() {
    return record(Id::Play);
}
PlayerResult FakePlayer::pause() {
    return record(Id::Pause);
}
PlayerResult FakePlayer::stop() {
    return record(Id::Stop);
}
PlayerResult FakePlayer::seek(std::int64_t position) {
    return record(Id::Seek, std::to_string(position));
}
PlayerResult FakePlayer::goToEntry(int entry) {
    return record(Id::GoToEntry, std::to_string(entry));
}
PlayerResult FakePlayer::setSpeed(double factor) {
    // std::to_string writes six decimals, so a speed of 1.5 appears in commands() as
    // "setSpeed(1.500000)".
    PlayerResult done = record(Id::SetSpeed, std::to_string(factor));
    if (done) speed = factor;
    return done;
}
PlayerResult FakePlayer::setVolume(double value) {
    return record(Id::SetVolume, std::to_string(value));
}

PlayerResult FakePlayer::selectAudioTrack(std::int64_t id) {
    PlayerResult done = record(Id::SelectAudioTrack, std::to_string(id));
    if (done) markChosen(PlayerTrack::Type::Audio, id);
    return done;
}
PlayerResult FakePlayer::selectSubtitleTrack(std::optional<std::int64_t> id) {
    PlayerResult done = record(Id::SelectSubtitleTrack, id ? std::to_string(*id) : "no");
    if (done) markChosen(PlayerTrack::Type::Subtitle, id);
    return done;
}
PlayerResult FakePlayer::addSubtitleFile(const std::string& path) {
    return record(Id::AddSubtitleFile, path);
}
PlayerResult FakePlayer::setSubtitleDelay(double seconds) {
    PlayerResult done = record(Id::SetSubtitleDelay, std::to_string(seconds));
    if (done) subtitleDelaySeconds = seconds;
    return done;
}

// Selects the track with this id and deselects the others of its type; tracks of another type keep
// their state. No id, or an id that matches none, leaves no track of the type selected.
void FakePlayer::markChosen(PlayerTrack::Type type, std::optional<std::int64_t> id) {
    for (PlayerTrack& track : tracks)
        if (track.type == type) track.selected = id && track.id == *id;
}

void FakePlayer::changeTracks(std::vector<PlayerTrack> now) {
    tracks = std::move(now);
    notify([](PlayerListener& l) { l.tracksChanged(); });
}

PlayerSnapshot FakePlayer::snapshot() const {
    ++snapshots;
    PlayerSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.clipOpen = clipOpen;
    snapshot.entry = entryIndex;
    snapshot.entryCount = entries;
    snapshot.positionMs = positionMs;
    // Set only when known, so the snapshot's own default stands for an unknown duration.
    if (durationMs > 0) snapshot.durationMs = durationMs;
    snapshot.seekable = seekable;
    snapshot.paused = paused;
    snapshot.speed = speed;
    snapshot.volume = volume;
    snapshot.tags = tags;
    snapshot.tracks = tracks;
    snapshot.subtitleDelaySeconds = subtitleDelaySeconds;
    return snapshot;
}

const char* FakePlayer::Name(FakeCall op) {
    switch (op) {
    case Id::Open:
        return "open";
    case Id::Play:
        return "play";
    case Id::Pause:
        return "pause";
    case Id::Stop:
        return "stop";
    case Id::Seek:
        return "seek";
    case Id::GoToEntry:
        return "goToEntry";
    case Id::SetSpeed:
        return "setSpeed";
    case Id::SetVolume:
        return "setVolume";
    case Id::SelectAudioTrack:
        return "audio";
    case Id::SelectSubtitleTrack:
        return "subtitle";
    case Id::AddSubtitleFile:
        return "addSubtitle";
    case Id::SetSubtitleDelay:
        return "subtitleDelay";
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new FakeCall has no case above.
    return "?";
}

} // namespace tundrex::testing
