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

// True when `states` climbs through contacting and buffering to `last` without going back:
// fast engine events may skip the steps in between, but never reorder them.
bool startsUp(const std::vector<PlayState>& states, std::size_t from, PlayState last) {
    if (from >= states.size() || states.back() != last) return false;
    for (std::size_t i = from; i < states.size(); ++i) {
        if (states[i] < PlayState::Contacting || states[i] > last) return false;
        if (i > from && states[i] <= states[i - 1]) return false;
    }
    return true;
}

std::string stringProperty(MpvPlayer& player, const char* name) {
    return player.propertyText(name).value_or("");
}

TEST_F(EngineTest, PlaylistGoesThroughOpenPlayPauseSeekNextAndStop) {
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    EXPECT_TRUE(states.empty()) << "opening alone starts nothing";
    bool allowed = false;
    ASSERT_TRUE(player->canPlay(allowed));
    EXPECT_TRUE(allowed);
    ASSERT_TRUE(player->canStop(allowed));
    EXPECT_FALSE(allowed);
    EXPECT_EQ(entryCount(), 3);

    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_TRUE(startsUp(states, 0, PlayState::Playing)) << ::testing::PrintToString(states);
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_EQ(entryCount(), 3);
    EXPECT_EQ(sourceUrl(), clips().playlist);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
    ASSERT_TRUE(player->canPlay(allowed));
    EXPECT_FALSE(allowed);
    ASSERT_TRUE(player->canStop(allowed));
    EXPECT_TRUE(allowed);
    ASSERT_TRUE(player->canSeek(allowed));
    EXPECT_TRUE(allowed);

    std::size_t mark = states.size();
    ASSERT_TRUE(player->togglePlayPause());
    ASSERT_TRUE(waitForState(PlayState::Paused, mark));
    EXPECT_EQ(std::vector<PlayState>(states.begin() + mark, states.end()),
              std::vector<PlayState>{PlayState::Paused});
    ASSERT_TRUE(player->canPlay(allowed));
    EXPECT_TRUE(allowed);
    ASSERT_TRUE(player->canStop(allowed));
    EXPECT_TRUE(allowed);

    mark = states.size();
    ASSERT_TRUE(player->togglePlayPause());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));

    mark = states.size();
    ASSERT_TRUE(player->seekToMs(4000));
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_EQ(std::vector<PlayState>(states.begin() + mark, states.end()),
              (std::vector<PlayState>{PlayState::Seeking, PlayState::Playing}));
    EXPECT_GE(positionMs(), 3990);

    bool exists = false;
    ASSERT_TRUE(player->hasPreviousEntry(exists));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(player->hasNextEntry(exists));
    EXPECT_TRUE(exists);
    mark = states.size();
    ASSERT_TRUE(player->goNextEntry());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_TRUE(startsUp(states, mark, PlayState::Playing)) << ::testing::PrintToString(states);
    EXPECT_EQ(entryIndex(), 1);
    EXPECT_LT(positionMs(), 3000) << "the next entry starts from its beginning";
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[1]);
    ASSERT_TRUE(player->hasPreviousEntry(exists));
    EXPECT_TRUE(exists);

    mark = states.size();
    ASSERT_TRUE(player->goPreviousEntry());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_EQ(entryIndex(), 0);

    mark = states.size();
    ASSERT_TRUE(player->stopPlayback());
    ASSERT_TRUE(waitForState(PlayState::Stopped, mark));
    EXPECT_EQ(std::vector<PlayState>(states.begin() + mark, states.end()),
              std::vector<PlayState>{PlayState::Stopped});
    EXPECT_EQ(entryCount(), 3) << "a stopped clip keeps its entries";
    EXPECT_EQ(sourceUrl(), clips().playlist);
    ASSERT_TRUE(player->canPlay(allowed));
    EXPECT_TRUE(allowed);
    ASSERT_TRUE(player->canStop(allowed));
    EXPECT_FALSE(allowed);
    ASSERT_TRUE(player->canSeek(allowed));
    EXPECT_FALSE(allowed);
}

TEST_F(EngineTest, StopThenStartPlaysTheSameClipAgainFromEntryZero) {
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry() && player->goNextEntry(); }, 2));
    ASSERT_TRUE(player->seekToMs(3000));
    ASSERT_TRUE(
        waitFor([&] { return player->phase() == PlayerPhase::Playing && positionMs() >= 3000; }));

    std::size_t mark = states.size();
    ASSERT_TRUE(player->stopPlayback());
    ASSERT_TRUE(waitForState(PlayState::Stopped, mark));
    mark = states.size();
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_TRUE(startsUp(states, mark, PlayState::Playing)) << ::testing::PrintToString(states);
    EXPECT_EQ(entryIndex(), 0);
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
    EXPECT_EQ(toldAt("ended 0 stopped", ended + 1), record.told.size()) << "one end";
}

// A step whose entry already plays when the engine's events are drained (a loaded machine) is
// told all the same: the entry left ends, the new one starts and loads, and the player plays it.
TEST_F(EngineTest, AStepThatTheEngineFinishedBeforeTheDrainIsStillTold) {
    ASSERT_TRUE(player->open(clips().playlist));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    for (const auto& [step, from, to] : std::vector<std::tuple<std::function<bool()>, int, int>>{
             {[&] { return player->goNextEntry(); }, 0, 1},
             {[&] { return player->goToEntry(2).ok(); }, 1, 2},
             {[&] { return player->goPreviousEntry(); }, 2, 1}}) {
        SCOPED_TRACE(to);
        const std::size_t mark = record.told.size();
        ASSERT_TRUE(step());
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
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    EXPECT_EQ(sourceUrl(), clips().single);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitFor([&] {
        return toldAt("loaded 0", mark) < record.told.size() &&
               player->phase() == PlayerPhase::Playing;
    }));
    EXPECT_LT(toldAt("ended 0 stopped", mark), toldAt("started 0", mark))
        << ::testing::PrintToString(record.told);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_EQ(stringProperty(*player, "path"), clips().single);
}

TEST_F(EngineTest, TogglePlayPauseStartsAStoppedClip) {
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->togglePlayPause());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    ASSERT_TRUE(player->togglePlayPause());
    ASSERT_TRUE(waitForState(PlayState::Paused));
    // A pause outlives the file in the engine; a start after a stop plays all the same.
    ASSERT_TRUE(player->stopPlayback());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    const std::size_t mark = states.size();
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_FALSE(player->paused());
}

TEST_F(EngineTest, ExactSeekLandsOnTheMillisecond) {
    // Seeks made while paused before any audio was played read back exactly; the time since
    // the seek then cannot move the position.
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(player->togglePlayPause()); // paused while it loads
    ASSERT_TRUE(waitForSettled(PlayerPhase::Paused));
    for (const std::int32_t target : {3456, 1234, 5001, 17}) {
        SCOPED_TRACE(target);
        const std::size_t mark = landings();
        ASSERT_TRUE(player->seek(target));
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
        std::int64_t positionMs = 0;
    } atRestart(*player);
    player->addListener(atRestart);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    atRestart.positionMs = -1;
    ASSERT_TRUE(player->seek(2500));
    ASSERT_TRUE(waitFor([&] { return atRestart.positionMs >= 0; }));
    player->removeListener(atRestart);
    EXPECT_GE(atRestart.positionMs, 2497);
    EXPECT_LT(atRestart.positionMs, 2700); // what real-time playback can add on a loaded machine
}

// What a resume does: on the first buffering or playing state it steps forward twice, and on
// the playing state of entry index 2 it seeks. Stale events of the entries it left must not
// look like that entry playing.
TEST_F(EngineTest, StepsAndASeekMadeFromStateChangesLandOnTheEntryAndPosition) {
    bool stepped = false;
    bool seekFailed = false;
    struct Landing final : PlayerListener {
        explicit Landing(MpvPlayer& player) : player(player) {}
        void seekFinished() override {
            if (armed && positionMs < 0) positionMs = player.snapshot().positionMs;
        }
        MpvPlayer& player;
        bool armed = false;
        std::int64_t positionMs = -1;
    } landing(*player);
    player->addListener(landing);
    enum { waiting, pending, applied } restore = waiting;
    player->onPlayStateChange = [&](PlayState state) {
        states.push_back(state);
        if (restore == waiting && (state == PlayState::Buffering || state == PlayState::Playing)) {
            restore = pending;
            stepped = player->goNextEntry() && player->goNextEntry();
        } else if (restore == pending && state == PlayState::Playing) {
            std::int16_t index = -1;
            if (player->currentEntryIndex(index) && index == 2) {
                restore = applied;
                seekFailed = !player->seekToMs(2500);
                landing.armed = true;
            }
        }
    };
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitFor([&] { return landing.positionMs >= 0; }));
    player->removeListener(landing);
    const std::int64_t landed = landing.positionMs;
    EXPECT_TRUE(stepped);
    EXPECT_FALSE(seekFailed);
    EXPECT_EQ(entryIndex(), 2);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[2]);
    EXPECT_GE(landed, 2495);
    EXPECT_LT(landed, 2700); // what real-time playback can add on a loaded machine
}

TEST_F(EngineTest, SeekBeforeTheFileIsLoadedFails) {
    EXPECT_FALSE(player->seekToMs(1000)) << "nothing open";
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    EXPECT_FALSE(player->seekToMs(1000)) << "open but not started";
    ASSERT_TRUE(player->startPlayback());
    EXPECT_FALSE(player->seekToMs(1000)) << "started, the file not yet loaded";
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_TRUE(player->seekToMs(1000));
}

// The engine would take a seek for the entry it is leaving and then drop it with that entry.
TEST_F(EngineTest, RightAfterAnEntryStepNothingSeeksUntilTheNewEntryIsLoaded) {
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    const std::size_t mark = states.size();
    ASSERT_TRUE(player->goNextEntry());
    EXPECT_FALSE(player->seekToMs(3000));
    bool allowed = true;
    ASSERT_TRUE(player->canSeek(allowed));
    EXPECT_FALSE(allowed);
    std::int32_t position = -7;
    EXPECT_FALSE(player->currentPositionMs(position));
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_EQ(entryIndex(), 1);
    EXPECT_TRUE(player->seekToMs(3000));
}

TEST_F(EngineTest, EntryStepsBeyondTheEndsFail) {
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    EXPECT_FALSE(player->goNextEntry()) << "not started";
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_FALSE(player->goPreviousEntry());
    ASSERT_TRUE(stepToEntry(
        [&] { return player->goNextEntry() && player->goNextEntry() && !player->goNextEntry(); },
        2));
    bool exists = true;
    ASSERT_TRUE(player->hasNextEntry(exists));
    EXPECT_FALSE(exists);
}

TEST_F(EngineTest, ASingleClipIsOneEntryAndEndsStopped) {
    player.reset();
    states.clear();
    makePlayer("ao=null,vo=null,ao-null-untimed=yes");
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->startPlayback());
    // Played untimed, it may be over before a drain finds it playing. It ends by itself, with
    // no engine error (a missing sound device would end it at once, with errors).
    ASSERT_TRUE(waitFor([&] { return toldAt("ended 0 end of file") < record.told.size(); }));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    EXPECT_EQ(record.started, std::vector<int>{0}) << ::testing::PrintToString(record.told);
    EXPECT_LT(toldAt("loaded 0"), toldAt("ended 0 end of file"));
    EXPECT_EQ(entryCount(), 1);
    EXPECT_TRUE(states.empty() || states.back() == PlayState::Stopped);
    EXPECT_EQ(sourceUrl(), clips().single) << "a finished clip stays open";
    bool allowed = false;
    ASSERT_TRUE(player->canPlay(allowed));
    EXPECT_TRUE(allowed);
    const std::size_t mark = record.told.size();
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitFor([&] { return toldAt("loaded 0", mark) < record.told.size(); }));
}

TEST_F(EngineTest, APlaylistPlaysThroughItsEntriesWithoutStoppingBetweenThem) {
    player.reset();
    states.clear();
    makePlayer("ao=null,vo=null,ao-null-untimed=yes");
    std::vector<std::int16_t> indexes;
    player->onPlayStateChange = [&](PlayState state) {
        states.push_back(state);
        std::int16_t index = -1;
        if (state == PlayState::Playing && player->currentEntryIndex(index))
            indexes.push_back(index);
    };
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped, 60000));
    EXPECT_EQ(std::count(states.begin(), states.end(), PlayState::Stopped), 1)
        << ::testing::PrintToString(states);
    EXPECT_EQ(indexes, (std::vector<std::int16_t>{0, 1, 2}));
}

TEST_F(EngineTest, UnopenableSourcesEndStoppedAndTheEngineCarriesOn) {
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
    ASSERT_TRUE(player->openSourceUrl(emptyList));
    EXPECT_FALSE(player->startPlayback());
    EXPECT_TRUE(states.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        ASSERT_TRUE(player->openSourceUrl(c.source));
        const std::size_t mark = record.told.size();
        ASSERT_TRUE(player->play());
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
            if (!record.told[i].starts_with("ended")) continue;
            EXPECT_NE(record.told[i].find(" error: "), std::string::npos) << record.told[i];
        }
    }
    errors.clear();
    expectErrors = false;
    const std::size_t mark = states.size();
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
}

TEST_F(EngineTest, AStreamThatNothingAnswersEndsStopped) {
    expectErrors = true;
    const std::string url = "http://127.0.0.1:9/stream.ogg"; // the discard port: refused
    ASSERT_TRUE(player->openSourceUrl(url));
    EXPECT_EQ(sourceUrl(), url);
    EXPECT_EQ(entryCount(), 1);
    ASSERT_TRUE(player->play());
    // The entry ends with the engine's error, and the player is stopped; the phase shows the
    // contact only when the engine's refusal came in a later drain than the start.
    ASSERT_TRUE(waitFor([&] {
        return toldAt("started 0") < record.told.size() &&
               std::any_of(record.told.begin(), record.told.end(),
                           [](const std::string& e) { return e.starts_with("ended 0 error: "); });
    }));
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    EXPECT_LT(toldAt("started 0"), toldAt("Stopped")) << ::testing::PrintToString(record.told);
    EXPECT_TRUE(states.empty() ||
                states == (std::vector<PlayState>{PlayState::Contacting, PlayState::Stopped}))
        << ::testing::PrintToString(states);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(sourceUrl(), url) << "the source stays what was opened";
}

TEST_F(EngineTest, PlaylistLinesResolveAgainstThePlaylistsFolder) {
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
    ASSERT_TRUE(player->openSourceUrl(list));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_EQ(entryCount(), 3) << "the av:// line is refused";
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[1]);
    ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry(); }, 1));
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
    ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry(); }, 2));
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[2]);
    EXPECT_NE(
        std::find(warnings.begin(), warnings.end(), "playlist entry refused: av://lavfi:sine"),
        warnings.end());
}

TEST_F(EngineTest, ASourceIsReportedAsItWasOpened) {
    // The clip's identity hands the engine a normalised source; the engine keeps it as it is.
    for (const std::string& given : {clips().playlist, "file://" + clips().playlist,
                                     std::string("http://127.0.0.1:9/stream.ogg")}) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(player->openSourceUrl(given));
        EXPECT_EQ(sourceUrl(), given);
    }
    std::string url = "unchanged";
    EXPECT_FALSE(player->openSourceUrl("")) << "nothing to open";
    ASSERT_TRUE(player->currentSourceUrl(url));
    EXPECT_EQ(url, "http://127.0.0.1:9/stream.ogg");
}

TEST_F(EngineTest, AFileUrlSourcePlaysItsPlaylist) {
    ASSERT_TRUE(player->openSourceUrl("file://" + clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_EQ(entryCount(), 3);
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[0]);
}

TEST_F(EngineTest, NothingOpenMeansNothingToPlay) {
    EXPECT_FALSE(player->startPlayback());
    std::string url;
    EXPECT_FALSE(player->currentSourceUrl(url));
    bool allowed = true;
    ASSERT_TRUE(player->canPlay(allowed));
    EXPECT_FALSE(allowed);
    std::int32_t position = 77;
    EXPECT_FALSE(player->currentPositionMs(position));
    EXPECT_EQ(position, 77) << "a failed read keeps the caller's value";
    auto state = static_cast<PlayState>(-1);
    ASSERT_TRUE(player->currentPlayState(state));
    EXPECT_EQ(state, PlayState::Stopped);
}

TEST_F(EngineTest, AVideoClipPlaysThroughWithNoVideoWindow) {
    for (const std::string& clip : {clips().video, clips().videoWithAudio}) {
        SCOPED_TRACE(clip);
        double last = 0;
        const auto connection = QObject::connect(player.get(), &MpvPlayer::positionChanged,
                                                 [&](double s) { last = std::max(last, s); });
        const std::size_t mark = states.size();
        ASSERT_TRUE(player->openSourceUrl(clip));
        ASSERT_TRUE(player->startPlayback());
        ASSERT_TRUE(waitForState(PlayState::Playing, mark));
        ASSERT_TRUE(waitFor([&] { return states.back() == PlayState::Stopped; }));
        QObject::disconnect(connection);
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
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_NEAR(duration, clips().toneSeconds, 0.1);
    const std::size_t mark = landings();
    ASSERT_TRUE(player->seekSeconds(4.25));
    ASSERT_TRUE(waitFor([&] { return landings() > mark; }));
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
    for (const Case c : {Case{1.5, 1.5}, Case{10, 3}, Case{0.1, 0.5}, Case{-1, 0.5}, Case{3, 3},
                         Case{0.5, 0.5}, Case{1.25, 1.25}}) {
        SCOPED_TRACE(c.asked);
        ASSERT_TRUE(player->setSpeed(c.asked));
        EXPECT_EQ(player->speed(), c.set);
        EXPECT_EQ(stringProperty(*player, "speed"),
                  QByteArray::number(c.set, 'f', 6).toStdString());
    }
    EXPECT_FALSE(player->setSpeed(std::nan("")));
    EXPECT_FALSE(player->setSpeed(INFINITY));
    EXPECT_EQ(player->speed(), 1.25);
    ASSERT_TRUE(waitFor([&] { return !reported.empty() && reported.back() == 1.25; }));

    for (const std::string& clip : {clips().single, clips().tones[0]}) {
        ASSERT_TRUE(player->openSourceUrl(clip));
        ASSERT_TRUE(player->startPlayback());
        ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
        EXPECT_EQ(stringProperty(*player, "speed"), "1.250000");
    }
    ASSERT_TRUE(player->setSpeed(1));
}

TEST_F(EngineTest, ASeekUnderWayReadsAsItsTargetUntilTheEngineLands) {
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    const std::size_t mark = states.size();
    ASSERT_TRUE(player->seekToMs(4000));
    EXPECT_EQ(positionMs(), 4000); // before any event of the engine
    ASSERT_TRUE(player->seekToMs(1500));
    EXPECT_EQ(positionMs(), 1500);
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_GE(positionMs(), 1495);
    EXPECT_LT(positionMs(), 3000);
    // Then it is the engine's again, and moves on.
    const std::int32_t landed = positionMs();
    ASSERT_TRUE(waitFor([&] { return positionMs() > landed + 200; }));
}

TEST_F(EngineTest, AnotherViewCanObserveEnginePropertiesUntilItStops) {
    std::vector<std::string> paths;
    const quint64 id = player->observeProperty("path", [&](const std::optional<std::string>& path) {
        if (path) paths.push_back(*path);
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitFor([&] { return !paths.empty() && paths.back() == clips().tones[0]; }));
    player->unobserveProperty(id);
    const std::size_t seen = paths.size();
    ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry(); }, 1));
    EXPECT_EQ(paths.size(), seen) << "no call after unobserving";
}

// The position read precisely, in ms; -1 when the engine has none.
double precisePositionMs(MpvPlayer& player) {
    const std::string text = stringProperty(player, "time-pos");
    return text.empty() ? -1.0 : std::stod(text) * 1000.0;
}

class StartAtTest : public EngineTest {
protected:
    // Opens `source` and starts it at the place; true once it plays there.
    bool startAt(const std::string& source, std::int16_t entry, std::int32_t positionMs) {
        record.started.clear();
        mark = states.size();
        return player->openSourceUrl(source) && player->startPlaybackAt(entry, positionMs) &&
               waitForState(PlayState::Playing, mark);
    }
    std::vector<int>& started = record.started;
    std::size_t mark = 0;
};

TEST_F(StartAtTest, APlaylistStartsAtTheEntryAndPositionWithoutOpeningTheEntriesBefore) {
    const struct {
        std::int16_t entry;
        std::int32_t positionMs;
    } cases[] = {{2, 2500}, {1, 0}, {0, 1234}, {1, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "entry " << c.entry << " at " << c.positionMs);
        double atPlaying = -1;
        player->onPlayStateChange = [&](PlayState state) {
            states.push_back(state);
            if (state == PlayState::Playing && atPlaying < 0)
                atPlaying = precisePositionMs(*player);
        };
        ASSERT_TRUE(startAt(clips().playlist, c.entry, c.positionMs));
        EXPECT_TRUE(startsUp(states, mark, PlayState::Playing)) << ::testing::PrintToString(states);
        EXPECT_EQ(started, std::vector<int>{c.entry}) << "only the entry asked for was opened";
        EXPECT_EQ(entryIndex(), c.entry);
        EXPECT_EQ(entryCount(), 3);
        EXPECT_EQ(sourceUrl(), clips().playlist);
        EXPECT_EQ(stringProperty(*player, "path"), clips().tones[c.entry]);
        EXPECT_GE(atPlaying, c.positionMs - 1.0);
        EXPECT_LT(atPlaying, c.positionMs + 200.0); // what real-time playback can add
        EXPECT_EQ(stringProperty(*player, "start"), "none") << "no later entry starts there";
        const std::size_t stopMark = states.size();
        ASSERT_TRUE(player->stopPlayback());
        ASSERT_TRUE(waitForState(PlayState::Stopped, stopMark));
    }
}

TEST_F(StartAtTest, NestedPlaylistsAndFoldersAreNumberedAsTheyPlay) {
    // outer = tone1, inner.m3u (tone2, single), Part C/ (c1 = tone3, c2 = tone1), video.
    const std::string folder = clips().folder + "/nested";
    ASSERT_FALSE(ClipMaker::writeFile("nested/inner.m3u", "../tone2.ogg\n../single.ogg\n").empty());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/Part C")));
    QFile::remove(QString::fromStdString(folder + "/Part C/c1.ogg"));
    QFile::remove(QString::fromStdString(folder + "/Part C/c2.ogg"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().tones[2]),
                            QString::fromStdString(folder + "/Part C/c1.ogg")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clips().tones[0]),
                            QString::fromStdString(folder + "/Part C/c2.ogg")));
    const std::string outer = ClipMaker::writeFile(
        "nested/outer.m3u", "../tone1.ogg\ninner.m3u\nPart C\n../video_av.mkv\n");
    ASSERT_FALSE(outer.empty());
    const std::string expected[] = {
        clips().tones[0],          clips().tones[1],          clips().single,
        folder + "/Part C/c1.ogg", folder + "/Part C/c2.ogg", clips().videoWithAudio};
    for (std::int16_t entry : {5, 1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << "entry " << entry);
        ASSERT_TRUE(startAt(outer, entry, 500));
        EXPECT_EQ(entryCount(), 6);
        EXPECT_EQ(entryIndex(), entry);
        EXPECT_EQ(stringProperty(*player, "path"), expected[entry]);
        EXPECT_EQ(player->entries().at(entry).toStdString(), expected[entry]);
        const std::size_t stopMark = states.size();
        ASSERT_TRUE(player->stopPlayback());
        ASSERT_TRUE(waitForState(PlayState::Stopped, stopMark));
    }
    // Played on from the start, the engine goes through the same six files.
    const std::size_t playMark = states.size();
    ASSERT_TRUE(player->openSourceUrl(outer));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing, playMark));
    EXPECT_EQ(stringProperty(*player, "path"), expected[0]);
    for (std::int16_t entry = 1; entry < 6; ++entry) {
        ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry(); }, entry));
        EXPECT_EQ(stringProperty(*player, "path"), expected[entry]);
    }
}

TEST_F(StartAtTest, AnHlsRecordingPlaysWholeAsOneEntry) {
    const QString index = QString::fromStdString(clips().folder + "/hls/index.m3u8");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(index).absolutePath()));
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
    std::int32_t durationMs = 0;
    ASSERT_TRUE(player->entryDurationMs(durationMs));
    EXPECT_GT(durationMs, 8000);
}

TEST_F(StartAtTest, AnEightBitNameInAPlaylistReachesTheEngineAsItsBytes) {
    const std::string name = clips().folder + "/eight-bit/Caf\xE9.ogg";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(clips().folder + "/eight-bit")));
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
    const std::string fifo = folder.file("pipe.m3u");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.m3u");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    expectErrors = true; // the engine says what it made of them
    for (const std::string& source : {fifo, zero}) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(player->openSourceUrl(source));
        EXPECT_EQ(entryCount(), 1) << "handed over as it is";
        ASSERT_TRUE(player->startPlayback());
        waitFor([] { return false; }, 1500);
        player->stopPlayback();
        ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    }
    player.reset();
}

// Right after its start the engine may still be loading (here: its own scripts, which hold it
// up for a while); a start at a place made at once must not play the first entry instead.
TEST_F(StartAtTest, AStartAtAPlaceRightAfterTheEngineStartedOpensOnlyThatEntry) {
    for (int i = 0; i < 3; ++i) {
        player.reset();
        makePlayer("ao=null,vo=null,load-osd-console=yes,load-stats-overlay=yes,"
                   "load-auto-profiles=yes");
        ASSERT_TRUE(startAt(clips().playlist, 2, 2500));
        EXPECT_EQ(started, std::vector<int>{2});
        EXPECT_GE(positionMs(), 2499);
    }
}

// Paused before any audio plays, the place it started at can be read back exactly.
TEST_F(StartAtTest, TheStartLandsOnTheMillisecond) {
    for (const auto& [entry, positionMs] :
         std::vector<std::pair<std::int16_t, std::int32_t>>{{2, 2500}, {1, 3456}, {0, 17}}) {
        SCOPED_TRACE(positionMs);
        // A fresh engine for each case: the null audio output keeps the pause of the file
        // before, and a start paused after it reads a position off by that output's buffer.
        player.reset();
        makePlayer(kTestEngineOptions);
        states.clear();
        ASSERT_TRUE(player->openSourceUrl(clips().playlist));
        ASSERT_TRUE(player->startPlaybackAt(entry, positionMs));
        ASSERT_TRUE(player->togglePlayPause()); // paused while it loads
        ASSERT_TRUE(waitForSettled(PlayerPhase::Paused));
        EXPECT_EQ(entryIndex(), entry);
        EXPECT_NEAR(precisePositionMs(*player), positionMs, 1.0);
        ASSERT_TRUE(player->stopPlayback());
        ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    }
}

TEST_F(StartAtTest, TheEntryItStartedAtStartsFromItsBeginningWhenPlayedAgain) {
    ASSERT_TRUE(startAt(clips().playlist, 1, 4000));
    ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry(); }, 2));
    EXPECT_LT(positionMs(), 1000) << "the next entry starts from its beginning";
    ASSERT_TRUE(stepToEntry([&] { return player->goToEntry(1).ok(); }, 1));
    EXPECT_LT(positionMs(), 1000) << "going to it again";
    ASSERT_TRUE(stepToEntry([&] { return player->goNextEntry(); }, 2));
    ASSERT_TRUE(stepToEntry([&] { return player->goPreviousEntry(); }, 1));
    EXPECT_LT(positionMs(), 1000) << "stepping back to it";
    EXPECT_EQ(started, (std::vector<int>{1, 2, 1, 2, 1}));
}

TEST_F(StartAtTest, APlaceTheClipDoesNotHaveStartsNothing) {
    const struct {
        const char* what;
        std::string source;
        std::int16_t entry;
        std::int32_t positionMs;
    } cases[] = {
        {"an entry beyond the playlist", clips().playlist, 3, 1000},
        {"far beyond", clips().playlist, 32767, 1000},
        {"a negative entry", clips().playlist, -1, 1000},
        {"a negative position", clips().playlist, 0, -5},
        {"a second entry of a single file", clips().single, 1, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(player->openSourceUrl(c.source));
        EXPECT_FALSE(player->startPlaybackAt(c.entry, c.positionMs));
        EXPECT_FALSE(waitFor([&] { return !states.empty(); }, 300)) << "nothing started";
        EXPECT_EQ(stringProperty(*player, "start"), "none") << "the start is not left set";
    }
    // The playlist is read again at the start: it lost the entry since it was opened.
    const std::string list =
        ClipMaker::writeFile("lists/editable.m3u", "../tone1.ogg\n../tone2.ogg\n");
    ASSERT_TRUE(player->openSourceUrl(list));
    ClipMaker::writeFile("lists/editable.m3u", "../tone1.ogg\n");
    EXPECT_FALSE(player->startPlaybackAt(1, 1000));
    EXPECT_FALSE(waitFor([&] { return !states.empty(); }, 300));

    // Playing already: only a stopped clip starts at a place.
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    EXPECT_FALSE(player->startPlaybackAt(2, 1000));
    EXPECT_EQ(entryIndex(), 0);
    ASSERT_TRUE(player->stopPlayback());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));

    // Nothing of the refused starts stays behind: a plain start plays entry 0 from 0.
    started.clear();
    mark = states.size();
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_EQ(started, std::vector<int>{0});
    EXPECT_LT(positionMs(), 1000);

    player.reset();
    states.clear();
    makePlayer(kTestEngineOptions);
    EXPECT_FALSE(player->startPlaybackAt(0, 1000)) << "nothing open";
}

TEST_F(StartAtTest, AFolderPlaysItsMediaFilesInNaturalOrderAsOneClip) {
    TempFolder home;
    const std::string book = home.file("Book.1");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(book + "/Extras")));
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

    for (const std::string& given : {book, book + "/", "file://" + book}) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(startAt(given, 2, 1500));
        EXPECT_EQ(sourceUrl(), given);
        EXPECT_EQ(entryCount(), 3);
        EXPECT_EQ(entryIndex(), 2);
        EXPECT_EQ(stringProperty(*player, "path"), book + "/Chapter 10.ogg");
        const std::size_t stopMark = states.size();
        ASSERT_TRUE(player->stopPlayback());
        ASSERT_TRUE(waitForState(PlayState::Stopped, stopMark));
    }
    mark = states.size();
    ASSERT_TRUE(player->openSourceUrl(book));
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing, mark));
    EXPECT_EQ(stringProperty(*player, "path"), book + "/chapter 1.ogg");
}

TEST_F(StartAtTest, ASingleFileStartsAtThePosition) {
    ASSERT_TRUE(startAt(clips().single, 0, 3000));
    EXPECT_TRUE(startsUp(states, mark, PlayState::Playing)) << ::testing::PrintToString(states);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_GE(positionMs(), 2999);
    EXPECT_EQ(sourceUrl(), clips().single);
}

// The engine skips an entry it cannot open and goes on with the next one, from its beginning,
// also when our events are drained only after the engine could have got there.
TEST_F(StartAtTest, AMissingEntryIsSkippedAndTheNextStartsAtItsBeginning) {
    expectErrors = true;
    const std::string list =
        ClipMaker::writeFile("lists/gap.m3u", clips().tones[0] + "\n" + clips().folder +
                                                  "/gone.ogg\n" + clips().tones[2] + "\n");
    for (const int drainDelayMs : {0, 500}) {
        SCOPED_TRACE(::testing::Message() << "events drained after " << drainDelayMs << " ms");
        started.clear();
        mark = states.size();
        ASSERT_TRUE(player->openSourceUrl(list));
        ASSERT_TRUE(player->startPlaybackAt(1, 2500));
        QThread::msleep(drainDelayMs); // as on a loaded machine
        ASSERT_TRUE(waitForState(PlayState::Playing, mark));
        ASSERT_TRUE(waitFor([&] { return entryIndex() == 2; }));
        EXPECT_LT(positionMs(), 1000);
        EXPECT_EQ(started, (std::vector<int>{1, 2}));
        EXPECT_EQ(stringProperty(*player, "start"), "none");
        const std::size_t stopMark = states.size();
        ASSERT_TRUE(player->stopPlayback());
        ASSERT_TRUE(waitForState(PlayState::Stopped, stopMark));
    }
    EXPECT_FALSE(errors.empty()) << "the engine said why";
}

TEST_F(StartAtTest, GoingToAnEntryMovesThereAndAnEntryBeyondTheClipFails) {
    ASSERT_TRUE(player->openSourceUrl(clips().playlist));
    EXPECT_FALSE(player->goToEntry(1)) << "not started";
    ASSERT_TRUE(player->startPlayback());
    ASSERT_TRUE(waitForState(PlayState::Playing));
    ASSERT_TRUE(stepToEntry([&] { return player->goToEntry(2).ok(); }, 2));
    EXPECT_EQ(stringProperty(*player, "path"), clips().tones[2]);
    ASSERT_TRUE(stepToEntry([&] { return player->goToEntry(0).ok(); }, 0));
    const std::size_t before = states.size();
    EXPECT_FALSE(player->goToEntry(3));
    EXPECT_FALSE(player->goToEntry(-1));
    EXPECT_FALSE(waitFor([&] { return states.size() > before; }, 300)) << "playback goes on";
    EXPECT_EQ(player->phase(), PlayerPhase::Playing);
    EXPECT_EQ(entryIndex(), 0);
    EXPECT_EQ(started, (std::vector<int>{0, 2, 0}));
}

TEST_F(EngineTest, ASpeedIsReportedAndPlaysFasterWithItsPitchKept) {
    std::vector<double> reported;
    QObject::connect(player.get(), &MpvPlayer::speedChanged,
                     [&](double factor) { reported.push_back(factor); });
    ASSERT_TRUE(player->openSourceUrl(clips().single));
    ASSERT_TRUE(player->startPlayback());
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
    const std::int32_t before = positionMs();
    clock.start();
    waitFor([] { return false; }, 1000);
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
        ASSERT_TRUE(player->openSourceUrl(source));
        record.told.clear();
        ASSERT_TRUE(player->play());
        QThread::msleep(500); // every event of the failed start waits for one drain
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(record.told.begin(), record.told.end(),
                               [](const std::string& e) { return e.starts_with("ended"); });
        }));
        waitFor([] { return false; }, 200); // nothing more follows
        // The entry's events in their order, and the phases they pass the player through.
        std::vector<std::string> events;
        std::vector<std::string> phases;
        for (const std::string& e : record.told)
            (e == "Contacting" || e == "Stopped" ? phases : events).push_back(e);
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
    ASSERT_TRUE(player->openSourceUrl(empty));
    EXPECT_TRUE(refused.empty()) << "opening alone refuses nothing";
    EXPECT_FALSE(player->startPlayback());
    EXPECT_EQ(refused, std::vector<QString>{"the playlist has no entries"});
    EXPECT_FALSE(player->startPlaybackAt(0, 0)); // the restore's try refuses without a reason
    EXPECT_EQ(refused.size(), 1u);
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(states.empty()) << "nothing started";
}

TEST(EngineOptions, TheEnvironmentsOptionsComeAfterTheDefaults) {
    qputenv("TUNDREX_MPV_OPTIONS", "ao=pulse,null,vo=null,volume=37,keep-open=yes");
    MpvPlayer player(testPlaylistReader());
    qunsetenv("TUNDREX_MPV_OPTIONS");
    ASSERT_TRUE(player.isValid());
    EXPECT_EQ(stringProperty(player, "ao"), "pulse,null");
    EXPECT_EQ(stringProperty(player, "vo"), "null");
    EXPECT_EQ(stringProperty(player, "volume"), "37.000000");
    EXPECT_EQ(stringProperty(player, "keep-open"), "yes");
    EXPECT_EQ(stringProperty(player, "idle"), "yes");
}

TEST(EngineOptions, TheDefaultsEndInTheNullOutputs) {
    qunsetenv("TUNDREX_MPV_OPTIONS");
    MpvPlayer player(testPlaylistReader());
    ASSERT_TRUE(player.isValid());
    const std::string ao = stringProperty(player, "ao");
    EXPECT_EQ(ao.substr(ao.size() - 4), "null") << ao;
    EXPECT_EQ(stringProperty(player, "vo"), "null");
    EXPECT_EQ(stringProperty(player, "keep-open"), "no");
    EXPECT_EQ(stringProperty(player, "config"), "no");
}

} // namespace
} // namespace tundrex::testing
