// A forget made elsewhere (the companion command, another copy's Forget This Place) while this
// copy plays the clip: this copy's next checkpoint or save records nothing, so that the clip is
// not brought back, and its next run is recorded again. A cleaning's removal is no forget.
#include "platform/PosixFiles.h"
#include "store/Cleaning.h"
#include "store/ClipDetails.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/Commands.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerRig.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace tundrex::testing {
namespace {

const QString kCommand = QStringLiteral(TUNDREX_BINARY_DIR "/positions/tundrex-positions");

// A data folder with clips on the disk, and the store of the copy that plays them.
struct Copies {
    Copies() {
        std::filesystem::create_directories(temp.file("clips"));
        std::filesystem::create_directories(data());
        for (const char* name : {"talk", "other", "gone"})
            std::ofstream(clip(name) + ".ogg") << "x";
        store = opened();
    }
    std::string data() const { return temp.file("data"); }
    std::string clip(const std::string& name) const { return temp.file("clips/" + name); }

    // Another copy, or the next start.
    std::unique_ptr<PositionStore> opened() {
        auto copy = std::make_unique<PositionStore>(files, messages);
        copy->openFolder(data());
        copy->load();
        copy->sort();
        return copy;
    }
    std::optional<StoredPlace> nextStartFinds(const std::string& name) {
        return opened()->find(clip(name));
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(data()));
        return env;
    }

    TempFolder temp;
    PosixFiles files;
    MessageRecorder messages;
    std::unique_ptr<PositionStore> store;
};

TEST(ForgetElsewhere, TheCompanionCommandsForgetIsNotUndoneByACopyCheckpointingMeanwhile) {
    Copies f;
    auto& store = f.store;
    auto clip = [&](const char* name) { return f.clip(name); };
    store->find(clip("talk")); // the clip's run begins
    store->find(clip("other"));
    store->checkpoint(clip("talk"), {1, 1.0});
    store->checkpoint(clip("other"), {1, 1.0});

    // The command runs in a process of its own while this copy checkpoints both clips.
    QProcess forget;
    forget.setProcessEnvironment(f.environment());
    forget.start(kCommand, {"forget", QString::fromStdString(clip("talk") + ".ogg")});
    ASSERT_TRUE(forget.waitForStarted()) << forget.errorString().toStdString();
    double seconds = 2;
    while (!forget.waitForFinished(1)) {
        store->checkpoint(clip("talk"), {1, seconds});
        store->checkpoint(clip("other"), {2, seconds});
        seconds += 1;
    }
    ASSERT_EQ(forget.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
    // Its first checkpoint after the forget finds it.
    store->checkpoint(clip("talk"), {1, seconds});
    store->checkpoint(clip("other"), {2, seconds});
    EXPECT_TRUE(store->forgottenElsewhere(clip("talk")));
    EXPECT_FALSE(store->forgottenElsewhere(clip("other")));
    store->save(); // and its exit
    EXPECT_EQ(f.nextStartFinds("talk"), std::nullopt);
    EXPECT_EQ(f.nextStartFinds("other"), (StoredPlace{2, seconds}));
    EXPECT_EQ(store->find(clip("talk")), std::nullopt) << "the copy's own table kept it";

    // The clip's next run is recorded again.
    store->checkpoint(clip("talk"), {1, 7.0});
    EXPECT_FALSE(store->forgottenElsewhere(clip("talk")));
    EXPECT_EQ(f.nextStartFinds("talk"), (StoredPlace{1, 7.0}));
    EXPECT_TRUE(f.messages.shown.empty());
}

TEST(ForgetElsewhere, OnlyAForgetMadeSinceTheClipsRunBeganEndsItsRecording) {
    enum class Step {
        ForgetBeforeTheRun,
        ForgetDuringTheRun,
        ForgetLeftInTheJournal,
        ForgetOnlyInTheJournal,
        ForgetOfAnotherClip,
        Cleaning
    };
    struct Case {
        const char* name;
        Step step;
        bool recorded; // the copy's next checkpoint of the clip is recorded
    } cases[] = {
        {"another copy forgets the clip during the run", Step::ForgetDuringTheRun, false},
        {"another copy's forget stays in the journal, which it could not empty",
         Step::ForgetLeftInTheJournal, false},
        {"another copy was killed in its forget once the journal held it",
         Step::ForgetOnlyInTheJournal, false},
        {"another copy forgot it before the run began", Step::ForgetBeforeTheRun, true},
        {"another copy forgets another clip", Step::ForgetOfAnotherClip, true},
        {"a cleaning removes the record of a clip gone from the disk", Step::Cleaning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copies f;
        PositionStore& store = *f.store;
        const std::string played = f.clip(c.step == Step::Cleaning ? "gone" : "talk");
        store.record(played, {1, 1.0});
        store.record(f.clip("other"), {1, 1.0});
        if (c.step != Step::ForgetBeforeTheRun) {
            store.find(played); // the run begins
            store.checkpoint(played, {2, 20.0});
        }

        std::unique_ptr<PositionStore> other = f.opened();
        FaultyFiles faulty;
        MessageRecorder otherMessages;
        switch (c.step) {
        case Step::ForgetBeforeTheRun:
        case Step::ForgetDuringTheRun:
            other->forget(played);
            break;
        case Step::ForgetLeftInTheJournal: {
            faulty.failOnEvery(FaultyFiles::Op::Truncate);
            PositionStore failing(faulty, otherMessages);
            failing.openFolder(f.data());
            failing.load();
            failing.sort();
            failing.forget(played);
            ASSERT_GT(std::filesystem::file_size(f.data() + "/Mirabont/Tundrex.journal"), 0u);
            break;
        }
        case Step::ForgetOnlyInTheJournal: {
            JournalRecord forget;
            forget.kind = JournalRecord::Kind::Forget;
            forget.key = indexKeyOf(played);
            forget.details = {{kForgottenDetail, "elsewhere"}};
            bool full = false;
            ASSERT_EQ(other->sync().append(forget, full), StoreSync::Result::Done);
            break;
        }
        case Step::ForgetOfAnotherClip:
            other->forget(f.clip("other"));
            break;
        case Step::Cleaning: {
            std::filesystem::remove(played + ".ogg");
            Cleaning cleaning(*other, f.files, f.messages);
            cleaning.cleanOnCommand(true, {});
            ASSERT_EQ(f.nextStartFinds("gone"), std::nullopt) << "the cleaning removed nothing";
            break;
        }
        }
        if (c.step == Step::ForgetBeforeTheRun) store.find(played);

        store.checkpoint(played, {3, 30.0});
        EXPECT_EQ(store.forgottenElsewhere(played), !c.recorded);
        store.save();
        const std::optional<StoredPlace> expected =
            c.recorded ? std::optional<StoredPlace>(StoredPlace{3, 30.0}) : std::nullopt;
        EXPECT_EQ(f.opened()->find(played), expected);
        EXPECT_TRUE(f.messages.shown.empty());
    }
}

// The tracker over the real store: the run forgotten elsewhere ends unrecorded, as the
// forgetting copy's own run does, and the next run is recorded.
TEST(ForgetElsewhere, ThePlayingCopyStopsRecordingTheRunAndRecordsTheNext) {
    Copies f;
    auto clip = [&](const char* name) { return f.clip(name); };
    TrackerRig<PosixFiles> rig;
    std::chrono::steady_clock::time_point now{};
    rig.tracker.setClock([&] { return now; });
    rig.store.openFolder(f.data());
    rig.store.load();
    const std::string source = clip("talk") + ".ogg";
    rig.player.entries = 1;
    rig.player.source = source;
    ASSERT_TRUE(rig.tracker.open(source));
    rig.player.deliver(PlayerPhase::Playing);
    auto playFor = [&](std::int32_t fromMs, std::int32_t toMs) {
        for (std::int32_t ms = fromMs; ms <= toMs; ms += 1000) {
            now += std::chrono::seconds(1);
            rig.tracker.sample(0, ms, 600000);
        }
    };
    playFor(1000, 5000);
    ASSERT_EQ(f.nextStartFinds("talk"), (StoredPlace{1, 5.0})) << "no checkpoint was made";

    // The companion command forgets the clip while it plays on here.
    const CommandRun forgot =
        runCommand(kCommand, {"forget", QString::fromStdString(source)}, f.environment());
    ASSERT_TRUE(forgot.succeeded()) << forgot.describe(kCommand, {"forget"});
    playFor(7000, 30000); // several checkpoints would be due
    rig.player.positionMs = 31000;
    rig.player.deliver(PlayerPhase::Paused);
    rig.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(f.nextStartFinds("talk"), std::nullopt);

    // Played again: this run is recorded.
    rig.tracker.play();
    rig.player.deliver(PlayerPhase::Playing);
    playFor(1000, 3000);
    rig.player.deliver(PlayerPhase::Stopped);
    EXPECT_EQ(f.nextStartFinds("talk"), (StoredPlace{1, 3.0}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
