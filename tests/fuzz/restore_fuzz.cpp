// The restore (and the saves between restores) driven by any sequence of play-state events, on
// a position loaded from the store file or read from a side file that holds any entry and any
// position (NaN, infinities, negative, huge; entryNum 0 or below), with a small player that
// moves through its entries as a real one does and whose calls can fail or raise events of
// their own; clips are also started through the tracker, at their stored place. The restore must
// never seek or start at a negative position, never go to an entry beyond the player's entry
// count, and keep its states within their ranges.
#include "platform/PosixFiles.h"
#include "playback/PositionTracker.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"
#include "store/SideFiles.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TrackerProbe.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tundrex;
using namespace tundrex::fuzzing;
using tundrex::testing::MessageRecorder;

namespace {

struct Folders {
    std::string appData, media;
};
const Folders& TheFolders() {
    static const Folders folders = [] {
        Folders f{ScratchFolder() + "/appdata", ScratchFolder() + "/media"};
        ::mkdir(f.appData.c_str(), 0700);
        ::mkdir((f.appData + "/Mirabont").c_str(), 0700);
        ::mkdir(f.media.c_str(), 0700);
        return f;
    }();
    return folders;
}

enum FailBit : unsigned {
    failSeek = 1,
    failEntryCount = 2,
    failEntryIndex = 4,
    failNextEntry = 8,
    failSource = 16,
};

// A player of `entries` entries that starts on entry 0 and steps forward as far as it has
// entries. It checks each seek and each step as the tracker makes it.
class SimPlayer final : public Player {
public:
    std::string source;
    int entries = 1;
    int index = 0;
    std::int64_t positionMs = 0;
    PlayerPhase state = PlayerPhase::Stopped;
    unsigned failing = 0;
    const PositionTracker* tracker = nullptr;
    bool nestedEvents = false; // some call raised an event of its own in this run
    bool closed = false;       // the window has unloaded: no listener is left

    // One event raised from inside the next call of the given kind.
    std::optional<PlayerPhase> eventInNextStep, eventInNextSeek;

    int seeks = 0;
    // The entry count the player gave since the event or command that the tracker handles now.
    mutable std::optional<int> countSinceSource;

    PlayerSnapshot snapshot() const override {
        PlayerSnapshot now;
        now.phase = state;
        now.clipOpen = true;
        now.entry = (failing & failEntryIndex) ? -1 : index;
        // A count not known yet is 0, and so is a count of none: neither bounds a step.
        now.entryCount = (failing & failEntryCount) ? 0 : entries;
        if (now.entryCount > 0) countSinceSource = now.entryCount;
        now.positionMs = positionMs;
        now.seekable = true;
        return now;
    }
    PlayerResult open(const std::string& opened, std::optional<StartPlace> start) override {
        FUZZ_CHECK(!closed);
        countSinceSource.reset();
        if (failing & failSource) return PlayerResult::failed("refused");
        source = opened;
        if (!start) return PlayerResult::done();
        FUZZ_CHECK(start->entry >= 0);
        FUZZ_CHECK(start->positionMs >= 0); // a position before the start of an entry is none
        if (eventInNextStep) raise(eventInNextStep);
        if ((failing & failNextEntry) || start->entry >= entries)
            return PlayerResult::failed("no such entry");
        index = start->entry;
        positionMs = start->positionMs;
        return PlayerResult::done();
    }
    PlayerResult goToEntry(int target) override {
        FUZZ_CHECK(!closed);
        // Never beyond the entries that the player said it has.
        FUZZ_CHECK(target >= 0);
        if (countSinceSource) FUZZ_CHECK(target < std::max<int>(*countSinceSource, 1));
        if (eventInNextStep) raise(eventInNextStep);
        if ((failing & failNextEntry) || target >= entries)
            return PlayerResult::failed("no such entry");
        index = target;
        return PlayerResult::done();
    }
    PlayerResult seek(std::int64_t ms) override {
        ++seeks;
        FUZZ_CHECK(!closed);
        FUZZ_CHECK(ms >= 0); // a position before the start of an entry is no position
        FUZZ_CHECK(tracker->state() == ResumeState::Seeking);
        raise(eventInNextSeek);
        if (failing & failSeek) return PlayerResult::failed("refused");
        positionMs = ms;
        return PlayerResult::done();
    }
    PlayerResult play() override { return PlayerResult::done(); }
    PlayerResult pause() override { return PlayerResult::done(); }
    PlayerResult stop() override { return PlayerResult::done(); }
    PlayerResult setSpeed(double) override { return PlayerResult::done(); }
    PlayerResult setVolume(double) override { return PlayerResult::done(); }
    PlayerResult selectAudioTrack(std::int64_t) override { return PlayerResult::done(); }
    PlayerResult selectSubtitleTrack(std::optional<std::int64_t>) override {
        return PlayerResult::done();
    }
    PlayerResult addSubtitleFile(const std::string&) override { return PlayerResult::done(); }
    PlayerResult setSubtitleDelay(double) override { return PlayerResult::done(); }

    void deliver(PlayerPhase s) {
        countSinceSource.reset();
        state = s;
        notify([s](PlayerListener& l) { l.phaseChanged(s); });
    }

private:
    void raise(std::optional<PlayerPhase>& event) {
        if (!event) return;
        const PlayerPhase s = *event;
        event.reset();
        nestedEvents = true;
        deliver(s);
    }
};

// The position a stored value in seconds should give: the nearest whole millisecond, halves
// to even; the start of the entry when there is no such millisecond in 0..INT32_MAX.
std::int32_t ExpectedMs(double posSec) {
    const double ms = std::nearbyint(posSec * 1000.0); // the default rounding: halves to even
    if (!std::isfinite(ms) || ms < 0 || ms > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(ms);
}

bool KnownMessage(const std::string& text) {
    return text == "Failed to load the position." || text == "Failed to retrieve the file name!" ||
           text == "Failed to resize the file position array!" ||
           text == "Error reading the *.tundrexPosition file!" ||
           text == "Error opening the *.tundrexPosition file!" ||
           text == "Error writing to the *.tundrexPosition file!";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const Folders& folders = TheFolders();
    InputReader in(data, size);

    const std::uint8_t flags = in.byte();
    const bool sideFiles = flags & 1;
    const bool canSave = !(flags & 2);
    const bool stream = flags & 4;
    const bool asUrl = flags & 8;
    const bool rawSideFile = flags & 16; // with the store: the clip has no record yet
    const bool secondRecord = flags & 32;

    // Entry numbers and counts of the whole 16-bit range only when both top flags say so: mostly
    // small playlists, where the entries are often reached.
    const bool wide = (flags & 0xC0) == 0xC0;
    auto entryValue = [&in, wide] {
        const auto value = in.little<std::int16_t>();
        return wide ? value : static_cast<std::int16_t>(static_cast<std::int8_t>(value));
    };
    SimPlayer player;
    player.failing = in.byte() & 31;
    player.entries = entryValue();
    const std::int16_t entryNum = entryValue();
    const auto posSec = in.little<double>();

    const std::string key = folders.media + "/clip";
    player.source =
        stream ? "http://example.com/clip.ogg" : (asUrl ? "file://" + key + ".m3u" : key + ".ogg");

    // The stored position, in the store file or beside the clip.
    const std::string storeFile = folders.appData + "/Mirabont/Tundrex.dat";
    const std::string sideFile = key + ".tundrexPosition";
    ::unlink(storeFile.c_str());
    ::unlink((folders.appData + "/Mirabont/Tundrex.journal").c_str()); // an earlier input's records
    ::unlink(sideFile.c_str());
    if (sideFiles) {
        if (rawSideFile) {
            std::string text;
            for (std::uint8_t n = in.byte(); n > 0 && !in.empty(); --n)
                text.push_back(static_cast<char>(in.byte()));
            WriteWholeFile(sideFile, text);
        } else {
            WriteWholeFile(sideFile, sideFileLine(entryNum, posSec));
        }
    } else {
        std::string bytes;
        std::string record(kRecordBytes, '\0');
        auto* at = reinterpret_cast<unsigned char*>(record.data());
        if (!rawSideFile) {
            encodeFilePos(makeFilePos(key, entryNum, posSec), at);
            bytes += record;
        }
        if (secondRecord) {
            encodeFilePos(makeFilePos(key + " 2", 2, 1.5), at);
            bytes += record;
        }
        WriteWholeFile(storeFile, bytes);
    }

    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(sideFiles ? std::nullopt : std::optional<std::string>(folders.appData));
    store.load();
    store.sort();
    if (!canSave && !sideFiles) store.openFolder(folders.appData + "/Mirabont/Tundrex.dat");

    SideFiles sideFileStorage(files, messages);
    PositionTracker tracker(player);
    // Time moves on with the ticks, by as much as the input says: restores time out and
    // checkpoints fall due.
    std::chrono::steady_clock::time_point now{};
    tracker.setClock([&now] { return now; });
    if (sideFiles)
        tracker.setStorage(sideFileStorage);
    else
        tracker.setStorage(store);
    player.tracker = &tracker;
    // The clip is open, as the window's open left it.
    tundrex::testing::TrackerProbe::takeAsOpen(tracker, player.source);
    tracker.attach(PositionTracker::Listener::Restore);
    tracker.attach(PositionTracker::Listener::Save);

    // The first restore, of the position as the input stored it, is checked exactly.
    bool firstRestore = true;
    const int maxEvents = 100;
    for (int op = 0; op < maxEvents && !in.empty(); ++op) {
        const std::uint8_t b = in.byte();
        const unsigned kind = b & 7;
        if (player.closed && kind > 5) continue; // once unloaded, only the player's events come
        if (kind <= 5) {
            const ResumeState before = tracker.state();
            const int seeksBefore = player.seeks;
            const auto state = static_cast<PlayerPhase>(kind);
            player.deliver(state);
            const bool restored =
                before == ResumeState::Waiting &&
                (state == PlayerPhase::Buffering || state == PlayerPhase::Playing);
            if (restored && player.seeks > seeksBefore && !player.nestedEvents && firstRestore &&
                !sideFiles && !stream && canSave && !(player.failing & failSource))
                FUZZ_CHECK(player.positionMs == ExpectedMs(posSec) || (player.failing & failSeek));
            if (restored) firstRestore = false;
        } else if (kind == 6) {
            player.index = static_cast<std::int8_t>(in.byte()); // the player moves on its own
        } else {
            const std::uint8_t what = in.byte();
            switch (what & 7) {
            case 0: // the timer's tick and sample
                now += std::chrono::milliseconds(in.little<std::uint16_t>());
                tracker.tick();
                if (tracker.state() == ResumeState::Tracking &&
                    player.state >= PlayerPhase::Playing) {
                    player.positionMs = in.little<std::uint32_t>() >> 1;
                    const std::int64_t durationMs = in.little<std::uint32_t>() >> 1;
                    tracker.sample(player.index >= 0 ? std::optional(player.index) : std::nullopt,
                                   player.positionMs,
                                   durationMs ? std::optional(durationMs) : std::nullopt);
                }
                break;
            case 1:
                player.failing ^= 1u << ((what >> 3) % 5);
                break;
            case 2: // opening another clip, closing the window or cleaning
                tracker.save();
                firstRestore = false;
                break;
            case 3:
                player.entries = entryValue();
                break;
            case 4:
                player.eventInNextStep = static_cast<PlayerPhase>((what >> 3) % 6);
                break;
            case 5:
                player.eventInNextSeek = static_cast<PlayerPhase>((what >> 3) % 6);
                break;
            case 6: // the window unloads: listeners removed, a forced save while playing
                tracker.close(player.snapshot().phase);
                FUZZ_CHECK(!tracker.isAttached(PositionTracker::Listener::Restore) &&
                           !tracker.isAttached(PositionTracker::Listener::Save));
                player.closed = true;
                break;
            default:
                // A new start of the clip: by the player itself, or Play after a stop, which
                // starts it at its stored place when it can.
                player.index = 0;
                if (what & 8) {
                    player.countSinceSource.reset();
                    tracker.play();
                }
                break;
            }
        }
        if (player.closed)
            FUZZ_CHECK(tracker.state() == ResumeState::Closed);
        else
            FUZZ_CHECK(tracker.state() >= ResumeState::Waiting &&
                       tracker.state() <= ResumeState::Tracking);
        for (const TrackerProblem& problem : tracker.takeProblems())
            FUZZ_CHECK(KnownMessage(problem.text) && !problem.title.empty());
        FUZZ_CHECK(tracker.positionMs() >= 0);
    }
    for (const MessageRecorder::Shown& shown : messages.shown)
        FUZZ_CHECK(KnownMessage(shown.text));
    FUZZ_CHECK(store.records().count() <= kMaxRecords);
    return 0;
}
