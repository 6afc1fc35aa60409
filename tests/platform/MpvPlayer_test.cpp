/*
 * Drives a real engine through opening, playing, seeking, stepping, stopping and failing, and
 * checks both the state it reports and the order of the events it tells. Most tests follow one
 * pattern: note the length of a record, give a command, run the event loop until the expected
 * event or phase appears behind that mark, then compare the records and the snapshot. The
 * fixture's listener fills those records while events are drained, so a test that sleeps instead
 * of waiting makes them pile up. `StartAtTest` adds starts at a given entry and position, and the
 * last tests check how options reach a player.
 */
#include "platform/mpv/MpvPlayer.h"
#include "tests/platform/MpvEngineFixture.h"
#include "tests/support/Commands.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <unistd.h>

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// True when the phases from `from` on climb through contacting and buffering to `last`
// without going back: an entry's start that the engine finished within one drain may skip the
// steps in between (or show no phase at all when it was `last` already), but never reorders
// them.
bool startsUp(const std::vector<PlayerPhase>& phases, std::size_t from, PlayerPhase last) {
    // Nothing was raised since `from`. That is fine when the player was in `last` already: with
    // phases {Playing}, `from` 1 and `last` Playing the answer is true. With `from` 0 the record
    // is empty and the answer is false, before `back()` is reached. `from` must be a size taken
    // from this same record.
    if (from >= phases.size()) return from > 0 && phases.back() == last;
    if (phases.back() != last) return false;
    for (std::size_t i = from; i < phases.size(); ++i) {
        if (phases[i] < PlayerPhase::Contacting || phases[i] > last) return false;
        // Each phase must be greater than the one before, so the check rests on the numeric order
        // of the `PlayerPhase` values. Contacting, Buffering, Playing passes, and so does
        // Buffering, Playing; Buffering, Contacting fails, and so does a phase told twice.
        if (i > from && phases[i] <= phases[i - 1]) return false;
    }
    return true;
}

// The phases raised from `from` on.
std::vector<PlayerPhase> phasesFrom(const std::vector<PlayerPhase>& phases, std::size_t from) {
    // A `from` past the end gives an empty list instead of an invalid range.
    return {phases.begin() + static_cast<std::ptrdiff_t>(std::min(from, phases.size())),
            phases.end()};
}

std::string stringProperty(MpvPlayer& player, const char* name) {
    // A property without a value and one with an empty text both read as "". Numbers come back as
    // the engine's text with six decimals, so a speed of 1.25 has to be compared with "1.250000".
    return player.propertyText(name).value_or("");
}

TEST_F(EngineTest, PlaylistGoesThroughOpenPlayPauseSeekNextAndStop) {
    ASSERT_TRUE(player->open(clips().playlist));
    EXPECT_TRUE(player->snapshot().clipOpen);
    EXPECT_EQ(entryCount(), 3);
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_TRUE(startsUp(phases, 0, PlayerPhase::Playing)) << ::testing::PrintToString(phases);
    EXPECT_EQ(record.started, std::vector<int>{0});
    EXPECT_LT(toldAt("started 0"), toldAt("loaded 0"));
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_EQ(entryCount(), 3);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
    PlayerSnapshot now = player->snapshot();
    EXPECT_TRUE(now.seekable);
    EXPECT_FALSE(now.paused);
    // A missing duration counts as 0 and so fails the comparison instead of throwing. The tone's
    // length is in seconds, hence the factor of 1000, and 100 ms are allowed for what encoding
    // adds.
    EXPECT_NEAR(static_cast<double>(now.durationMs.value_or(0)), clips().toneSeconds * 1000, 100);

    // The mark is taken before the command, so that a phase raised while the command runs is
    // counted too. Taken afterwards, the wait could miss that phase and run into its timeout.
    std::size_t mark = phases.size();
    ASSERT_TRUE(player->pause());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Paused, mark));
    EXPECT_EQ(phasesFrom(phases, mark), std::vector<PlayerPhase>{PlayerPhase::Paused});
    EXPECT_TRUE(player->snapshot().paused);
    ASSERT_TRUE(player->pause()) << "pausing a paused clip changes nothing";

    mark = phases.size();
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
    EXPECT_EQ(phasesFrom(phases, mark), std::vector<PlayerPhase>{PlayerPhase::Playing});

    // The engine may land within the drain that would have shown the seek.
    mark = phases.size();
    // Landings are counted because the phase alone can't prove the seek: it may read Playing
    // before the seek, right after the command, and at the end. A higher count together with
    // Playing means that this seek is over.
    std::size_t landed = landings();
    ASSERT_TRUE(player->seek(4000));
    ASSERT_TRUE(
        waitFor([&] { return landings() > landed && player->phase() == PlayerPhase::Playing; }));
    const std::vector<PlayerPhase> seeking = phasesFrom(phases, mark);
    EXPECT_TRUE(seeking.empty() ||
                seeking == (std::vector<PlayerPhase>{PlayerPhase::Seeking, PlayerPhase::Playing}))
        << ::testing::PrintToString(seeking);
    EXPECT_GE(positionMs(), 3990);

    EXPECT_FALSE(player->goToEntry(-1)) << "no entry before the first";
    mark = phases.size();
    std::size_t toldMark = record.told.size();
    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 1));
    EXPECT_TRUE(startsUp(phases, mark, PlayerPhase::Playing)) << ::testing::PrintToString(phases);
    // `toldAt` gives the record's size for an event that was not told. A missing end would then
    // have the greatest index and fail this comparison, so the line checks both that the end was
    // told and that it came before the start.
    EXPECT_LT(toldAt("ended 0 stopped", toldMark), toldAt("started 1", toldMark))
        << ::testing::PrintToString(record.told);
    EXPECT_LT(positionMs(), 3000) << "the next entry starts from its beginning";
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[1]);

    ASSERT_TRUE(stepToEntry([&] { return goPrevious(); }, 0));

    mark = phases.size();
    toldMark = record.told.size();
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Stopped, mark));
    EXPECT_EQ(phasesFrom(phases, mark), std::vector<PlayerPhase>{PlayerPhase::Stopped});
    EXPECT_LT(toldAt("ended 0 stopped", toldMark), record.told.size());
    // Stopping ends the playback but keeps the clip: the entries and `clipOpen` stay, while the
    // values that belong to a playing entry go back to none, with -1 for the entry.
    now = player->snapshot();
    EXPECT_EQ(now.entryCount, 3) << "a stopped clip keeps its entries";
    EXPECT_TRUE(now.clipOpen);
    EXPECT_EQ(now.entry, -1);
    EXPECT_FALSE(now.seekable);
    EXPECT_FALSE(now.durationMs.has_value());
}

TEST_F(EngineTest, StopThenStartPlaysTheSameClipAgainFromEntryZero) {
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    // Both steps run without an event in between, and `goNext` works out its target from the
    // snapshot's entry. It goes from 0 to 1 and from 1 to 2, which works because the snapshot
    // names the new entry as soon as the first step is taken. An index that waited for the engine
    // would send both steps to entry 1.
    ASSERT_TRUE(stepToEntry([&] { return goNext() && goNext(); }, 2));
    ASSERT_TRUE(player->seek(3000));
    ASSERT_TRUE(
        waitFor([&] { return player->phase() == PlayerPhase::Playing && positionMs() >= 3000; }));

    std::size_t mark = phases.size();
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Stopped, mark));
    mark = phases.size();
    // Cleared so that the comparison below sees the second start alone. Without it the record
    // would still hold the entries opened before the stop.
    record.started.clear();
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
    EXPECT_TRUE(startsUp(phases, mark, PlayerPhase::Playing)) << ::testing::PrintToString(phases);
    EXPECT_EQ(record.started, std::vector<int>{0});
    EXPECT_EQ(entryIndex(), 0);
    // The clip was left at 3000 ms or later in entry 2, so a position under 2000 in entry 0 shows
    // that the stop dropped the old place.
    EXPECT_LT(positionMs(), 2000);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
}

// The engine need never be idle between the two: the entry's end tells of the stop.
TEST_F(EngineTest, AStopAndAStartInOneGoEndTheEntryAsStoppedAndPlayItAgain) {
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    const std::size_t mark = record.told.size();
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitFor([&] {
        return toldAt("loaded 0", mark) < record.told.size() &&
               player->phase() == PlayerPhase::Playing;
    }));
    const std::size_t ended = toldAt("ended 0 stopped", mark);
    const std::size_t started = toldAt("started 0", mark);
    EXPECT_LT(ended, started) << ::testing::PrintToString(record.told);
    EXPECT_LT(started, toldAt("loaded 0", mark)) << ::testing::PrintToString(record.told);
    // Searches on from just behind the first end. Getting the record's size back means that no
    // second end was told, neither for the stop nor for the start that followed it.
    EXPECT_EQ(toldAt("ended 0 stopped", ended + 1), record.told.size()) << "one end";
}

// A step whose entry already plays when the engine's events are drained (a loaded machine) is
// told all the same: the entry left ends, the new one starts and loads, and the player plays it.
TEST_F(EngineTest, AStepThatTheEngineFinishedBeforeTheDrainIsStillTold) {
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    // The three steps build on each other: each begins at the entry where the one before finished,
    // so the path is 0, 1, 2 and back to 1. Changing one row means changing `from` in the next.
    for (const auto& [step, from, to] : std::vector<std::tuple<std::function<bool()>, int, int>>{
             {[&] { return goNext(); }, 0, 1},
             {[&] { return player->goToEntry(2).ok(); }, 1, 2},
             {[&] { return goPrevious(); }, 2, 1}}) {
        SCOPED_TRACE(to);
        const std::size_t mark = record.told.size();
        ASSERT_TRUE(step());
        // Sleeping does not run the event loop, so nothing is drained while the engine goes on in
        // its own threads. The `waitFor` below then delivers the end, the start and the load
        // together.
        QThread::msleep(500); // the engine loads and plays the entry meanwhile
        const std::string loaded = "loaded " + std::to_string(to);
        ASSERT_TRUE(waitFor([&] {
            return toldAt(loaded, mark) < record.told.size() &&
                   player->phase() == PlayerPhase::Playing;
        }));
        const std::size_t ended = toldAt("ended " + std::to_string(from) + " stopped", mark);
        const std::size_t started = toldAt("started " + std::to_string(to), mark);
        EXPECT_LT(ended, started) << ::testing::PrintToString(record.told);
        EXPECT_LT(started, toldAt(loaded, mark)) << ::testing::PrintToString(record.told);
        EXPECT_EQ(entryIndex(), to);
    }
}

TEST_F(EngineTest, OpeningAnotherClipWhilePlayingStopsTheFirst) {
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    const std::size_t mark = record.told.size();
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitFor([&] {
        // Both clips have an entry 0, so "loaded 0" is in the record already from the first one.
        // Searching from the mark is what ties the event to the second clip. In the comparison
        // below the end belongs to the playlist and the start to the single file.
        return toldAt("loaded 0", mark) < record.told.size() &&
               player->phase() == PlayerPhase::Playing;
    }));
    EXPECT_LT(toldAt("ended 0 stopped", mark), toldAt("started 0", mark))
        << ::testing::PrintToString(record.told);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_EQ(stringProperty(*player, "path"), clips().single);
}

// The entry's tags, from the engine's metadata with their names in lower case (a Vorbis
// comment is ARTIST, whatever the tool wrote), and none once the entry is left.
TEST_F(EngineTest, TheSnapshotHoldsTheTagsOfTheEntryThatPlays) {
    TempFolder folder;
    const std::string tagged = folder.file("tagged.ogg");
    const CommandRun made = runCommand(
        "ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=500:duration=4",
                   "-metadata", "title=Keynote", "-metadata", "ALBUM=Talks 2026", "-metadata",
                   "Artist=A. Speaker", QString::fromStdString(tagged)});
    ASSERT_TRUE(made.succeeded()) << made.describe("ffmpeg", {});
    ASSERT_TRUE(player->open(tagged));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    // The tags are waited for separately, because reaching Playing doesn't mean that the metadata
    // has been reported. The map is then copied, so that the three checks read one state.
    ASSERT_TRUE(waitFor([&] { return !player->snapshot().tags.empty(); }));
    const std::map<std::string, std::string> tags = player->snapshot().tags;
    EXPECT_EQ(tags.at("title"), "Keynote");
    EXPECT_EQ(tags.at("album"), "Talks 2026");
    EXPECT_EQ(tags.at("artist"), "A. Speaker");
    // An untagged clip after it: the first one's tags go.
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitFor([&] {
        // Right after the open the phase may still be Playing from the tagged clip. The path makes
        // sure that the playing file is the new one before its tags are judged.
        return player->phase() == PlayerPhase::Playing &&
               stringProperty(*player, "path") == clips().single;
    }));
    EXPECT_TRUE(waitFor([&] { return player->snapshot().tags.count("title") == 0; }))
        << ::testing::PrintToString(player->snapshot().tags);
}

TEST_F(EngineTest, PlayAfterAPausedStopPlaysUnpaused) {
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    ASSERT_TRUE(player->pause());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Paused));
    // A pause outlives the file in the engine; a start after a stop plays all the same.
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    const std::size_t mark = phases.size();
    ASSERT_TRUE(player->play());
    // The mark lies behind the stop, so this Playing comes from the new start. A pause kept from
    // before would leave the clip at Paused and this wait would time out.
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
    EXPECT_FALSE(player->paused());
    EXPECT_FALSE(player->snapshot().paused);
}

TEST_F(EngineTest, ExactSeekLandsOnTheMillisecond) {
    // Seeks made while paused before any audio was played read back exactly; the time since
    // the seek then cannot move the position.
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(player->pause()); // paused while it loads
    ASSERT_TRUE(waitForSettled(PlayerPhase::Paused));
    for (const std::int64_t target : {3456, 1234, 5001, 17}) {
        SCOPED_TRACE(target);
        const std::size_t mark = landings();
        ASSERT_TRUE(player->seek(target));
        // The phase stays Paused throughout, so the landing is the one sign that the seek is over.
        // It is counted from before the seek, because loading the file has raised a landing as
        // well.
        ASSERT_TRUE(waitFor([&] { return landings() > mark; }));
        EXPECT_EQ(player->phase(), PlayerPhase::Paused);
        EXPECT_NEAR(positionMs(), target, 3);
    }
    // While playing, the position read at the end of the seek is the target.
    struct AtLanding final : PlayerListener {
        explicit AtLanding(MpvPlayer& player) : player(player) {}
        void seekFinished() override {
            if (positionMs < 0) positionMs = player.snapshot().positionMs;
        }
        MpvPlayer& player;
        // The starting value of 0 keeps the listener passive, since it records a position only
        // while this is negative. The landings raised before the test is ready are thus ignored.
        std::int64_t positionMs = 0;
    } atRestart(*player);
    player->addListener(atRestart);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    // Arms the listener once the clip plays. The next landing is that of the seek to 2500, and the
    // position it stores is no longer negative, so later landings don't overwrite it.
    atRestart.positionMs = -1;
    ASSERT_TRUE(player->seek(2500));
    ASSERT_TRUE(waitFor([&] { return atRestart.positionMs >= 0; }));
    player->removeListener(atRestart);
    EXPECT_GE(atRestart.positionMs, 2497);
    EXPECT_LT(atRestart.positionMs, 2700); // what real-time playback can add on a loaded machine
}

// Steps and a seek made from the player's own events: on the first buffering or playing phase
// it steps forward twice, and once entry 2 is loaded and has begun to play it seeks. Stale
// events of the entries it left must not look like that entry loaded.
TEST_F(EngineTest, StepsAndASeekMadeFromThePlayersEventsLandOnTheEntryAndPosition) {
    bool stepped = false;
    struct Steps final : PlayerListener {
        explicit Steps(MpvPlayer& player) : player(player) {}
        void entryLoaded(int entry) override {
            // The load counts only after the steps were made and only for entry 2. An "entry
            // loaded" told late for entry 0 or 1 leaves `loaded` false, and the landings that go
            // with it are passed over.
            if (stepping && entry == 2) loaded = true;
        }
        void seekFinished() override {
            if (!loaded) return;
            // The first landing after the load is the entry's own start, and it triggers the seek.
            // The second one is the landing of that seek, whose position is kept. `sought` is set
            // before the call, so a landing raised inside `seek` would not start another.
            if (!sought) { // the entry's own start
                sought = true;
                seekFailed = !player.seek(2500);
            } else if (positionMs < 0) {
                positionMs = player.snapshot().positionMs;
            }
        }
        MpvPlayer& player;
        bool stepping = false;
        bool loaded = false;
        bool sought = false;
        bool seekFailed = false;
        std::int64_t positionMs = -1;
    } steps(*player);
    player->addListener(steps);
    onPhase = [&](PlayerPhase phase) {
        if (!steps.stepping && (phase == PlayerPhase::Buffering || phase == PlayerPhase::Playing)) {
            // Set before the steps are made, since a step may raise phases itself and so call this
            // function again. With the flag set first, the two steps are made once however many
            // phases follow.
            steps.stepping = true;
            stepped = goNext() && goNext();
        }
    };
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitFor([&] { return steps.positionMs >= 0; }));
    player->removeListener(steps);
    // The function holds references to `steps` and `stepped`, so it is taken away before these
    // locals end. The listener is removed above for the same reason, while the player lives on
    // until the fixture's teardown.
    onPhase = nullptr;
    EXPECT_TRUE(stepped);
    EXPECT_FALSE(steps.seekFailed);
    EXPECT_EQ(entryIndex(), 2);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[2]);
    EXPECT_GE(steps.positionMs, 2495);
    EXPECT_LT(steps.positionMs, 2700); // what real-time playback can add on a loaded machine
}

TEST_F(EngineTest, SeekBeforeTheFileIsLoadedFails) {
    EXPECT_FALSE(player->seek(1000)) << "nothing open";
    ASSERT_TRUE(player->open(clips().single));
    // No event was drained since the open, so the file can't count as loaded yet. The player
    // itself refuses the seek here, in agreement with `seekable` in the snapshot.
    EXPECT_FALSE(player->seek(1000)) << "started, the file not yet loaded";
    EXPECT_FALSE(player->snapshot().seekable);
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_TRUE(player->snapshot().seekable);
    EXPECT_TRUE(player->seek(1000));
    ASSERT_TRUE(player->stop());
    // Refused as soon as the stop was asked for, before the Stopped phase has been seen. The check
    // is repeated below once that phase is reached.
    EXPECT_FALSE(player->seek(1000)) << "stopped";
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    EXPECT_FALSE(player->seek(1000)) << "open but stopped";
}

// The engine would take a seek for the entry it is leaving and then drop it with that entry.
TEST_F(EngineTest, RightAfterAnEntryStepNothingSeeksUntilTheNewEntryIsLoaded) {
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    ASSERT_TRUE(player->seek(2000));
    ASSERT_TRUE(waitFor([&] { return landings() > 0; }));
    const std::size_t mark = record.told.size();
    ASSERT_TRUE(goNext());
    // The step was taken but "loaded 1" has not been told, so there is no entry a seek could
    // belong to. The same call succeeds at the end of the test, when the entry is loaded.
    EXPECT_FALSE(player->seek(3000));
    const PlayerSnapshot leaving = player->snapshot();
    EXPECT_FALSE(leaving.seekable);
    // The position still comes from entry 0, which had landed at 2000, with 10 ms allowed for
    // inexact landing. It isn't reset to 0 just because a step is under way.
    EXPECT_GE(leaving.positionMs, 1990) << "the place the entry was left at";
    ASSERT_TRUE(waitFor([&] {
        return toldAt("loaded 1", mark) < record.told.size() &&
               player->phase() == PlayerPhase::Playing;
    }));
    EXPECT_EQ(entryIndex(), 1);
    EXPECT_TRUE(player->seek(3000));
}

TEST_F(EngineTest, EntryStepsBeyondTheEndsFail) {
    EXPECT_FALSE(goNext()) << "nothing open";
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_FALSE(goPrevious());
    // From entry 0 the first two steps lead to 1 and 2, and the third asks for entry 3 of three
    // and must be refused. Its refusal makes the whole expression true, and the wait for entry 2
    // shows that it didn't disturb the steps before it.
    ASSERT_TRUE(stepToEntry([&] { return goNext() && goNext() && !goNext(); }, 2));
    EXPECT_FALSE(player->goToEntry(3));
    EXPECT_EQ(entryIndex() + 1, entryCount()) << "the last entry";
}

TEST_F(EngineTest, ASingleClipIsOneEntryAndEndsStopped) {
    // The fixture has already made an engine with the usual options, so it is dropped before one
    // with untimed output takes its place. The phases are cleared as well: teardown compares
    // neighbours, and two engines' phases must not meet in one record.
    player.reset();
    phases.clear();
    makePlayer("ao=null,vo=null,ao-null-untimed=yes");
    ASSERT_TRUE(player->open(clips().single));
    // Played untimed, it may be over before a drain finds it playing. It ends by itself, with
    // no engine error (a missing sound device would end it at once, with errors).
    ASSERT_TRUE(waitFor([&] { return toldAt("ended 0 end of file") < record.told.size(); }));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    EXPECT_EQ(record.started, std::vector<int>{0}) << ::testing::PrintToString(record.told);
    EXPECT_LT(toldAt("loaded 0"), toldAt("ended 0 end of file"));
    EXPECT_EQ(entryCount(), 1);
    // If loading, playing and ending all fell into one drain, the player was Stopped before and
    // after and no phase was raised. An empty record is therefore as good as one that ends in
    // Stopped.
    EXPECT_TRUE(phases.empty() || phases.back() == PlayerPhase::Stopped);
    EXPECT_TRUE(player->snapshot().clipOpen) << "a finished clip stays open";
    const std::size_t mark = record.told.size();
    ASSERT_TRUE(player->play());
    // The end left the clip open, so play starts it once more. The load is searched behind the
    // mark, because "loaded 0" was told for the first run too.
    ASSERT_TRUE(waitFor([&] { return toldAt("loaded 0", mark) < record.told.size(); }));
}

TEST_F(EngineTest, APlaylistPlaysThroughItsEntriesWithoutStoppingBetweenThem) {
    player.reset();
    phases.clear();
    makePlayer("ao=null,vo=null,ao-null-untimed=yes");
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitFor([&] { return toldAt("ended 2 end of file") < record.told.size(); }, 60000));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped, 60000));
    // The count covers the whole run: one Stopped, after the last entry. A player that went
    // through Stopped between two entries would give 2 or 3 here.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), PlayerPhase::Stopped), 1)
        << ::testing::PrintToString(record.told);
    EXPECT_EQ(record.started, (std::vector<int>{0, 1, 2}));
    // Each entry is loaded, plays to its end, and only then the next one starts.
    for (int entry = 0; entry < 3; ++entry) {
        SCOPED_TRACE(entry);
        const std::size_t loaded = toldAt("loaded " + std::to_string(entry));
        const std::size_t ended = toldAt("ended " + std::to_string(entry) + " end of file");
        EXPECT_LT(toldAt("started " + std::to_string(entry)), loaded);
        EXPECT_LT(loaded, ended) << ::testing::PrintToString(record.told);
        if (entry < 2) {
            EXPECT_LT(ended, toldAt("started " + std::to_string(entry + 1)));
        }
    }
    // "Stopped" is the phase's word in the same record as the events, so the indices can be
    // compared: the last entry's end is told before the phase changes.
    EXPECT_LT(toldAt("ended 2 end of file"), toldAt("Stopped"));
}

TEST_F(EngineTest, UnopenableSourcesEndStoppedAndTheEngineCarriesOn) {
    // Tells the teardown to accept the errors that these sources make the engine log. They are
    // collected all the same, so that the loop can check that there were some.
    expectErrors = true;
    const std::string notMedia = ClipMaker::writeFile("broken/notes.mp3", std::string(4096, 'x'));
    const std::string missingEntries =
        ClipMaker::writeFile("broken/missing.m3u", "gone1.ogg\ngone2.ogg\n");
    const std::string emptyList = ClipMaker::writeFile("broken/empty.m3u", "#EXTM3U\n");
    const struct {
        const char* what;
        std::string source;
    } cases[] = {
        {"a missing file", clips().folder + "/no-such-clip.ogg"},
        {"a text file named .mp3", notMedia},
        {"a playlist whose entries are missing", missingEntries},
        {"a missing playlist", clips().folder + "/no-such-list.m3u"},
    };
    // A playlist without entries has nothing to start.
    EXPECT_FALSE(player->open(emptyList));
    EXPECT_TRUE(record.told.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        const std::size_t mark = record.told.size();
        ASSERT_TRUE(player->open(c.source));
        // Every entry it tried ended with an error, and the engine is idle again.
        ASSERT_TRUE(waitFor([&] {
            return player->phase() == PlayerPhase::Stopped &&
                   std::any_of(record.told.begin() + static_cast<std::ptrdiff_t>(mark),
                               record.told.end(),
                               [](const std::string& e) { return e.find(" error: ") != e.npos; });
        }));
        EXPECT_FALSE(errors.empty()) << "the engine said why";
        EXPECT_EQ(toldAt("Playing", mark), record.told.size());
        for (std::size_t i = mark; i < record.told.size(); ++i) {
            // Looks at the ends alone and passes over starts and phases. For the playlist with two
            // missing files there may be several ends, and each one found must carry an error.
            if (!record.told[i].starts_with("ended")) continue;
            EXPECT_NE(record.told[i].find(" error: "), std::string::npos) << record.told[i];
        }
    }
    errors.clear();
    // From here on errors count again, so the teardown verifies that the engine plays a good clip
    // without complaint after all these failures. The list is cleared first, or the expected
    // errors would fail it.
    expectErrors = false;
    const std::size_t mark = phases.size();
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
}

TEST_F(EngineTest, AStreamThatNothingAnswersEndsStopped) {
    expectErrors = true;
    const std::string url = "http://127.0.0.1:9/stream.ogg"; // the discard port: refused
    ASSERT_TRUE(player->open(url));
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(player->entries(), QStringList{QString::fromStdString(url)});
    // The entry ends with the engine's error, and the player is stopped; the phase shows the
    // contact only when the engine's refusal came in a later drain than the start.
    ASSERT_TRUE(waitFor([&] {
        return toldAt("started 0") < record.told.size() &&
               std::any_of(record.told.begin(), record.told.end(),
                           [](const std::string& e) { return e.starts_with("ended 0 error: "); });
    }));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    EXPECT_LT(toldAt("started 0"), toldAt("Stopped")) << ::testing::PrintToString(record.told);
    // When the refusal is drained together with the start, the player goes from Stopped to Stopped
    // and raises nothing. Otherwise it shows Contacting and then Stopped; no other sequence is
    // accepted.
    EXPECT_TRUE(phases.empty() ||
                phases == (std::vector<PlayerPhase>{PlayerPhase::Contacting, PlayerPhase::Stopped}))
        << ::testing::PrintToString(phases);
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(player->snapshot().clipOpen) << "the clip stays open";
}

TEST_F(EngineTest, PlaylistLinesResolveAgainstThePlaylistsFolder) {
    // The list starts with a UTF-8 byte order mark, ends its lines with CR LF and has an empty
    // line, none of which may become part of a name. Its sources are a path relative to lists/sub,
    // an absolute path, a scheme that is refused and a file URL. Three of the four remain, in the
    // order second, first and third tone.
    const std::string list = ClipMaker::writeFile(
        "lists/sub/mixed.m3u", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:6,first\r\n../../tone2.ogg\r\n\r\n" +
                                   clips().tones[0] + "\r\nav://lavfi:sine\r\nfile://" +
                                   clips().tones[2] + "\r\n");
    ASSERT_FALSE(list.empty());
    std::vector<std::string> warnings;
    QObject::connect(player.get(), &MpvPlayer::engineLog,
                     [&](const QString&, const QString&, const QString& text) {
                         warnings.push_back(text.toStdString());
                     });
    ASSERT_TRUE(player->open(list));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    // The refused line leaves no gap: the file URL after it becomes entry 2, as the steps below
    // confirm. The refusal shows up in the log, where the text is looked for at the end.
    EXPECT_EQ(entryCount(), 3) << "the av:// line is refused";
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[1]);
    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 1));
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 2));
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[2]);
    EXPECT_NE(
        std::find(warnings.begin(), warnings.end(), "playlist entry refused: av://lavfi:sine"),
        warnings.end());
}

// The clip's identity hands the engine a normalised source; the engine takes it as it is, and
// a file URL of this host is played like the path it names.
TEST_F(EngineTest, ASourceGoesToTheEngineAsItWasGiven) {
    expectErrors = true; // the stream is refused
    QStringList tones;
    for (const std::string& tone : clips().tones)
        tones << QString::fromStdString(tone);
    const std::string stream = "http://127.0.0.1:9/stream.ogg";
    const struct {
        std::string given;
        QStringList entries;
    } cases[] = {
        {clips().playlist, tones},
        {"file://" + clips().playlist, tones},
        {stream, {QString::fromStdString(stream)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // The entries are compared straight after each open, with no wait, so the player must have
        // read the playlist by the time the call returns. Each open replaces the clip before it.
        ASSERT_TRUE(player->open(c.given));
        EXPECT_EQ(player->entries(), c.entries);
        EXPECT_EQ(entryCount(), c.entries.size());
    }
    // An empty source is refused before anything is changed, so the clip opened last, the stream,
    // stays open with its one entry.
    EXPECT_FALSE(player->open("")) << "nothing to open";
    EXPECT_EQ(player->entries(), QStringList{QString::fromStdString(stream)})
        << "the open clip stays";
    EXPECT_TRUE(player->snapshot().clipOpen);
}

TEST_F(EngineTest, AFileUrlSourcePlaysItsPlaylist) {
    ASSERT_TRUE(player->open("file://" + clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    EXPECT_EQ(entryCount(), 3);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
}

TEST_F(EngineTest, NothingOpenMeansNothingToPlay) {
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->pause());
    // Even entry 0 doesn't exist while nothing is open, so going to it fails like play and pause.
    EXPECT_FALSE(player->goToEntry(0));
    const PlayerSnapshot now = player->snapshot();
    EXPECT_FALSE(now.clipOpen);
    EXPECT_EQ(now.phase, PlayerPhase::Stopped);
    EXPECT_EQ(now.entry, -1);
    EXPECT_EQ(now.entryCount, 0);
    EXPECT_EQ(now.positionMs, 0);
    EXPECT_FALSE(now.durationMs.has_value());
    EXPECT_FALSE(now.seekable);
    // Runs the event loop for 200 ms with a condition that can't come true. The refused commands
    // may have queued something, and this gives it the time to show up in the record.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(record.told.empty()) << ::testing::PrintToString(record.told);
}

TEST_F(EngineTest, AVideoClipPlaysThroughWithNoVideoWindow) {
    for (const std::string& clip : {clips().video, clips().videoWithAudio}) {
        SCOPED_TRACE(clip);
        double last = 0;
        const std::size_t mark = phases.size();
        ASSERT_TRUE(player->open(clip));
        ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
        ASSERT_TRUE(waitFor([&] {
            // The position is sampled at each check and the greatest one kept, because it no
            // longer tells how far the clip got once the player has stopped. `phases` can't be
            // empty here, as Playing was waited for.
            last = std::max(last, player->position());
            return phases.back() == PlayerPhase::Stopped;
        }));
        // Dropped video would end a clip without audio at once, before its time moved on.
        EXPECT_GT(last, clips().videoSeconds - 0.6);
    }
}

TEST_F(EngineTest, ControlPanelSettersReachTheEngine) {
    std::vector<double> volumes;
    std::vector<bool> mutes;
    QObject::connect(player.get(), &MpvPlayer::volumeChanged,
                     [&](double v) { volumes.push_back(v); });
    QObject::connect(player.get(), &MpvPlayer::muteChanged, [&](bool m) { mutes.push_back(m); });
    ASSERT_TRUE(player->setVolume(42));
    ASSERT_TRUE(player->setMute(true));
    // Read back at once, and reported by the engine.
    EXPECT_EQ(player->volume(), 42);
    EXPECT_TRUE(player->mute());
    ASSERT_TRUE(waitFor([&] { return !volumes.empty() && volumes.back() == 42; }));
    ASSERT_TRUE(waitFor([&] { return !mutes.empty() && mutes.back(); }));
    EXPECT_FALSE(player->seekSeconds(1.0)) << "nothing loaded";

    double duration = 0;
    QObject::connect(player.get(), &MpvPlayer::durationChanged, [&](double d) { duration = d; });
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    // The duration has to be reported before or together with Playing, because nothing more is
    // waited for here. The starting 0 would fail the comparison.
    EXPECT_NEAR(duration, clips().toneSeconds, 0.1);
    const std::size_t mark = landings();
    ASSERT_TRUE(player->seekSeconds(4.25));
    ASSERT_TRUE(waitFor([&] { return landings() > mark; }));
    // 4.25 s are 4250 ms. 5 ms are allowed for rounding and inexact landing, while a seek that
    // dropped the fraction would land at 4000 and fail.
    EXPECT_GE(positionMs(), 4245);
}

TEST_F(EngineTest, TheSpeedKeepsToItsRangeAndOutlivesTheClip) {
    std::vector<double> reported;
    QObject::connect(player.get(), &MpvPlayer::speedChanged,
                     [&](double factor) { reported.push_back(factor); });
    struct Case {
        double asked;
        double set;
    };
    // Values outside 0.5 to 3 are moved to the nearer end and still succeed: 10 becomes 3, and 0.1
    // and -1 become 0.5. Both ends are allowed as they are. The last row leaves 1.25 set, which
    // the rest of the test builds on.
    for (const Case c : {Case{1.5, 1.5}, Case{10, 3}, Case{0.1, 0.5}, Case{-1, 0.5}, Case{3, 3},
                         Case{0.5, 0.5}, Case{1.25, 1.25}}) {
        SCOPED_TRACE(c.asked);
        ASSERT_TRUE(player->setSpeed(c.asked));
        EXPECT_EQ(player->speed(), c.set);
        EXPECT_EQ(stringProperty(*player, "speed"),
                  QByteArray::number(c.set, 'f', 6).toStdString());
    }
    // Neither value has a nearest speed, so they are refused instead of being moved into the
    // range, and the speed before them stays.
    EXPECT_FALSE(player->setSpeed(std::nan("")));
    EXPECT_FALSE(player->setSpeed(INFINITY));
    EXPECT_EQ(player->speed(), 1.25);
    ASSERT_TRUE(waitFor([&] { return !reported.empty() && reported.back() == 1.25; }));

    // The speed belongs to the player and not to the clip. Opening two clips one after the other
    // must leave it at 1.25, both in the snapshot and in the engine's own property.
    for (const std::string& clip : {clips().single, clips().tones[0]}) {
        ASSERT_TRUE(player->open(clip));
        ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
        EXPECT_EQ(player->snapshot().speed, 1.25);
        EXPECT_EQ(stringProperty(*player, "speed"), "1.250000");
    }
    ASSERT_TRUE(player->setSpeed(1));
}

TEST_F(EngineTest, ASeekUnderWayReadsAsItsTargetUntilTheEngineLands) {
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    const std::size_t mark = landings();
    ASSERT_TRUE(player->seek(4000));
    // The engine can't have answered yet, so the value comes from the player, which reports the
    // target of a seek until it lands. The second seek then replaces the first target at once.
    EXPECT_EQ(positionMs(), 4000); // before any event of the engine
    ASSERT_TRUE(player->seek(1500));
    EXPECT_EQ(positionMs(), 1500);
    ASSERT_TRUE(
        waitFor([&] { return landings() > mark && player->phase() == PlayerPhase::Playing; }));
    EXPECT_GE(positionMs(), 1495);
    // The upper limit tells the two seeks apart: a position near 4000 would mean that the first
    // one had won. The room up to 3000 is for what plays between the landing and this line.
    EXPECT_LT(positionMs(), 3000);
    // Then it is the engine's again, and moves on.
    const std::int64_t landed = positionMs();
    // A target held on to for too long would stand still at 1500. Moving on by more than 200 ms
    // shows that the reported position follows the engine again after the landing.
    ASSERT_TRUE(waitFor([&] { return positionMs() > landed + 200; }));
}

TEST_F(EngineTest, AnotherViewCanObserveEnginePropertiesUntilItStops) {
    std::vector<std::string> paths;
    const quint64 id = player->observeProperty("path", [&](const std::optional<std::string>& path) {
        // The observer is also called when the property has no value, as when no file is loaded,
        // and such calls are left out.
        if (path) paths.push_back(*path);
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitFor([&] { return !paths.empty() && paths.back() == clips().tones[0]; }));
    player->unobserveProperty(id);
    const std::size_t seen = paths.size();
    // The step changes the path from the first tone to the second, which would have called the
    // observer again. That makes the unchanged count meaningful.
    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 1));
    EXPECT_EQ(paths.size(), seen) << "no call after unobserving";
}

TEST_F(EngineTest, EachEntryReportsItsOwnTagsWithNamesInLowerCaseAndItsListedTitle) {
    const TaggedClip& tagged = ClipMaker::taggedClip();
    ASSERT_TRUE(tagged.ok) << tagged.error;
    std::string error;
    // Vorbis comments keep the capitals they were written with.
    const std::string capitals = ClipMaker::makeWithFfmpeg(
        "tagged/capitals.ogg",
        {"-f", "lavfi", "-i", "sine=frequency=300:duration=4", "-c:a", "libvorbis", "-metadata",
         "ARTIST=Upper Case", "-metadata", "Album=Mixed Case"},
        error);
    ASSERT_FALSE(capitals.empty()) << error;
    // The list names titles for its first two entries and none for the third. The lines are
    // relative to the folder "tagged", where both the ready-made files and the one encoded above
    // lie.
    const std::string list = ClipMaker::writeFile(
        "tagged/listed.m3u", "#EXTM3U\n#EXTINF:4,Listed One\ntagged.mp3\n"
                             "#EXTINF:4,Listed Two\nuntagged.mp3\ncapitals.ogg\n");
    ASSERT_FALSE(list.empty());
    int changes = 0;
    QObject::connect(player.get(), &MpvPlayer::tagsChanged, [&] { ++changes; });
    // Takes a new snapshot on each call, so it can be used inside a wait. "(none)" keeps a missing
    // tag apart from an empty one.
    const auto tag = [&](const std::string& name) {
        const auto tags = player->snapshot().tags;
        const auto found = tags.find(name);
        return found == tags.end() ? std::string("(none)") : found->second;
    };

    ASSERT_TRUE(player->open(list));
    ASSERT_TRUE(waitFor([&] { return tag("title") == tagged.title; }));
    EXPECT_EQ(tag("artist"), tagged.artist);
    EXPECT_EQ(tag("album"), tagged.album);
    EXPECT_EQ(tag("track"), "7");
    EXPECT_GT(changes, 0);
    EXPECT_EQ(player->listedTitles(), (QStringList{"Listed One", "Listed Two", ""}));

    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 1));
    // The list calls this entry "Listed Two", yet no title tag may appear: the listed titles are
    // kept apart from the tags that the file itself carries. The wait is needed because the old
    // tags may go a moment after the load.
    ASSERT_TRUE(waitFor([&] { return tag("title") == "(none)"; }))
        << "the tags of the entry before stay: " << tag("title");
    EXPECT_EQ(tag("artist"), "(none)");

    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 2));
    ASSERT_TRUE(waitFor([&] { return tag("artist") == "Upper Case"; }));
    EXPECT_EQ(tag("album"), "Mixed Case");
    // Holds for whatever names the engine gives, not just for those looked up above: each one must
    // equal its own lower-case form.
    for (const auto& [name, value] : player->snapshot().tags)
        EXPECT_EQ(QString::fromStdString(name).toLower().toStdString(), name);

    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitFor([&] { return player->snapshot().tags.empty(); }));
}

// The position read precisely, in ms; -1 when the engine has none.
double precisePositionMs(MpvPlayer& player) {
    const std::string text = stringProperty(player, "time-pos");
    // The engine gives seconds as text, so "2.500000" becomes 2500.0. The fraction of a
    // millisecond is kept, which the snapshot's whole numbers can't show. A missing value must be
    // caught first, because `std::stod` throws on an empty text.
    return text.empty() ? -1.0 : std::stod(text) * 1000.0;
}

class StartAtTest : public EngineTest {
protected:
    // Opens `source` and starts it at the place; true once it plays there.
    bool startAt(const std::string& source, int entry, std::int64_t positionMs) {
        // Clears the opened entries and sets the mark before the open, so that afterwards
        // `started` and the phases from `mark` on describe this start alone. The tests read both
        // once this returns.
        record.started.clear();
        mark = phases.size();
        return player->open(source, StartPlace{entry, positionMs}) &&
               waitForPhase(PlayerPhase::Playing, mark);
    }
    // Stops, and waits until the player is stopped.
    bool stopped() {
        const std::size_t from = phases.size();
        return player->stop() && waitForPhase(PlayerPhase::Stopped, from);
    }
    // Refers to the record in the base class, which is constructed first. Clearing or comparing it
    // here acts on the very list that the listener fills.
    std::vector<int>& started = record.started;
    std::size_t mark = 0;
};

TEST_F(StartAtTest, APlaylistStartsAtTheEntryAndPositionWithoutOpeningTheEntriesBefore) {
    const struct {
        int entry;
        std::int64_t positionMs;
    } cases[] = {{2, 2500}, {1, 0}, {0, 1234}, {1, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "entry " << c.entry << " at " << c.positionMs);
        double atPlaying = -1;
        // Reads the position inside the event that announces Playing, the earliest moment a test
        // can see. Read after the wait, it would include the time the waiting took. Once a value
        // is stored, a later Playing doesn't replace it.
        onPhase = [&](PlayerPhase phase) {
            if (phase == PlayerPhase::Playing && atPlaying < 0)
                atPlaying = precisePositionMs(*player);
        };
        ASSERT_TRUE(startAt(clips().playlist, c.entry, c.positionMs));
        onPhase = nullptr;
        EXPECT_TRUE(startsUp(phases, mark, PlayerPhase::Playing))
            << ::testing::PrintToString(phases);
        // Had the player opened the playlist at entry 0 and then stepped to the place, the list
        // would hold those entries too, for example {0, 1, 2} instead of {2}.
        EXPECT_EQ(started, std::vector<int>{c.entry}) << "only the entry asked for was opened";
        EXPECT_EQ(entryIndex(), c.entry);
        EXPECT_EQ(entryCount(), 3);
        EXPECT_EQ(stringProperty(*player, "path"), clips().tones[c.entry]);
        EXPECT_GE(atPlaying, c.positionMs - 1.0);
        EXPECT_LT(atPlaying, c.positionMs + 200.0); // what real-time playback can add
        // The start position is an option of the engine that applies to each file it loads. It
        // must be back at "none" once this entry is open, or the following entries would begin at
        // the same place.
        EXPECT_EQ(stringProperty(*player, "start"), "none") << "no later entry starts there";
        ASSERT_TRUE(stopped());
    }
}

TEST_F(StartAtTest, NestedPlaylistsAndFoldersAreNumberedAsTheyPlay) {
    // outer = tone1, inner.m3u (tone2, single), Part C/ (c1 = tone3, c2 = tone1), video.
    const std::string folder = clips().folder + "/nested";
    ASSERT_FALSE(ClipMaker::writeFile("nested/inner.m3u", "../tone2.ogg\n../single.ogg\n").empty());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/Part C")));
    // `QFile::copy` doesn't replace an existing file, so copies left in the folder by an earlier
    // run are removed first. A failed removal of a missing file doesn't matter, and its result is
    // ignored.
    QFile::remove(QString::fromStdString(folder + "/Part C/c1.ogg"));
    QFile::remove(QString::fromStdString(folder + "/Part C/c2.ogg"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().tones[2]),
                            QString::fromStdString(folder + "/Part C/c1.ogg")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().tones[0]),
                            QString::fromStdString(folder + "/Part C/c2.ogg")));
    const std::string outer = ClipMaker::writeFile(
        "nested/outer.m3u", "../tone1.ogg\ninner.m3u\nPart C\n../video_av.mkv\n");
    ASSERT_FALSE(outer.empty());
    // The nested list and the folder are replaced by what they hold, at the place where they
    // stand: tone1 is 0, inner.m3u gives 1 and 2, Part C gives 3 and 4, and the video is 5. Four
    // lines thus make six entries.
    const std::string expected[] = {
        clips().tones[0],          clips().tones[1],          clips().single,
        folder + "/Part C/c1.ogg", folder + "/Part C/c2.ogg", clips().videoWithAudio};
    for (int entry : {5, 1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << "entry " << entry);
        ASSERT_TRUE(startAt(outer, entry, 500));
        EXPECT_EQ(entryCount(), 6);
        EXPECT_EQ(entryIndex(), entry);
        EXPECT_EQ(stringProperty(*player, "path"), expected[entry]);
        EXPECT_EQ(player->entries().at(entry).toStdString(), expected[entry]);
        ASSERT_TRUE(stopped());
    }
    // Played on from the start, the engine goes through the same six files.
    const std::size_t playMark = phases.size();
    ASSERT_TRUE(player->open(outer));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, playMark));
    EXPECT_EQ(stringProperty(*player, "path"), expected[0]);
    // Counts by the engine's own path at each step, so this compares the numbers the player gave
    // out with the files the engine really plays, across both nested levels.
    for (int entry = 1; entry < 6; ++entry) {
        ASSERT_TRUE(stepToEntry([&] { return goNext(); }, entry));
        EXPECT_EQ(stringProperty(*player, "path"), expected[entry]);
    }
}

TEST_F(StartAtTest, AnHlsRecordingPlaysWholeAsOneEntry) {
    const QString index = QString::fromStdString(clips().folder + "/hls/index.m3u8");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(index).absolutePath()));
    // Nine seconds in pieces of three, with a list size of 0 so that the index keeps each piece.
    // The arguments are split at spaces, and the index is added on its own because its path may
    // contain one.
    const QStringList arguments =
        QStringLiteral("-nostdin -y -loglevel error -f lavfi -i sine=frequency=500:duration=9 "
                       "-c:a aac -f hls -hls_time 3 -hls_list_size 0")
            .split(QLatin1Char(' ')) +
        QStringList{index};
    const CommandRun run = runCommand("ffmpeg", arguments);
    ASSERT_TRUE(run.succeeded()) << run.describe("ffmpeg", arguments);
    ASSERT_TRUE(startAt(index.toStdString(), 0, 7000));
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(stringProperty(*player, "path"), index.toStdString());
    // A segment alone lasts 3 s.
    EXPECT_GT(positionMs(), 4000) << "beyond the first segments: the recording is one media";
    EXPECT_GT(player->snapshot().durationMs.value_or(0), 8000);
}

TEST_F(StartAtTest, AnEightBitNameInAPlaylistReachesTheEngineAsItsBytes) {
    // The byte E9 followed by a dot is not valid UTF-8, so turning the name into text and back as
    // UTF-8 would change it. The file is made from the raw bytes, and the path is compared with
    // them at the end.
    const std::string name = clips().folder + "/eight-bit/Caf\xE9.ogg";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(clips().folder + "/eight-bit")));
    // `link` fails when the name already exists, so a file left behind is removed first. A hard
    // link is enough here, as the test needs another name and not another copy.
    std::remove(name.c_str());
    ASSERT_EQ(::link(clips().tones[1].c_str(), name.c_str()), 0);
    // Qt's removal of the clip folder goes by decoded names, which miss this one.
    const std::unique_ptr<const char, void (*)(const char*)> removal(
        name.c_str(), [](const char* path) { std::remove(path); });
    const std::string list =
        ClipMaker::writeFile("eight-bit/old.m3u", "../tone1.ogg\nCaf\xE9.ogg\n");
    ASSERT_FALSE(list.empty());
    ASSERT_TRUE(startAt(list, 1, 1000));
    EXPECT_EQ(entryCount(), 2);
    EXPECT_EQ(entryIndex(), 1);
    EXPECT_EQ(stringProperty(*player, "path"), name);
}

TEST_F(EngineTest, SpecialFilesNamedAsPlaylistsGoToTheEngineAndNeverHoldUpTheProgram) {
    TempFolder folder;
    // Opening a pipe that nobody writes to blocks, and the zero device has no end to read to. A
    // player that read either as a playlist would hang in `open`, on the thread that runs the
    // program's window. Passing each on as one entry avoids reading it there.
    const std::string fifo = folder.file("pipe.m3u");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.m3u");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    expectErrors = true; // the engine says what it made of them
    for (const std::string& source : {fifo, zero}) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(player->open(source));
        EXPECT_EQ(entryCount(), 1) << "handed over as it is";
        waitFor([] { return false; }, 1500);
        // The result is not checked, since the engine may already have given the source up and
        // stopped by itself. What matters is the Stopped phase awaited next.
        player->stop();
        ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    }
    // Ends the engine while the folder still exists, so that it has let go of the pipe before the
    // folder is removed. The teardown finds no player then and returns without its checks.
    player.reset();
}

// Right after its start the engine may still be loading (here: its own scripts, which hold it
// up for a while); a start at a place made at once must not play the first entry instead.
TEST_F(StartAtTest, AStartAtAPlaceRightAfterTheEngineStartedOpensOnlyThatEntry) {
    // Repeated because it depends on timing: whether the open meets an engine that is still busy
    // can differ from run to run. Each round makes a new engine and opens at once, without
    // waiting.
    for (int i = 0; i < 3; ++i) {
        player.reset();
        makePlayer("ao=null,vo=null,load-osd-console=yes,load-stats-overlay=yes,"
                   "load-auto-profiles=yes");
        ASSERT_TRUE(startAt(clips().playlist, 2, 2500));
        // Opening the first entry and correcting it afterwards would leave a 0 in front. The
        // position is checked as well, since the entry could be right and its place lost.
        EXPECT_EQ(started, std::vector<int>{2});
        EXPECT_GE(positionMs(), 2499);
    }
}

// Paused before any audio plays, the place it started at can be read back exactly.
TEST_F(StartAtTest, TheStartLandsOnTheMillisecond) {
    for (const auto& [entry, positionMs] :
         std::vector<std::pair<int, std::int64_t>>{{2, 2500}, {1, 3456}, {0, 17}}) {
        SCOPED_TRACE(positionMs);
        // A fresh engine for each case: the null audio output keeps the pause of the file
        // before, and a start paused after it reads a position off by that output's buffer.
        player.reset();
        makePlayer(kTestEngineOptions);
        phases.clear();
        ASSERT_TRUE(player->open(clips().playlist, StartPlace{entry, positionMs}));
        // Given before the file is loaded, so that no audio moves the position between the landing
        // and the reading. That allows a tolerance of 1 ms, where the tests that play allow 200.
        ASSERT_TRUE(player->pause()); // paused while it loads
        ASSERT_TRUE(waitForSettled(PlayerPhase::Paused));
        EXPECT_EQ(entryIndex(), entry);
        EXPECT_NEAR(precisePositionMs(*player), static_cast<double>(positionMs), 1.0);
        ASSERT_TRUE(player->stop());
        ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    }
}

TEST_F(StartAtTest, TheEntryItStartedAtStartsFromItsBeginningWhenPlayedAgain) {
    ASSERT_TRUE(startAt(clips().playlist, 1, 4000));
    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 2));
    EXPECT_LT(positionMs(), 1000) << "the next entry starts from its beginning";
    // Entry 1 was first opened at 4000 ms. If that place were tied to the entry or left in the
    // engine, going back would land there again, while a position under 1000 shows that it was
    // used once.
    ASSERT_TRUE(stepToEntry([&] { return player->goToEntry(1).ok(); }, 1));
    EXPECT_LT(positionMs(), 1000) << "going to it again";
    ASSERT_TRUE(stepToEntry([&] { return goNext(); }, 2));
    ASSERT_TRUE(stepToEntry([&] { return goPrevious(); }, 1));
    EXPECT_LT(positionMs(), 1000) << "stepping back to it";
    // The whole path of the test: 1 at the start, 2 by a step, 1 by its number, 2 again, and 1 by
    // stepping back. Each visit opens the file anew, and no entry is opened on the way.
    EXPECT_EQ(started, (std::vector<int>{1, 2, 1, 2, 1}));
}

TEST_F(StartAtTest, APlaceTheClipDoesNotHaveStartsNothing) {
    const struct {
        const char* what;
        std::string source;
        int entry;
        std::int64_t positionMs;
    } cases[] = {
        {"an entry beyond the playlist", clips().playlist, 3, 1000},
        {"far beyond", clips().playlist, 32767, 1000},
        {"beyond any 16-bit index", clips().playlist, 70000, 1000},
        {"a negative entry", clips().playlist, -1, 1000},
        {"a negative position", clips().playlist, 0, -5},
        {"a second entry of a single file", clips().single, 1, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayerResult refused = player->open(c.source, StartPlace{c.entry, c.positionMs});
        // The refusal comes from the call itself with a reason, and nothing reaches the engine.
        // The short wait afterwards would catch a start that was queued in spite of the refusal.
        EXPECT_FALSE(refused);
        EXPECT_FALSE(refused.error().empty()) << "it says why";
        EXPECT_FALSE(waitFor([&] { return !record.told.empty(); }, 300)) << "nothing started";
        EXPECT_EQ(stringProperty(*player, "start"), "none") << "the start is not left set";
    }
    // The playlist is read again at each start: one that lost an entry since it was last
    // played has no such place any more.
    const std::string list =
        ClipMaker::writeFile("lists/editable.m3u", "../tone1.ogg\n../tone2.ogg\n");
    ASSERT_TRUE(startAt(list, 1, 1000));
    ASSERT_TRUE(stopped());
    ClipMaker::writeFile("lists/editable.m3u", "../tone1.ogg\n");
    std::size_t toldMark = record.told.size();
    // Entry 1 was valid when the list had two lines and isn't any more. The refusal shows that the
    // file is read for this open, and not taken from what was remembered of the last one.
    EXPECT_FALSE(player->open(list, StartPlace{1, 1000}));
    EXPECT_FALSE(waitFor([&] { return record.told.size() > toldMark; }, 300));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitFor([&] { return toldAt("loaded 0", toldMark) < record.told.size(); }));
    // The plain play that follows reads the shortened list too, so the clip now counts one entry
    // instead of two.
    EXPECT_EQ(entryCount(), 1);

    // Opened at a place while another clip plays, that one ends first.
    toldMark = record.told.size();
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitFor([&] {
        return toldAt("loaded 0", toldMark) < record.told.size() &&
               player->phase() == PlayerPhase::Playing;
    }));
    toldMark = record.told.size();
    ASSERT_TRUE(startAt(clips().playlist, 2, 1000));
    EXPECT_LT(toldAt("ended 0 stopped", toldMark), toldAt("started 2", toldMark))
        << ::testing::PrintToString(record.told);
    EXPECT_EQ(started, std::vector<int>{2});
    EXPECT_EQ(entryIndex(), 2);

    // Nothing of the refused starts stays behind: a plain start plays entry 0 from 0.
    EXPECT_FALSE(player->open(clips().playlist, StartPlace{3, 1000}));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    started.clear();
    mark = phases.size();
    // Three places could have been left over: the refused entry 3, its 1000 ms, and entry 2 of the
    // start that succeeded before. Opening {0} with a position under 1000 rules out all of them.
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
    EXPECT_EQ(started, std::vector<int>{0});
    EXPECT_LT(positionMs(), 1000);

    EXPECT_FALSE(player->open("", StartPlace{0, 1000})) << "nothing to open";
}

TEST_F(StartAtTest, AFolderPlaysItsMediaFilesInNaturalOrderAsOneClip) {
    TempFolder home;
    const std::string book = home.file("Book.1");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(book + "/Extras")));
    // Listed in the expected order, numbers by value and letters without regard to case. Sorted by
    // bytes, "Chapter 10" would come first and "chapter 1" last, so both the case and the numbers
    // matter here.
    const std::string names[] = {"chapter 1.ogg", "Chapter 2.ogg", "Chapter 10.ogg"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().tones[i]),
                                QString::fromStdString(book + "/" + names[i])));
    // Neither a playlist inside, nor what is no media, nor a folder inside is an entry.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().playlist),
                            QString::fromStdString(book + "/all.m3u")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().single),
                            QString::fromStdString(book + "/Extras/bonus.ogg")));
    WriteWholeFile(book + "/notes.txt", "read me");

    // The same folder given plainly, with a slash at the end, and as a file URL. Each has to give
    // the same path for entry 2, without a doubled slash.
    for (const std::string& given : {book, book + "/", "file://" + book}) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(startAt(given, 2, 1500));
        EXPECT_EQ(entryCount(), 3);
        EXPECT_EQ(entryIndex(), 2);
        EXPECT_EQ(stringProperty(*player, "path"), book + "/Chapter 10.ogg");
        ASSERT_TRUE(stopped());
    }
    mark = phases.size();
    ASSERT_TRUE(player->open(book));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
    EXPECT_EQ(stringProperty(*player, "path"), book + "/chapter 1.ogg");
}

TEST_F(StartAtTest, ASingleFileStartsAtThePosition) {
    ASSERT_TRUE(startAt(clips().single, 0, 3000));
    EXPECT_TRUE(startsUp(phases, mark, PlayerPhase::Playing)) << ::testing::PrintToString(phases);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(entryIndex(), 0);
    // One millisecond is allowed below the asked 3000 for rounding. There is no upper limit,
    // because the clip is already playing when the position is read.
    EXPECT_GE(positionMs(), 2999);
}

// The engine skips an entry it cannot open and goes on with the next one, from its beginning,
// also when our events are drained only after the engine could have got there.
TEST_F(StartAtTest, AMissingEntryIsSkippedAndTheNextStartsAtItsBeginning) {
    expectErrors = true;
    const std::string list =
        ClipMaker::writeFile("lists/gap.m3u", clips().tones[0] + "\n" + clips().folder +
                                                  "/gone.ogg\n" + clips().tones[2] + "\n");
    // With no delay the events are drained as they come. With 500 ms the failure of entry 1 and
    // the start of entry 2 can reach the player in one drain, and the result has to be the same.
    for (const int drainDelayMs : {0, 500}) {
        SCOPED_TRACE(::testing::Message() << "events drained after " << drainDelayMs << " ms");
        started.clear();
        mark = phases.size();
        ASSERT_TRUE(player->open(list, StartPlace{1, 2500}));
        QThread::msleep(drainDelayMs); // as on a loaded machine
        ASSERT_TRUE(waitForPhase(PlayerPhase::Playing, mark));
        ASSERT_TRUE(waitFor([&] { return entryIndex() == 2; }));
        EXPECT_LT(positionMs(), 1000);
        // The missing entry counts as started, because the engine began to open it. The 2500 ms
        // were meant for that entry, so entry 2 begins at its beginning and "start" is back at
        // "none".
        EXPECT_EQ(started, (std::vector<int>{1, 2}));
        EXPECT_EQ(stringProperty(*player, "start"), "none");
        ASSERT_TRUE(stopped());
    }
    EXPECT_FALSE(errors.empty()) << "the engine said why";
}

TEST_F(StartAtTest, GoingToAnEntryMovesThereAndAnEntryBeyondTheClipFails) {
    EXPECT_FALSE(player->goToEntry(1)) << "nothing open";
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    ASSERT_TRUE(stepToEntry([&] { return player->goToEntry(2).ok(); }, 2));
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[2]);
    ASSERT_TRUE(stepToEntry([&] { return player->goToEntry(0).ok(); }, 0));
    const std::size_t before = record.told.size();
    EXPECT_FALSE(player->goToEntry(3));
    EXPECT_FALSE(player->goToEntry(-1));
    // Neither refused step may end, start or load anything, so the record must not grow for 300
    // ms. The wait returns false when its time runs out, which is the good outcome here.
    EXPECT_FALSE(waitFor([&] { return record.told.size() > before; }, 300)) << "playback goes on";
    EXPECT_EQ(player->phase(), PlayerPhase::Playing);
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_EQ(started, (std::vector<int>{0, 2, 0}));
}

TEST_F(EngineTest, ASpeedIsReportedAndPlaysFasterWithItsPitchKept) {
    std::vector<double> reported;
    QObject::connect(player.get(), &MpvPlayer::speedChanged,
                     [&](double factor) { reported.push_back(factor); });
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    EXPECT_DOUBLE_EQ(player->speed(), 1.0);

    // The range's limits are the keys' test's; here the engine reports what it took.
    for (double taken : {0.5, 3.0, 2.0}) {
        ASSERT_TRUE(player->setSpeed(taken)) << taken;
        ASSERT_TRUE(waitFor([&] { return !reported.empty() && reported.back() == taken; }))
            << taken;
    }
    EXPECT_EQ(stringProperty(*player, "audio-pitch-correction"), "yes");

    // At twice the speed the clip runs about twice as fast as the clock.
    QElapsedTimer clock;
    const std::int64_t before = positionMs();
    clock.start();
    waitFor([] { return false; }, 1000);
    // Media time divided by clock time: 2000 ms played in 1000 ms give 2.0. The clock is read
    // again instead of trusting the 1000 ms, as the wait may take longer. The band from 1.6 to 2.4
    // leaves room for output buffering and still excludes 1.0 and 3.0.
    const double ratio = (positionMs() - before) / double(clock.elapsed());
    EXPECT_GT(ratio, 1.6);
    EXPECT_LT(ratio, 2.4);
}

// An entry the engine gives up on ends with the engine's reason, after its start and before the
// player is stopped, also when the engine has given up before the first of its events is
// drained.
TEST_F(EngineTest, AFailureIsToldBetweenTheStartAndTheStop) {
    expectErrors = true;
    const std::string notMedia =
        ClipMaker::writeFile("notes/broken.ogg", std::string(4096, 'x') + "plain text\n");
    for (const std::string& source : {clips().folder + "/gone/Missing.ogg", notMedia}) {
        SCOPED_TRACE(source);
        // Cleared because each source has an entry 0 and the events are compared by their index
        // from the start of the record. What the first source told would shift those of the
        // second.
        record.told.clear();
        ASSERT_TRUE(player->open(source));
        QThread::msleep(500); // every event of the failed start waits for one drain
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(record.told.begin(), record.told.end(),
                               [](const std::string& e) { return e.starts_with("ended"); });
        }));
        waitFor([] { return false; }, 200); // nothing more follows
        // The entry's events in their order, and the phases they pass the player through.
        std::vector<std::string> events;
        std::vector<std::string> phases;
        // Sorts each line into one of two lists while keeping its order. The phases depend on how
        // the events fell into drains, the entry's events don't, so just the latter can be
        // compared exactly. These local lists hide the fixture's `phases` inside the loop.
        for (const std::string& e : record.told)
            (e == "Contacting" || e == "Stopped" ? phases : events).push_back(e);
        // Exactly a start and an end: a failed entry is neither told as loaded nor ended twice.
        // Which of the two reasons comes depends on the source, since a missing file and a file
        // that is no media fail at different steps.
        ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(record.told);
        EXPECT_EQ(events[0], "started 0");
        EXPECT_TRUE(events[1] == "ended 0 error: loading failed" ||
                    events[1] == "ended 0 error: unrecognized file format")
            << events[1];
        EXPECT_TRUE(phases.empty() || phases.back() == "Stopped")
            << ::testing::PrintToString(record.told);
        EXPECT_EQ(player->phase(), PlayerPhase::Stopped);
    }
}

TEST_F(EngineTest, APlaylistWithoutEntriesIsRefusedWithItsReason) {
    expectErrors = true;
    const std::string empty = ClipMaker::writeFile("lists/none.m3u", "#EXTM3U\n\n# empty\n");
    std::vector<QString> refused;
    QObject::connect(player.get(), &MpvPlayer::startRefused,
                     [&](const QString& reason) { refused.push_back(reason); });
    EXPECT_FALSE(player->open(empty));
    EXPECT_EQ(refused, std::vector<QString>{"the playlist has no entries"});
    // Both opens fail for the same reason, but the one with a place doesn't raise `startRefused`,
    // even for entry 0 at 0. The count therefore stays at 1.
    EXPECT_FALSE(player->open(empty, StartPlace{0, 0})); // a restore's try refuses without a reason
    EXPECT_EQ(refused.size(), 1u);
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(record.told.empty()) << "nothing started";
}

TEST(EngineOptions, TheEnvironmentsOptionsComeAfterTheDefaults) {
    // The value of "ao" has a comma of its own. "null" has no equals sign, so it must be taken as
    // part of the option before it and not as a new one, which gives "pulse,null" below. The
    // variable is set around the constructor alone, so that no other player sees it.
    qputenv("TUNDREX_MPV_OPTIONS", "ao=pulse,null,vo=null,volume=37,keep-open=yes");
    MpvPlayer player(testPlaylistReader());
    qunsetenv("TUNDREX_MPV_OPTIONS");
    ASSERT_TRUE(player.isValid());
    EXPECT_EQ(stringProperty(player, "ao"), "pulse,null");
    EXPECT_EQ(stringProperty(player, "vo"), "null");
    EXPECT_EQ(stringProperty(player, "volume"), "37.000000");
    // The default is "no", as the next test shows, so this proves that the environment wins where
    // both name an option. "idle" isn't named here and keeps the value the player gave it.
    EXPECT_EQ(stringProperty(player, "keep-open"), "yes");
    EXPECT_EQ(stringProperty(player, "idle"), "yes");
}

TEST(EngineOptions, TheDefaultsEndInTheNullOutputs) {
    // Makes sure that a value set outside the test doesn't hide the defaults, which are what is
    // checked here.
    qunsetenv("TUNDREX_MPV_OPTIONS");
    MpvPlayer player(testPlaylistReader());
    ASSERT_TRUE(player.isValid());
    const std::string ao = stringProperty(player, "ao");
    // Compares the last four characters, so the audio outputs tried before the null output can
    // differ while the list must still end in it. On a machine without a sound device that last
    // one is what remains.
    EXPECT_EQ(ao.substr(ao.size() - 4), "null") << ao;
    EXPECT_EQ(stringProperty(player, "vo"), "null");
    EXPECT_EQ(stringProperty(player, "keep-open"), "no");
    EXPECT_EQ(stringProperty(player, "config"), "no");
}

} // namespace
} // namespace tundrex::testing
