// What each save records beside a clip's place for the Continue window: the title from the
// tags, the entry count, the entry's length and the time of the save, so that the list never
// opens a clip.

#include "playback/SavedDetails.h"
#include "store/PlaceDetails.h"
#include "tests/support/TrackerRig.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Tags = std::map<std::string, std::string>;
using Details = std::map<std::string, std::string>;

TEST(SavedDetails, TheTitleComesFromTheTagsThatFitTheClip) {
    const struct {
        const char* name;
        Tags tags;
        int entryCount;
        std::string title;
    } cases[] = {
        {"one entry: its title", {{"title", "Keynote"}, {"album", "Talks"}}, 1, "Keynote"},
        {"several entries: the album",
         {{"title", "Chapter 3"}, {"album", "The Book"}},
         12,
         "The Book"},
        {"several entries without an album: no title of the clip",
         {{"title", "Chapter 3"}},
         12,
         ""},
        {"a count not known yet counts as one", {{"title", "Keynote"}}, 0, "Keynote"},
        {"no tags", {}, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titleFromTags(c.tags, c.entryCount), c.title) << c.name;
}

TEST(SavedDetails, ASaveSaysWhatItKnowsAndRemovesWhatNoLongerHolds) {
    SaveFacts facts;
    facts.tags = Tags{{"title", "Chapter 3"}, {"album", "The Book"}};
    facts.tagsOfPlaceEntry = true;
    facts.entryCount = 12;
    facts.lengthMs = 1800000;
    facts.savedAtMs = 1798675200000;
    EXPECT_EQ(detailsOfSave(facts), (Details{{"entry_count", "12"},
                                             {"entry_title", "Chapter 3"},
                                             {"length_ms", "1800000"},
                                             {"saved_at", "1798675200000"},
                                             {"title", "The Book"}}));
    // The place went on to the next entry: the length and title known are another entry's.
    facts.tagsOfPlaceEntry = false;
    facts.lengthMs = 0;
    EXPECT_EQ(detailsOfSave(facts), (Details{{"entry_count", "12"},
                                             {"entry_title", ""},
                                             {"length_ms", ""},
                                             {"saved_at", "1798675200000"},
                                             {"title", "The Book"}}));
    // No tags read this run (stopped before the first tick): the titles stored stay.
    facts.tags.reset();
    facts.entryCount = 0;
    EXPECT_EQ(detailsOfSave(facts), (Details{{"length_ms", ""}, {"saved_at", "1798675200000"}}));
}

TEST(SavedDetails, ALongTitleIsCutOnACharacterBoundary) {
    SaveFacts facts;
    std::string title(299, 'a');
    title += "\xC3\xA9\xC3\xA9"; // two-byte characters across the limit
    facts.tags = Tags{{"title", title}};
    facts.entryCount = 1;
    const std::string saved = detailsOfSave(facts)[placedetail::kTitle];
    EXPECT_EQ(saved, std::string(299, 'a'));
}

// Through the tracker and the real store: the stop's save, the checkpoint's, and a forgotten
// run that records nothing.
TEST(SavedDetails, EverySaveOfThePlaceRecordsThemBesideIt) {
    TrackerRig<> rig;
    std::int64_t wallNow = 1798675200000;
    rig.tracker.setWallClock([&] { return wallNow; });
    rig.takeAsOpen("/m/Book.m3u");
    rig.player.entries = 12;
    rig.player.entryIndex = 9;
    rig.player.durationMs = 1800000;
    rig.player.positionMs = 754000;
    rig.player.phase = PlayerPhase::Playing;
    rig.player.tags = {{"title", "Chapter 10"}, {"album", "The Book"}};
    rig.track(9, 754000);
    samplePlayer(rig.player.snapshot(), rig.tracker);
    rig.tracker.save();
    EXPECT_EQ(rig.store.details("/m/Book"), (ClipDetails{{"entry_count", "12"},
                                                         {"entry_title", "Chapter 10"},
                                                         {"length_ms", "1800000"},
                                                         {"saved_at", "1798675200000"},
                                                         {"title", "The Book"}}));
    // Played out: the place is the next entry's start, whose length is not known yet.
    wallNow += 60000;
    rig.track(9, 1799000);
    rig.player.positionMs = 1799000;
    samplePlayer(rig.player.snapshot(), rig.tracker);
    rig.tracker.save();
    EXPECT_EQ(rig.store.find("/m/Book"), (StoredPlace{11, 0.0}));
    EXPECT_EQ(
        rig.store.details("/m/Book"),
        (ClipDetails{{"entry_count", "12"}, {"saved_at", "1798675260000"}, {"title", "The Book"}}));
    // A clip forgotten records nothing beside a place it no longer has.
    rig.track(9, 754000);
    rig.tracker.forget();
    wallNow += 60000;
    rig.tracker.save();
    EXPECT_EQ(rig.store.find("/m/Book"), std::nullopt);
    EXPECT_NE(rig.store.details("/m/Book")[placedetail::kSavedAt], "1798675320000");
}

// A record the store refuses (the table is full) gets no details either.
TEST(SavedDetails, NoDetailsWithoutARecord) {
    TrackerRig<> rig;
    SaveFacts facts;
    facts.savedAtMs = 1;
    rig.store.recordPlaceDetails("/m/none", detailsOfSave(facts));
    EXPECT_TRUE(rig.store.details("/m/none").empty());
}

} // namespace
} // namespace tundrex::testing
