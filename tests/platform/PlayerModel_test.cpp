// What the windows show of the player, on the real engine: each property follows the engine
// with its change signal, and what a window sets reaches the engine.
#include "platform/mpv/PlayerModel.h"
#include "tests/platform/MpvEngineFixture.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tundrex::testing {
namespace {

// Drives the real engine through open, seek, stop and setSpeed, and checks what a PlayerModel
// built on the same player reports through its getters, its signals and Qt's property system. Each
// test builds its model before it opens a clip, so that the signals of the start are caught, and
// then polls with waitFor, since the engine's changes arrive after the call that asked for them.
// Spies or lambdas record the signals for the checks that follow. The initializer here hands the
// environment to GoogleTest before the tests run, and GoogleTest owns it from then on.
[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST_F(EngineTest, TheModelFollowsTheEntryThatPlays) {
    PlayerModel model(*player);
    QSignalSpy titles(&model, &PlayerModel::entryTitleChanged);
    QSignalSpy phases(&model, &PlayerModel::phaseChanged);
    EXPECT_EQ(model.entryTitle(), QString());
    EXPECT_EQ(model.phase(), PlayerPhase::Stopped);
    // The 1 picks the entry whose title is expected below as tones[1], so a model that reported
    // entry 0 would fail.
    ASSERT_TRUE(player->open(clips().playlist, StartPlace{1, 1000}));
    ASSERT_TRUE(waitFor([&] { return model.phase() == PlayerPhase::Playing; }));
    ASSERT_TRUE(waitFor([&] { return model.position() > 1.0; }));
    EXPECT_EQ(model.entryTitle(), QString::fromStdString(clips().tones[1]));
    // The title may change more than once on the way, so only the last signal is compared; the
    // assertion keeps last() from running on an empty list.
    ASSERT_GE(titles.count(), 1);
    EXPECT_EQ(titles.last().at(0).toString(), QString::fromStdString(clips().tones[1]));
    EXPECT_NEAR(model.duration(), clips().toneSeconds, 0.05);
    ASSERT_GE(phases.count(), 1);
    EXPECT_EQ(phases.last().at(0).value<PlayerPhase>(), PlayerPhase::Playing);
    // Reading by name goes through the meta-object, not the getter. A missing "position" property
    // would give an invalid QVariant, which reads as 0.0 and fails the check below.
    EXPECT_EQ(model.property("phase").value<PlayerPhase>(), PlayerPhase::Playing);
    EXPECT_GT(model.property("position").toDouble(), 1.0);
}

TEST_F(EngineTest, TheModelPassesOnTheEnginesEventsInTheirOrder) {
    PlayerModel model(*player);
    std::vector<std::string> events;
    QObject::connect(&model, &PlayerModel::entryStarted,
                     [&](int entry) { events.push_back("started " + std::to_string(entry)); });
    QObject::connect(&model, &PlayerModel::entryEnded,
                     [&](int entry, EndReason reason, const QString& error) {
                         // The error text is appended with no separator, so "ended 1 stopped"
                         // matches only when entry 1 was stopped and the error is empty.
                         events.push_back("ended " + std::to_string(entry) +
                                          (reason == EndReason::Stopped ? " stopped" : " other") +
                                          error.toStdString());
                     });
    QObject::connect(&model, &PlayerModel::phaseChanged,
                     [&](PlayerPhase phase) { events.push_back(phaseLook(phase).word); });
    QObject::connect(&model, &PlayerModel::seekFinished, [&] { events.push_back("landed"); });
    EXPECT_EQ(model.phase(), PlayerPhase::Stopped);
    ASSERT_TRUE(player->open(clips().playlist, StartPlace{1, 0}));
    ASSERT_TRUE(waitFor([&] { return model.phase() == PlayerPhase::Playing; }));
    // Counts over the whole list on each call, so the landing of the entry's start stays included
    // and the seek below has to bring the count to 2.
    const auto landings = [&] { return std::count(events.begin(), events.end(), "landed"); };
    EXPECT_EQ(landings(), 1) << "the entry's start";
    ASSERT_TRUE(player->seek(2000));
    ASSERT_TRUE(waitFor([&] { return landings() == 2; }));
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitFor([&] { return model.phase() == PlayerPhase::Stopped; }));
    // front() and back() need at least one event.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "started 1");
    EXPECT_EQ(events.back(), "Stopped");
    EXPECT_NE(std::find(events.begin(), events.end(), "Playing"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ended 1 stopped"), events.end());
    // The entry ends before the player is stopped.
    EXPECT_LT(std::find(events.begin(), events.end(), "ended 1 stopped"), events.end() - 1);
}

TEST_F(EngineTest, WhatAWindowSetsReachesTheEngine) {
    PlayerModel model(*player);
    QSignalSpy volumes(&model, &PlayerModel::volumeChanged);
    QSignalSpy mutes(&model, &PlayerModel::mutedChanged);
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitFor([&] { return model.phase() == PlayerPhase::Playing; }));
    // The volume goes in by property name and the mute through its setter, so both ways in are
    // covered. setProperty gives false when no declared property takes the value.
    ASSERT_TRUE(model.setProperty("volume", 35.0));
    model.setMuted(true);
    // The engine tells of each change once it has made it.
    ASSERT_TRUE(waitFor([&] {
        // The empty checks come first because last() needs an element; 35.0 is held exactly in a
        // double, so equality is sound here.
        return !volumes.isEmpty() && volumes.last().at(0).toDouble() == 35.0 && !mutes.isEmpty() &&
               mutes.last().at(0).toBool();
    }));
    EXPECT_EQ(player->snapshot().volume, 35.0);
    EXPECT_TRUE(model.muted());
    ASSERT_TRUE(player->setSpeed(1.5));
    ASSERT_TRUE(waitFor([&] { return model.speed() == 1.5; }));
}

// The engine tells its position every few tens of milliseconds: the model is not woken for it,
// and reads the position when asked.
TEST_F(EngineTest, TheModelSaysNothingWhileAClipPlaysOn) {
    PlayerModel model(*player);
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitFor([&] { return model.phase() == PlayerPhase::Playing; }));
    ASSERT_TRUE(waitFor([&] { return model.position() > 0.5; }));
    // The spies are attached only now, with the clip already playing, so the signals of opening
    // and starting do not count.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject& meta = PlayerModel::staticMetaObject;
    // methodOffset() skips what the class inherits, such as QObject's destroyed signal.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(&model, meta.method(i)));
    // Without this floor, a loop that found no signals would let the test pass with nothing
    // watched.
    ASSERT_GE(spies.size(), 10u);
    const double before = model.position();
    // qWait keeps the event loop running, so a queued signal would still be delivered and counted.
    // One second of play leaves a wide margin over the 0.5 asked for.
    QTest::qWait(1000);
    EXPECT_GT(model.position(), before + 0.5);
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
    EXPECT_EQ(model.phase(), PlayerPhase::Playing);
}

} // namespace
} // namespace tundrex::testing
