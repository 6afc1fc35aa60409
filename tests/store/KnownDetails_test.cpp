// The details a clip's open reads: what this copy holds in memory (the details file as its load
// read it, with the journal's records and its own since), never a file; through a restart, a
// forget, a move, a whole write and two copies at once.

#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/PositionStore.h"
#include "tests/support/Commands.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>

namespace tundrex::testing {
namespace {

class KnownDetails : public ::testing::Test {
protected:
    std::unique_ptr<PositionStore> started(bool whileBuilding = false) {
        auto store = std::make_unique<PositionStore>(files, messages);
        store->openFolder(findAppDataFolder());
        if (whileBuilding) store->beginLoad(); // as the program reads it, on a thread
        store->load();
        store->sort();
        return store;
    }
    std::string file(const std::string& name) const { return temp.file("share/Mirabont/" + name); }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.file("share").c_str()};
    PosixFiles files;
    MessageRecorder messages;
};

TEST_F(KnownDetails, FollowWhatTheStoreHoldsThroughEachKindOfChange) {
    auto store = started();
    store->record("/films/a", {1, 10.0});
    store->recordDetails("/films/a", {{"speed", "1.3"}, {"audio_track", "2:ger:German"}});
    store->recordDetails("/films/b", {{"speed", "1.5"}});
    store->recordDetails("/films/a", {{"speed", ""}}); // changed back: removed
    EXPECT_EQ(store->knownDetails("/films/a"), (ClipDetails{{"audio_track", "2:ger:German"}}));
    // Moved: they follow the clip to its new key.
    store->recordRekey("/films/a", "/films/new/a");
    EXPECT_EQ(store->knownDetails("/films/a"), ClipDetails{});
    EXPECT_EQ(store->knownDetails("/films/new/a"), store->details("/films/new/a"));
    EXPECT_EQ(store->knownDetails("/films/new/a"), (ClipDetails{{"audio_track", "2:ger:German"}}));
    // Forgotten, the settings first (as the program forgets them): only the forget's mark is
    // left.
    store->recordDetails("/films/b", {{"speed", ""}});
    store->forget("/films/b");
    EXPECT_EQ(store->knownDetails("/films/b").count("speed"), 0u);
    EXPECT_EQ(store->knownDetails("/films/b"), store->details("/films/b"));

    // A restart reads them from the journal, then from the details file its whole write made,
    // either way the load reads the store.
    for (const bool whileBuilding : {false, true}) {
        SCOPED_TRACE(whileBuilding);
        auto next = started(whileBuilding);
        EXPECT_EQ(next->knownDetails("/films/new/a"),
                  (ClipDetails{{"audio_track", "2:ger:German"}}));
        next->save();
        EXPECT_NE(ReadWholeFile(file("Tundrex.details")).find("audio_track=2:ger:German"),
                  std::string::npos);
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(KnownDetails, AreAskedOfNoFile) {
    started()->recordDetails("/films/a", {{"speed", "1.3"}});
    started()->save(); // into the details file
    auto store = started();
    // The files change under the running copy: what it holds stays until its next whole write.
    WriteWholeFile(file("Tundrex.details"), "Tundrex details 1\n/films/a\tspeed=2\n");
    EXPECT_EQ(store->knownDetails("/films/a"), (ClipDetails{{"speed", "1.3"}}));
    EXPECT_EQ(store->details("/films/a"), (ClipDetails{{"speed", "2"}}));
}

// Two copies at once: each sees its own at once, the other's once a whole write brought them
// together (as with places); a copy started later sees both.
TEST_F(KnownDetails, TwoCopiesKeepEachOthersSettings) {
    auto first = started();
    auto second = started();
    first->recordDetails("/films/a", {{"speed", "1.3"}});
    second->recordDetails("/films/b", {{"subtitle_track", "0"}});
    EXPECT_EQ(first->knownDetails("/films/a"), (ClipDetails{{"speed", "1.3"}}));
    EXPECT_EQ(started()->knownDetails("/films/a"), (ClipDetails{{"speed", "1.3"}}));
    EXPECT_EQ(started()->knownDetails("/films/b"), (ClipDetails{{"subtitle_track", "0"}}));
    second->save();
    EXPECT_EQ(second->knownDetails("/films/a"), (ClipDetails{{"speed", "1.3"}}));
    first->recordDetails("/films/a", {{"subtitle_delay_s", "0.2"}});
    first->saveChanges();
    first.reset();
    second.reset();
    auto third = started();
    EXPECT_EQ(third->knownDetails("/films/a"),
              (ClipDetails{{"speed", "1.3"}, {"subtitle_delay_s", "0.2"}}));
    EXPECT_EQ(third->knownDetails("/films/b"), (ClipDetails{{"subtitle_track", "0"}}));
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing
