#pragma once

// A fixture for tests against the real engine: a QCoreApplication for the process, an engine
// on the null outputs, a record of every event and phase it raised, and a watch on the
// engine's log that fails the test on any error it did not expect.

#include "platform/mpv/MpvPlayer.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/QtApplicationEnvironment.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tundrex::testing {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Clips& c = ClipMaker::clips();
        ASSERT_TRUE(c.ok) << c.error;
        makePlayer(kTestEngineOptions);
    }

    void TearDown() override {
        if (!player) return;
        if (!expectErrors) {
            EXPECT_TRUE(errors.empty()) << "unexpected engine errors:\n" << joinedErrors();
        }
        EXPECT_TRUE(allOnGuiThread) << "an event was raised off the GUI thread";
        for (std::size_t i = 1; i < phases.size(); ++i)
            EXPECT_NE(phases[i - 1], phases[i]) << "the same phase raised twice, at " << i;
        player.reset();
    }

    void makePlayer(const QString& options) {
        player = std::make_unique<MpvPlayer>(testPlaylistReader(), options);
        ASSERT_TRUE(player->isValid());
        player->addListener(record);
        QObject::connect(player.get(), &MpvPlayer::engineLog,
                         [this](const QString& level, const QString& prefix, const QString& text) {
                             // mpv's null audio output keeps its own pause flag across a
                             // stop, then complains when the next file starts; real outputs
                             // do not, and playback goes on.
                             if (prefix == "ao/null" && text.startsWith("illegal state")) return;
                             if (level == "error" || level == "fatal")
                                 errors.push_back("[" + prefix.toStdString() + "] " +
                                                  text.toStdString());
                         });
    }

    void noteThread() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allOnGuiThread = false;
    }

    // The player's events in words: "started 1", "loaded 1", "ended 1 stopped", "ended 0
    // error: loading failed", "landed" (a seek finished), and each phase's word.
    struct EventRecord final : PlayerListener {
        explicit EventRecord(EngineTest& test) : test(test) {}
        void entryStarted(int entry) override {
            add("started " + std::to_string(entry));
            started.push_back(entry);
        }
        void entryLoaded(int entry) override { add("loaded " + std::to_string(entry)); }
        void entryEnded(int entry, EndReason reason, const std::string& error) override {
            static const char* const words[] = {"end of file", "stopped", "quit", "error",
                                                "redirect"};
            add("ended " + std::to_string(entry) + " " + words[static_cast<int>(reason)] +
                (error.empty() ? "" : ": " + error));
        }
        void seekFinished() override { add("landed"); }
        void phaseChanged(PlayerPhase phase) override {
            add(phaseLook(phase).word);
            test.phases.push_back(phase);
            if (test.onPhase) test.onPhase(phase);
        }
        void add(std::string event) {
            test.noteThread();
            told.push_back(std::move(event));
        }
        EngineTest& test;
        std::vector<std::string> told;
        std::vector<int> started; // the entries the engine began to open, in order
    };

    std::string joinedErrors() const {
        std::string all;
        for (const std::string& e : errors)
            all += e + "\n";
        return all;
    }

    // Waits until the player raised `phase` (counting from the phase record's index `from`).
    bool waitForPhase(PlayerPhase phase, std::size_t from = 0, int timeoutMs = 20000) {
        return waitFor(
            [&] {
                for (std::size_t i = from; i < phases.size(); ++i)
                    if (phases[i] == phase) return true;
                return false;
            },
            timeoutMs);
    }

    // How many times the engine has landed after a seek or an entry's start.
    std::size_t landings() const {
        return static_cast<std::size_t>(
            std::count(record.told.begin(), record.told.end(), "landed"));
    }

    // Where `event` was told, counting from `from`; told.size() when it was not.
    std::size_t toldAt(const std::string& event, std::size_t from = 0) const {
        const auto& told = record.told;
        return static_cast<std::size_t>(
            std::find(told.begin() + static_cast<std::ptrdiff_t>(std::min(from, told.size())),
                      told.end(), event) -
            told.begin());
    }

    // Runs `step`, then waits until entry `entry` was loaded and the player plays it.
    template <typename Step> bool stepToEntry(Step step, int entry) {
        const std::size_t mark = record.told.size();
        if (!step()) return false;
        const std::string loaded = "loaded " + std::to_string(entry);
        return waitFor([&] {
            return toldAt(loaded, mark) < record.told.size() &&
                   player->phase() == PlayerPhase::Playing && entryIndex() == entry;
        });
    }

    // Goes on to the next entry of the clip.
    bool goNext() { return player->goToEntry(entryIndex() + 1).ok(); }
    bool goPrevious() { return player->goToEntry(entryIndex() - 1).ok(); }

    // Waits until the player's phase is `phase`.
    bool waitForSettled(PlayerPhase phase, int timeoutMs = 20000) {
        return waitFor([&] { return player->phase() == phase; }, timeoutMs);
    }

    int entryIndex() const { return player->snapshot().entry; }
    int entryCount() const { return player->snapshot().entryCount; }
    std::int64_t positionMs() const { return player->snapshot().positionMs; }

    const Clips& clips() const { return ClipMaker::clips(); }

    std::unique_ptr<MpvPlayer> player;
    EventRecord record{*this};
    std::vector<PlayerPhase> phases;
    // Called with each phase as it is raised, after it was recorded.
    std::function<void(PlayerPhase)> onPhase;
    std::vector<std::string> errors;
    bool expectErrors = false;
    bool allOnGuiThread = true;
};

} // namespace tundrex::testing
