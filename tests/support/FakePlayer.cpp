#include "tests/support/FakePlayer.h"

#include <algorithm>

namespace tundrex::testing {

using Id = PlayerDispatchId;

void FakePlayer::failNth(PlayerDispatchId op, int n) {
    // The n-th call of op from now is the call whose own count reaches count(op) + n.
    m_failAt.emplace_back(op, static_cast<std::size_t>(count(op) + n));
}

bool FakePlayer::record(PlayerDispatchId op, std::string argument) {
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

int FakePlayer::count(PlayerDispatchId op) const {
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

const char* FakePlayer::Name(PlayerDispatchId op) {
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
    }
    return "?";
}

bool FakePlayer::IsRead(PlayerDispatchId op) {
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
