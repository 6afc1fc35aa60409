// What the fuzz targets found or pinned down, kept as plain cases: how a stored position that
// is no usable number, or an entry number of 0 or below, is restored, and lines of the side
// file that must read back.
#include "platform/PosixFiles.h"
#include "store/SideFiles.h"
#include "tests/support/TrackerRig.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace tundrex::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The restore of one clip whose position comes from a store record or a side file.
struct Restore : TrackerRig<PosixFiles> {
    std::string clipKey() const { return folder.file("Talk"); }

    explicit Restore(bool sideFiles) : TrackerRig(!sideFiles) {
        takeAsOpen(folder.file("Talk.ogg"));
        player.entries = 3;
    }
    void writeSideFile(const std::string& line) const {
        std::ofstream(clipKey() + ".tundrexPosition", std::ios::binary) << line;
    }
};

struct StoredCase {
    const char* name;
    std::int16_t entryNum;
    double posSec;
    std::vector<std::string> commands; // what the first buffering state asks of the player
};

// A position before the start of an entry is no position: the engine takes a negative absolute
// seek as counted from the end of the file, so the clip would resume near its end.
const StoredCase kStoredCases[] = {
    {"not a number", 1, std::nan(""), {"SeekToMs(0)"}},
    {"infinite", 1, kInf, {"SeekToMs(0)"}},
    {"minus infinite", 1, -kInf, {"SeekToMs(0)"}},
    {"beyond 32-bit milliseconds", 1, 1e300, {"SeekToMs(0)"}},
    {"negative", 1, -5.0, {"SeekToMs(0)"}},
    {"negative below a millisecond", 1, -0.0625, {"SeekToMs(0)"}},
    {"the most negative milliseconds", 1, -2147483.648, {"SeekToMs(0)"}},
    {"negative zero", 1, -0.0, {"SeekToMs(0)"}},
    {"entry number 0", 0, 12.5, {"SeekToMs(12500)"}},
    {"entry number -1", -1, 12.5, {"SeekToMs(12500)"}},
    {"the most negative entry number", -32768, 12.5, {"SeekToMs(12500)"}},
    {"entry number 0 and not a number", 0, std::nan(""), {"SeekToMs(0)"}},
    {"third entry, negative position", 3, -1.0, {"GoToEntry(2)"}},
};

TEST(FuzzRegressions, AStoredPositionRestoresWithinTheEntryAndEntryZeroOrBelowIsTheFirst) {
    for (const StoredCase& c : kStoredCases) {
        SCOPED_TRACE(c.name);
        Restore restore(false);
        ASSERT_TRUE(restore.store.setPlaces({{restore.clipKey(), {c.entryNum, c.posSec}}}));
        restore.player.deliver(PlayState::Buffering);
        EXPECT_EQ(restore.player.commands(), c.commands);
        EXPECT_GE(restore.tracker.entryIndex(), 0);
        EXPECT_GE(restore.tracker.positionMs(), 0);
        EXPECT_TRUE(restore.messages.shown.empty());
        if (c.entryNum <= 1) {
            EXPECT_EQ(restore.tracker.state(), ShellState::Tracking);
        }
    }
}

TEST(FuzzRegressions, AClipOpenedAtAStoredPlaceStartsWithinItsEntry) {
    for (const StoredCase& c : kStoredCases) {
        SCOPED_TRACE(c.name);
        Restore restore(false);
        ASSERT_TRUE(restore.store.setPlaces({{restore.clipKey(), {c.entryNum, c.posSec}}}));
        restore.tracker.open(restore.player.sourceUrl);
        ASSERT_EQ(restore.player.count(FakeCall::StartPlaybackAt), 1);
        const std::string& where = restore.player.calls.back().argument;
        const auto comma = where.find(',');
        EXPECT_EQ(std::stoi(where.substr(0, comma)), c.entryNum > 1 ? c.entryNum - 1 : 0);
        EXPECT_GE(std::stoll(where.substr(comma + 1)), 0);
    }
}

TEST(FuzzRegressions, ASideFileWithANegativePositionRestoresAtTheStartOfTheEntry) {
    const char* const lines[] = {"1,-5\r\n", "1,-0.5\r\n", "0,-2147483.648\r\n", "-1,-1e3\r\n"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        Restore restore(true);
        restore.writeSideFile(line);
        restore.player.deliver(PlayState::Buffering);
        EXPECT_EQ(restore.player.commands(), std::vector<std::string>{"SeekToMs(0)"});
        EXPECT_EQ(restore.tracker.state(), ShellState::Tracking);
        EXPECT_TRUE(restore.messages.shown.empty());
    }
}

// The side-file writer rounds to 15 significant digits; at the very top of the double range
// that rounding went past the largest double, and the line it wrote could not be read.
TEST(FuzzRegressions, EveryWrittenSideFileLineReadsBack) {
    const double max = std::numeric_limits<double>::max();
    const double values[] = {max,
                             -max,
                             std::nextafter(max, 0.0),
                             1.7976931348623e308,
                             std::numeric_limits<double>::denorm_min(),
                             2147483.647};
    for (double posSec : values) {
        SCOPED_TRACE(posSec);
        TempFolder folder;
        PosixFiles files;
        MessageRecorder messages;
        const std::string key = folder.file("Talk");
        writeSideFile(files, messages, key, -1, posSec);
        std::int16_t entry = 0;
        double readBack = 0;
        if (readSideFile(files, messages, key, entry, readBack) != SideFileResult::Found) {
            ADD_FAILURE() << "the line " << sideFileLine(-1, posSec).substr(0, 20)
                          << "... does not read back";
            continue;
        }
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(entry, -1);
        EXPECT_LE(std::fabs(readBack - posSec),
                  std::max(std::fabs(posSec) * 1e-14, std::numeric_limits<double>::denorm_min()));
    }
}

} // namespace
} // namespace tundrex::testing
