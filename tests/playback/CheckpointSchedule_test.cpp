// When a playing clip's place is due to be made durable: the interval, the settling of a burst
// of seeks, and never twice for the same place.
#include "playback/CheckpointSchedule.h"

#include <gtest/gtest.h>
#include <vector>

namespace tundrex::testing {
namespace {

using namespace std::chrono_literals;
using Place = CheckpointSchedule::Place;

// Replays short scripts of restarts, durable marks, drops and seeks on a schedule, then asks once
// whether a place is due. Times are offsets from one start, so no case waits on a real clock. The
// answers pin two ways to become due: 5 s after the restart or a later durable mark, or 1 s after
// the last seek of a burst. Order within a script matters, since a restart or a durable mark ends
// the burst before it.
TEST(CheckpointSchedule, aPlaceIsDueAfterTheIntervalOrOnceSeeksSettleButNeverWhenDurable) {
    const CheckpointSchedule::TimePoint t0{};
    const Place at{2, 61000};
    // Marking this place durable starts the interval again while leaving `at` itself not durable.
    const Place elsewhere{2, 90000};
    struct Step {
        enum Kind { Restart, Durable, Drop, Seek } kind;
        std::chrono::milliseconds at;
        // Read for Durable steps alone; the default lets the other kinds leave it out.
        Place place{};
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::chrono::milliseconds askedAt;
        Place asked;
        bool due;
    };
    // Several cases sit on an edge. With a seek at 4500 ms, 5400 ms is past the interval but 900
    // ms after the seek, so not due; with seeks at 500 and 1200 ms, 2200 ms is due long before the
    // interval ends.
    const Case cases[] = {
        {"just before the interval from the restart", {{Step::Restart, 0ms}}, 4999ms, at, false},
        {"at the interval from the restart", {{Step::Restart, 0ms}}, 5000ms, at, true},
        {"the interval counts from the last durable place",
         {{Step::Restart, 0ms}, {Step::Durable, 3000ms, elsewhere}},
         7999ms,
         at,
         false},
        {"a durable place is never due again",
         {{Step::Restart, 0ms}, {Step::Durable, 0ms, at}},
         60000ms,
         at,
         false},
        {"a dropped durable place is due again",
         {{Step::Restart, 0ms}, {Step::Durable, 0ms, at}, {Step::Drop, 0ms}},
         5000ms,
         at,
         true},
        {"a seek holds the checkpoint back past the interval",
         {{Step::Restart, 0ms}, {Step::Seek, 4500ms}},
         5400ms,
         at,
         false},
        {"a burst of seeks settles a second after the last one",
         {{Step::Restart, 0ms}, {Step::Seek, 500ms}, {Step::Seek, 1200ms}},
         2200ms,
         at,
         true},
        {"a settled seek does not checkpoint the place made durable after it",
         {{Step::Restart, 0ms}, {Step::Seek, 500ms}, {Step::Durable, 600ms, at}},
         2000ms,
         at,
         false},
        {"a place made durable ends the burst: the interval counts again",
         {{Step::Restart, 0ms}, {Step::Seek, 500ms}, {Step::Durable, 600ms, elsewhere}},
         2000ms,
         at,
         false},
        {"a restart ends a burst of seeks",
         {{Step::Seek, 0ms}, {Step::Restart, 100ms}},
         1500ms,
         at,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new schedule for each case, or a durable place or open burst would carry over into the
        // next.
        CheckpointSchedule schedule;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Restart:
                schedule.restart(t0 + step.at);
                break;
            case Step::Durable:
                schedule.markDurable(step.place, t0 + step.at);
                break;
            case Step::Drop:
                schedule.dropDurable();
                break;
            case Step::Seek:
                schedule.seekStarted(t0 + step.at);
                break;
            }
        }
        EXPECT_EQ(schedule.isDue(c.asked, t0 + c.askedAt), c.due);
    }
}

} // namespace
} // namespace tundrex::testing
