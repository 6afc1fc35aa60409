#include "tests/support/FakePlayer.h"

#include <algorithm>

namespace tundrex::testing {

using Id = FakeCall;

void FakePlayer::failNth(FakeCall op, int n) {
    // The n-th call of op from now is the call whose own count reaches count(op) + n.
    m_failAt.emplace_back(op, static_cast<std::size_t>(count(op) + n));
}

bool FakePlayer::record(FakeCall op, std::string argument) {
    calls.push_back({op, std::move(argument)});
    const Call call = calls.back();
    const auto nth = static_cast<std::size_t>(count(op));
    bool fails = m_failing.count(op) != 0;
    auto it = std::find(m_failAt.begin(), m_failAt.end(), std::make_pair(op, nth));
    if (it != m_failAt.end()) {
        fails = true;
        m_failAt.erase(it);
    }
    if (onCall) onCall(call);
    return !fails;
}

std::vector<std::string> FakePlayer::log() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
        out.push_back(c.argument.empty() ? std::string(Name(c.op))
                                         : std::string(Name(c.op)) + "(" + c.argument + ")");
    return out;
}

std::vector<std::string> FakePlayer::commands() const {
    std::vector<std::string> out;
    std::vector<std::string> all = log();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (!IsRead(calls[i].op)) out.push_back(all[i]);
    return out;
}

int FakePlayer::count(FakeCall op) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [op](const Call& c) { return c.op == op; }));
}

bool FakePlayer::togglePlayPause() {
    return record(Id::TogglePlayPause);
}
bool FakePlayer::stopPlayback() {
    return record(Id::StopPlayback);
}
bool FakePlayer::canStop(bool& allowed) {
    return read(Id::StopAllowed, allowed, stopAllowed);
}
bool FakePlayer::currentSourceUrl(std::string& url) {
    return read(Id::CurrentSourceUrl, url, sourceUrl);
}
bool FakePlayer::openSourceUrl(const std::string& url) {
    if (!record(Id::OpenSourceUrl, url)) return false;
    sourceUrl = url; // the source it reports from now on
    return true;
}
bool FakePlayer::startPlayback() {
    return record(Id::StartPlayback);
}
bool FakePlayer::currentPositionMs(std::int32_t& position) {
    return read(Id::CurrentPositionMs, position, positionMs);
}
bool FakePlayer::entryDurationMs(std::int32_t& duration) {
    return read(Id::EntryDurationMs, duration, durationMs);
}
bool FakePlayer::currentPlayState(PlayState& state) {
    return read(Id::CurrentPlayState, state, playState);
}
bool FakePlayer::canPlay(bool& allowed) {
    return read(Id::PlayAllowed, allowed, playAllowed);
}
bool FakePlayer::seekToMs(std::int32_t position) {
    return record(Id::SeekToMs, std::to_string(position));
}
bool FakePlayer::entryCount(std::int16_t& count) {
    return read(Id::EntryCount, count, entries);
}
bool FakePlayer::currentEntryIndex(std::int16_t& index) {
    return read(Id::CurrentEntryIndex, index, entryIndex);
}
bool FakePlayer::canSeek(bool& allowed) {
    return read(Id::SeekAllowed, allowed, seekAllowed);
}
bool FakePlayer::hasNextEntry(bool& exists) {
    return read(Id::NextEntryExists, exists, nextEntryExists);
}
bool FakePlayer::hasPreviousEntry(bool& exists) {
    return read(Id::PrevEntryExists, exists, prevEntryExists);
}
bool FakePlayer::goNextEntry() {
    return record(Id::GoNextEntry);
}
bool FakePlayer::goPreviousEntry() {
    return record(Id::GoPrevEntry);
}
bool FakePlayer::goToEntry(std::int16_t index) {
    return record(Id::GoToEntry, std::to_string(index));
}
bool FakePlayer::startPlaybackAt(std::int16_t entryIndex, std::int32_t positionMs) {
    return record(Id::StartPlaybackAt,
                  std::to_string(entryIndex) + "," + std::to_string(positionMs));
}

PlayerResult FakePlayer::result(FakeCall op, std::string argument) {
    return record(op, std::move(argument))
               ? PlayerResult::done()
               : PlayerResult::failed(std::string(Name(op)) + " failed");
}

PlayerResult FakePlayer::open(const std::string& source, std::optional<StartPlace> start) {
    std::string argument = source;
    if (start)
        argument += "@" + std::to_string(start->entry) + "," + std::to_string(start->positionMs);
    PlayerResult done = result(Id::Open, argument);
    if (done) sourceUrl = source; // the source it reports from now on
    return done;
}
PlayerResult FakePlayer::play() {
    return result(Id::Play);
}
PlayerResult FakePlayer::pause() {
    return result(Id::Pause);
}
PlayerResult FakePlayer::stop() {
    return result(Id::Stop);
}
PlayerResult FakePlayer::seek(std::int64_t position) {
    return result(Id::Seek, std::to_string(position));
}
PlayerResult FakePlayer::goToEntry(int entry) {
    return result(Id::ToEntry, std::to_string(entry));
}
PlayerResult FakePlayer::setSpeed(double factor) {
    return result(Id::SetSpeed, std::to_string(factor));
}
PlayerResult FakePlayer::setVolume(double value) {
    return result(Id::SetVolume, std::to_string(value));
}

PlayerSnapshot FakePlayer::snapshot() const {
    PlayerSnapshot snapshot;
    snapshot.phase = static_cast<PlayerPhase>(static_cast<int>(playState));
    snapshot.clipOpen = playAllowed;
    snapshot.entry = entryIndex;
    snapshot.entryCount = entries;
    snapshot.positionMs = positionMs;
    if (durationMs > 0) snapshot.durationMs = durationMs;
    snapshot.seekable = seekAllowed;
    snapshot.paused = paused;
    snapshot.speed = speed;
    snapshot.volume = volume;
    return snapshot;
}

const char* FakePlayer::Name(FakeCall op) {
    switch (op) {
    case Id::TogglePlayPause:
        return "TogglePlayPause";
    case Id::StopPlayback:
        return "StopPlayback";
    case Id::StopAllowed:
        return "StopAllowed";
    case Id::CurrentSourceUrl:
        return "CurrentSourceUrl";
    case Id::OpenSourceUrl:
        return "OpenSourceUrl";
    case Id::StartPlayback:
        return "StartPlayback";
    case Id::CurrentPositionMs:
        return "CurrentPositionMs";
    case Id::CurrentPlayState:
        return "CurrentPlayState";
    case Id::PlayAllowed:
        return "PlayAllowed";
    case Id::SeekToMs:
        return "SeekToMs";
    case Id::EntryCount:
        return "EntryCount";
    case Id::CurrentEntryIndex:
        return "CurrentEntryIndex";
    case Id::SeekAllowed:
        return "SeekAllowed";
    case Id::NextEntryExists:
        return "NextEntryExists";
    case Id::PrevEntryExists:
        return "PrevEntryExists";
    case Id::GoNextEntry:
        return "GoNextEntry";
    case Id::GoPrevEntry:
        return "GoPrevEntry";
    case Id::GoToEntry:
        return "GoToEntry";
    case Id::StartPlaybackAt:
        return "StartPlaybackAt";
    case Id::EntryDurationMs:
        return "EntryDurationMs";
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
    case Id::ToEntry:
        return "goToEntry";
    case Id::SetSpeed:
        return "setSpeed";
    case Id::SetVolume:
        return "setVolume";
    }
    return "?";
}

bool FakePlayer::IsRead(FakeCall op) {
    switch (op) {
    case Id::StopAllowed:
    case Id::CurrentSourceUrl:
    case Id::CurrentPositionMs:
    case Id::EntryDurationMs:
    case Id::CurrentPlayState:
    case Id::PlayAllowed:
    case Id::EntryCount:
    case Id::CurrentEntryIndex:
    case Id::SeekAllowed:
    case Id::NextEntryExists:
    case Id::PrevEntryExists:
        return true;
    default:
        return false;
    }
}

} // namespace tundrex::testing
