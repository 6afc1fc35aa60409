// Soak: the real engine (null outputs) and the real store in a temporary application-data
// folder, through many cycles of open, play a moment, seek, next entry, seek, stop over a set of
// clips and playlists. Every stop saves, and every save writes the store file; each cycle checks
// that the clip resumed where it stopped last time and that the file holds what was sampled.
// At the end the store, read back from disk, holds one record per clip with its last position,
// and the heap in use has not grown by more than a tenth since the warm-up.
//
// The default run is short enough for every test run; TUNDREX_SOAK_CYCLES=1000 gives the long
// one. TUNDREX_SOAK_REPORT=<file> appends the run's figures (time, memory) to that file.
#include "clipkey/ClipKey.h"
#include "platform/AppDataFolder.h"
#include "platform/mpv/MpvPlayer.h"
#include "platform/PosixFiles.h"
#include "playback/PositionTracker.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TUNDREX_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUNDREX_SOAK_ASAN 1
#endif
#endif

namespace tundrex::testing {
namespace {

constexpr int kDefaultCycles = 200;
constexpr int kTickMs = 333;       // the main window's sampling interval
constexpr int kPlayMomentMs = 60;  // "play a moment"
constexpr int kResumeEarlyMs = 60; // a resumed position may read this much before the target
constexpr int kResumeLateMs = 700; // and this much after it (playback runs while we look)
constexpr double kGrowthLimit = 0.10;

int CyclesFromEnvironment() {
    const char* text = std::getenv("TUNDREX_SOAK_CYCLES");
    if (!text || !*text) return kDefaultCycles;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (end && *end == '\0' && value > 0 && value <= 1000000) ? static_cast<int>(value)
                                                                  : kDefaultCycles;
}

// Bytes of the malloc heap in use (small blocks and mapped large blocks).
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct Stored {
    std::int16_t entryNum = 0;
    double posSec = 0;
};

// The store file and its journal as they lie on disk, record by record, by trimmed key.
std::map<std::string, Stored> ReadStoreFile(const std::string& path, std::size_t& records) {
    const std::vector<tundrex::testing::StoreRecord> onDisk =
        tundrex::testing::ParseStoreAndJournal(path);
    std::map<std::string, Stored> byKey;
    records = onDisk.size();
    for (const auto& record : onDisk) {
        std::string key = record.key;
        key.erase(0, std::min(key.find_first_not_of(' '), key.size()));
        byKey[key] = {record.entryNum, record.posSec};
    }
    return byKey;
}

struct SoakClip {
    std::string path;
    std::string key;
    int entries = 1;
    std::optional<Stored> last; // what the last stop saved
};

class Soak : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "Soak_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) s_app = new QCoreApplication(argc, argv);
        // The engine refuses to start under a numeric locale that writes "1,5".
        std::setlocale(LC_NUMERIC, "C");
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }

    void SetUp() override {
        const Clips& c = ClipMaker::clips();
        ASSERT_TRUE(c.ok) << c.error;
        ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);

        // Four single clips and two playlists of three entries each.
        for (const std::string& tone : c.tones)
            clips.push_back({tone, clipKeyFor(tone), 1, {}});
        clips.push_back({c.single, clipKeyFor(c.single), 1, {}});
        clips.push_back({c.playlist, clipKeyFor(c.playlist), 3, {}});
        const std::string mixed =
            ClipMaker::writeFile("soak/mixed.m3u", "../single.ogg\n../tone3.ogg\n../tone1.ogg\n");
        ASSERT_FALSE(mixed.empty());
        clips.push_back({mixed, clipKeyFor(mixed), 3, {}});

        store = std::make_unique<PositionStore>(files, messages);
        store->openFolder(findAppDataFolder());
        ASSERT_TRUE(store->usesStoreFile() && store->canSave());
        store->load();
        store->sort();
        ASSERT_EQ(store->records().count(), 0);

        player = std::make_unique<MpvPlayer>(testPlaylistReader(),
                                             QString::fromLatin1(kTestEngineOptions));
        ASSERT_TRUE(player->isValid());
        QObject::connect(player.get(), &MpvPlayer::engineLog,
                         [this](const QString& level, const QString& prefix, const QString& text) {
                             if (level == "error" || level == "fatal")
                                 engineErrors.push_back("[" + prefix.toStdString() + "] " +
                                                        text.toStdString());
                         });
        tracker = std::make_unique<PositionTracker>(*player, messages);
        tracker->setStorage(*store);
        tracker->setLocalFiles(files, std::filesystem::current_path().string());
        tracker->attach(PositionTracker::Listener::Restore);
        tracker->attach(PositionTracker::Listener::Save);

        // The main window's tick: sample the player while the clip is tracked.
        QObject::connect(&tick, &QTimer::timeout, [this] { Sample(); });
        tick.setInterval(kTickMs);
        tick.start();
    }

    void TearDown() override {
        tick.stop();
        tracker.reset();
        player.reset();
    }

    void Sample() {
        tracker->tick();
        samplePlayer(player->snapshot(), *tracker);
    }

    std::int16_t EntryIndex() {
        std::int16_t index = -1;
        player->currentEntryIndex(index);
        return index;
    }

    std::int32_t PositionMs() {
        std::int32_t position = -1;
        player->currentPositionMs(position);
        return position;
    }

    bool PlayingTracked() {
        return tracker->state() == ShellState::Tracking &&
               player->phase() == PlayerPhase::Playing;
    }

    // Runs `step`, then waits until the clip is playing, tracked, on `entry`, past `fromMs`.
    template <typename Step>
    bool StepAndSettle(Step step, std::int16_t entry, std::int32_t fromMs) {
        if (!step()) {
            ADD_FAILURE() << "the engine refused the step; " << Describe();
            return false;
        }
        if (waitFor([&] {
                return PlayingTracked() && EntryIndex() == entry && PositionMs() >= fromMs &&
                       PositionMs() < fromMs + kResumeLateMs;
            }))
            return true;
        ADD_FAILURE() << "never playing on entry " << entry << " from " << fromMs << " ms; "
                      << Describe();
        return false;
    }

    // The engine's threads finish the stopped file's teardown in the background: let them,
    // and give unused heap back, before a measurement.
    static void SettleEngine() {
        waitFor([] { return false; }, 300);
        malloc_trim(0);
    }

    std::string Describe() {
        return "shell " + std::to_string(static_cast<int>(tracker->state())) + ", phase " +
               std::to_string(static_cast<int>(player->phase())) + ", entry " +
               std::to_string(EntryIndex()) + " at " + std::to_string(PositionMs()) + " ms";
    }

    // One cycle over `clip`; failures are added to the test's record.
    void RunCycle(int cycle, SoakClip& clip) {
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", " + clip.path);

        // Open and start: the clip resumes where its last stop left it.
        tracker->open(clip.path);
        const std::int16_t resumeEntry = clip.last ? clip.last->entryNum - 1 : 0;
        const std::int32_t resumeMs =
            clip.last ? static_cast<std::int32_t>(clip.last->posSec * 1000.0 + 0.5) : 0;
        ASSERT_TRUE(waitFor([&] {
            return PlayingTracked() && EntryIndex() == resumeEntry &&
                   PositionMs() >= resumeMs - kResumeEarlyMs;
        })) << "never played on entry "
            << resumeEntry << " at " << resumeMs << " ms; shell "
            << static_cast<int>(tracker->state()) << ", phase "
            << static_cast<int>(player->phase()) << ", entry " << EntryIndex() << " at "
            << PositionMs() << " ms";
        const std::int32_t resumedAt = PositionMs();
        EXPECT_GE(resumedAt, resumeMs - kResumeEarlyMs);
        EXPECT_LT(resumedAt, resumeMs + kResumeLateMs);

        // Play a moment, then seek somewhere that differs from cycle to cycle, away from the
        // entries' last seconds (where a stop records the next entry instead).
        waitFor([] { return false; }, kPlayMomentMs);
        const std::int32_t seekMs = 300 + (cycle * 977) % 3000;
        ASSERT_TRUE(StepAndSettle([&] { return player->seekToMs(seekMs); }, EntryIndex(), seekMs))
            << "seek to " << seekMs;

        // Next entry (the previous one from a playlist's last entry), and a seek inside it.
        if (clip.entries > 1) {
            const std::int16_t from = EntryIndex();
            const bool forward = from + 1 < clip.entries;
            const std::int16_t to = static_cast<std::int16_t>(forward ? from + 1 : from - 1);
            ASSERT_TRUE(StepAndSettle(
                [&] { return forward ? player->goNextEntry() : player->goPreviousEntry(); }, to, 0))
                << "entry " << from << " to " << to;
            const std::int32_t secondMs = 200 + (cycle * 1531) % 3100;
            ASSERT_TRUE(StepAndSettle([&] { return player->seekToMs(secondMs); }, to, secondMs))
                << "second seek to " << secondMs;
        }
        waitFor([] { return false; }, kPlayMomentMs);

        // The last sample before the stop is the value the stop saves; the tick keeps running,
        // so a tick between the stop and its stopped state must not change what is saved.
        Sample();
        const Stored expected{static_cast<std::int16_t>(tracker->entryIndex() + 1),
                              tracker->positionMs() / 1000.0};
        ASSERT_TRUE(player->stopPlayback());
        ASSERT_TRUE(waitFor([&] {
            return tracker->state() == ShellState::Waiting &&
                   player->phase() == PlayerPhase::Stopped;
        })) << "the stop was never saved";
        clip.last = expected;

        // The save made it durable: the store file and its journal hold this clip's new position.
        std::size_t records = 0;
        const auto onDisk = ReadStoreFile(store->storeFilePath(), records);
        const auto found = onDisk.find(clip.key);
        ASSERT_NE(found, onDisk.end()) << "no record on disk for " << clip.key;
        EXPECT_EQ(found->second.entryNum, expected.entryNum);
        EXPECT_EQ(found->second.posSec, expected.posSec);
        EXPECT_EQ(records, onDisk.size()) << "a clip has more than one record";
    }

    static QCoreApplication* s_app;
    TempFolder dataHome;
    PosixFiles files;
    MessageRecorder messages;
    std::unique_ptr<PositionStore> store;
    std::unique_ptr<MpvPlayer> player;
    std::unique_ptr<PositionTracker> tracker;
    QTimer tick;
    std::vector<SoakClip> clips;
    std::vector<std::string> engineErrors;
};

QCoreApplication* Soak::s_app = nullptr;

TEST_F(Soak, EveryClipResumesWhereItStoppedAndMemoryStaysFlat) {
    const int cycles = CyclesFromEnvironment();
    // The engine's decoding threads build their heaps up over the first ~90 cycles and then
    // give most of it back, again and again (about 6 % either side of the level they reach at
    // 50 cycles). So the reference is taken after 50 cycles in every run long enough for it.
    const int warmUp = std::min(50, cycles / 2);
    ASSERT_GT(warmUp, 0);

    const auto started = std::chrono::steady_clock::now();
    std::size_t heapAfterWarmUp = 0, residentAfterWarmUp = 0;
    std::size_t heapLowest = SIZE_MAX, heapHighest = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        RunCycle(cycle, clips[static_cast<std::size_t>(cycle) % clips.size()]);
        if (HasFatalFailure()) return;
        if (cycle + 1 == warmUp) {
            SettleEngine();
            heapAfterWarmUp = HeapInUse();
            residentAfterWarmUp = ResidentBytes();
        } else if (cycle + 1 > warmUp) {
            const std::size_t heap = HeapInUse();
            heapLowest = std::min(heapLowest, heap);
            heapHighest = std::max(heapHighest, heap);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    SettleEngine();
    const std::size_t heapAtEnd = HeapInUse();
    const std::size_t residentAtEnd = ResidentBytes();

    EXPECT_TRUE(messages.shown.empty()) << "first message: " << messages.shown.front().text;
    std::string errors;
    for (const std::string& e : engineErrors)
        errors += e + "\n";
    EXPECT_TRUE(engineErrors.empty()) << "engine errors:\n" << errors;

    // The store read back from disk: one record per clip, each with its last position.
    MessageRecorder freshMessages;
    PositionStore fresh(files, freshMessages);
    fresh.openFolder(findAppDataFolder());
    fresh.load();
    fresh.sort();
    EXPECT_TRUE(freshMessages.shown.empty());
    EXPECT_EQ(fresh.records().count(), static_cast<int>(clips.size()));
    for (const SoakClip& clip : clips) {
        const std::optional<int> position = findClip(fresh.records(), clip.key);
        ASSERT_TRUE(position.has_value()) << clip.key;
        ASSERT_TRUE(clip.last.has_value());
        EXPECT_EQ(fresh.records().at(*position).entryNum, clip.last->entryNum) << clip.key;
        EXPECT_NEAR(fresh.records().at(*position).posSec, clip.last->posSec, 0.0005) << clip.key;
    }

    const double heapGrowth =
        (static_cast<double>(heapAtEnd) - static_cast<double>(heapAfterWarmUp)) /
        static_cast<double>(heapAfterWarmUp ? heapAfterWarmUp : 1);
    char figures[640];
    std::snprintf(figures, sizeof figures,
                  "soak: %d cycles in %.1f s (%.0f ms per cycle); heap in use after %d cycles "
                  "%zu bytes, at the end %zu bytes (%+.2f %%), between them %zu to %zu bytes; "
                  "resident %zu -> %zu bytes\n",
                  cycles, seconds, 1000.0 * seconds / cycles, warmUp, heapAfterWarmUp, heapAtEnd,
                  100.0 * heapGrowth, heapLowest, heapHighest, residentAfterWarmUp, residentAtEnd);
    std::fputs(figures, stdout);
    if (const char* report = std::getenv("TUNDREX_SOAK_REPORT"))
        std::ofstream(report, std::ios::app) << figures;

#ifdef TUNDREX_SOAK_ASAN
    // The sanitizer keeps freed blocks in quarantine and answers the heap counters itself
    // (with zeros): memory in use says nothing here, and its leak checker covers leaks.
    std::puts("soak: memory growth is not measured under AddressSanitizer");
#else
    ASSERT_GT(heapAfterWarmUp, 0u);
    EXPECT_LE(heapGrowth, kGrowthLimit)
        << "heap in use grew from " << heapAfterWarmUp << " to " << heapAtEnd << " bytes";
#endif
}

} // namespace
} // namespace tundrex::testing
