// The lengths of a clip's entries as its details keep them, and the time left in the whole clip
// once every one is known.

#include "playback/EntryLengths.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

TEST(EntryLengths, TheDetailsTextReadsBackForItsCountOnly) {
    struct Case {
        const char* text;
        int entryCount;
        std::vector<std::optional<std::int64_t>> lengths;
        const char* written;
    };
    const Case cases[] = {
        {"5000,6000,7000", 3, {5000, 6000, 7000}, "5000,6000,7000"},
        {"5000,,7000", 3, {5000, std::nullopt, 7000}, "5000,,7000"},
        {",,", 3, {std::nullopt, std::nullopt, std::nullopt}, ",,"},
        // A slot that is no length is unknown.
        {"5000,x,-3,0", 4, {5000, std::nullopt, std::nullopt, std::nullopt}, "5000,,,"},
        {"5000, 6000", 2, {5000, std::nullopt}, "5000,"},
        // Learnt for another count of entries: none of them is known.
        {"5000,6000", 3, {std::nullopt, std::nullopt, std::nullopt}, ",,"},
        {"", 1, {std::nullopt}, ""},
        {"", 2, {std::nullopt, std::nullopt}, ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EntryLengths lengths = EntryLengths::fromText(c.text, c.entryCount);
        ASSERT_EQ(lengths.entryCount(), c.entryCount);
        for (int i = 0; i < c.entryCount; ++i)
            EXPECT_EQ(lengths.length(i), c.lengths[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(lengths.text(), c.written);
    }
}

TEST(EntryLengths, ALengthIsNewsWhenUnknownOrMovedByASecond) {
    EntryLengths lengths = EntryLengths::fromText("5000,,", 3);
    EXPECT_TRUE(lengths.learn(1, 3, 6000));
    EXPECT_FALSE(lengths.learn(1, 3, 6999));
    EXPECT_EQ(lengths.length(1), 6000);
    EXPECT_TRUE(lengths.learn(1, 3, 7000));
    EXPECT_EQ(lengths.length(1), 7000);
    EXPECT_FALSE(lengths.learn(3, 3, 1000)); // no such entry
    EXPECT_FALSE(lengths.learn(0, 3, 0));    // no length
    // Another count: the folder changed, and the lengths start afresh.
    EXPECT_TRUE(lengths.learn(0, 4, 5000));
    EXPECT_EQ(lengths.text(), "5000,,,");
}

TEST(EntryLengths, TheTimeLeftInTheClipIsKnownOnceEveryLengthIs) {
    EntryLengths lengths = EntryLengths::fromText("60000,,30000", 3);
    EXPECT_FALSE(lengths.allKnown());
    EXPECT_EQ(lengths.leftInClipMs(0, 10'000), std::nullopt);
    lengths.learn(1, 3, 45'000);
    ASSERT_TRUE(lengths.allKnown());
    EXPECT_EQ(lengths.leftInClipMs(0, 10'000), 50'000 + 45'000 + 30'000);
    EXPECT_EQ(lengths.leftInClipMs(1, 45'000), 30'000);
    EXPECT_EQ(lengths.leftInClipMs(2, 40'000), 0); // past the known end
    EXPECT_EQ(lengths.leftInClipMs(3, 0), std::nullopt);
    EXPECT_FALSE(EntryLengths().allKnown());
}

TEST(EntryLengths, TimeAtASpeed) {
    EXPECT_EQ(atSpeed(60'000, 1.0), 60'000);
    EXPECT_EQ(atSpeed(60'000, 1.5), 40'000);
    EXPECT_EQ(atSpeed(60'000, 0.5), 120'000);
    EXPECT_EQ(atSpeed(60'000, 0.0), 60'000);
    EXPECT_EQ(atSpeed(60'000, -2.0), 60'000);
}

} // namespace
} // namespace tundrex::testing
