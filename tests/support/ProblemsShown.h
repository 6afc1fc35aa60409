#pragma once

#include "core/Messages.h"
#include "core/Player.h"
#include "playback/PositionTracker.h"

namespace tundrex::testing {

// Shows the tracker's problems as the program does: after each of the player's changes of
// phase, once the tracker has handled it (add it after the tracker), and by show() after a
// call made to the tracker directly.
class ProblemsShown final : public PlayerListener {
public:
    ProblemsShown(Player& player, PositionTracker& tracker, Messages& messages)
        : m_player(player), m_tracker(tracker), m_messages(messages) {
        m_player.addListener(*this);
    }
    ~ProblemsShown() override { m_player.removeListener(*this); }
    ProblemsShown(const ProblemsShown&) = delete;
    ProblemsShown& operator=(const ProblemsShown&) = delete;

    void show() {
        for (const TrackerProblem& problem : m_tracker.takeProblems())
            m_messages.show(problem.text, problem.icon, problem.title);
    }
    void phaseChanged(PlayerPhase) override { show(); }

private:
    Player& m_player;
    PositionTracker& m_tracker;
    Messages& m_messages;
};

} // namespace tundrex::testing
