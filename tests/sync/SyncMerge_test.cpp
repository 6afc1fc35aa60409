// The merge rules: what several computers' files in one sync folder give for a clip, read as
// this computer reads them.
#include "platform/PosixFiles.h"
#include "sync/SyncFolder.h"
#include "sync/SyncMerge.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

// The two agree in their first number and differ in the second alone, so a comparison of the first
// only would take them for the same media.
const Fingerprint kMedia{400000, 0x1234abcd};
const Fingerprint kOtherMedia{400000, 0x99};

// The defaults put each change on one clip, the same key and media, so that a test spells out only
// what it varies. Passing nullopt makes a change without a fingerprint. The entry number is 1
// unless the caller sets it afterwards.
SyncChange change(const char* computer, std::int64_t timeMs, std::uint64_t sequence,
                  SyncChange::Kind kind, double seconds = 0, const char* key = "/home/ana/Dune",
                  std::optional<Fingerprint> fingerprint = kMedia) {
    SyncChange c;
    c.computer = computer;
    c.timeMs = timeMs;
    c.sequence = sequence;
    c.kind = kind;
    c.key = key;
    c.fingerprint = fingerprint;
    c.place = {1, seconds};
    return c;
}
SyncChange place(const char* computer, std::int64_t timeMs, std::uint64_t sequence, double seconds,
                 const char* key = "/home/ana/Dune", std::optional<Fingerprint> fp = kMedia) {
    return change(computer, timeMs, sequence, SyncChange::Kind::Place, seconds, key, fp);
}
SyncChange forgetOf(const char* computer, std::int64_t timeMs, std::uint64_t sequence) {
    return change(computer, timeMs, sequence, SyncChange::Kind::Forget);
}

// A line of a file: a change, written whole, cut short or damaged.
struct Line {
    SyncChange change;
    enum { Whole, Torn, Damaged } form = Whole;
};
struct File {
    std::string name;
    std::vector<Line> lines;
};

std::string contentOf(const File& file) {
    std::string bytes;
    for (const Line& line : file.lines) {
        std::string text = encodeChange(line.change);
        // The cut takes the closing line break as well, so a line written after a torn one would
        // run into it; a torn line belongs last in its file.
        if (line.form == Line::Torn) text.resize(text.size() / 2);
        // One bit changes and the length stays, so the next line still begins where it should.
        if (line.form == Line::Damaged) text[text.size() / 2] ^= 0x20;
        bytes += text;
    }
    return bytes;
}

TEST(SyncMerge, TheNewestChangePerClipWinsWhateverTheFilesSay) {
    using Kind = SyncChange::Kind;
    struct Expected {
        Kind kind;
        double seconds;
        const char* computer;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::optional<Expected> expected; // none: no change applies
        // Differs from the key that place() and forgetOf() give by default, so rows that name no
        // key can match by the fingerprint alone. The rows that do name a key test the two ways of
        // matching one by one.
        const char* localKey = "/mnt/nas/Dune";
    };
    // The ids are chosen for their order: "bbbb" is the larger one and wins the tie at 5000.
    const std::string laptop = syncFileName("aaaa");
    const std::string desktop = syncFileName("bbbb");
    // Where something must be ignored beside a valid change, it carries the latest time, so that
    // reading it would change the result. In the torn row the lost line has 9000; without it 2000
    // beats 1000 and 20 seconds is right. In the damaged row the answer must be the 3000 of the
    // line after the damage, since stopping there would leave the 2000 of the other file.
    const Case cases[] = {
        {"the newer place wins",
         {{laptop, {{place("aaaa", 1000, 1, 10)}, {place("aaaa", 3000, 2, 30)}}},
          {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 30, "aaaa"}},
        {"an equal time: the larger id wins",
         {{laptop, {{place("aaaa", 5000, 1, 10)}}}, {desktop, {{place("bbbb", 5000, 1, 20)}}}},
         Expected{Kind::Place, 20, "bbbb"}},
        {"a newer forget wins over a place",
         {{laptop, {{place("aaaa", 1000, 1, 10)}}}, {desktop, {{forgetOf("bbbb", 2000, 1)}}}},
         Expected{Kind::Forget, 0, "bbbb"}},
        {"a place after a forget brings the clip back",
         {{laptop, {{forgetOf("aaaa", 1000, 1)}}}, {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 20, "bbbb"}},
        {"a clock an hour ahead wins until a later change is stamped after it",
         {{laptop, {{place("aaaa", 3600000 + 1000, 1, 10)}}},
          {desktop, {{place("bbbb", 5000, 1, 20)}}}},
         Expected{Kind::Place, 10, "aaaa"}},
        {"a torn last line costs that line only",
         {{laptop, {{place("aaaa", 1000, 1, 10)}, {place("aaaa", 9000, 2, 90), Line::Torn}}},
          {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 20, "bbbb"}},
        {"a damaged line costs that line only: the one after it counts",
         {{laptop, {{place("aaaa", 9000, 1, 90), Line::Damaged}, {place("aaaa", 3000, 2, 30)}}},
          {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 30, "aaaa"}},
        {"a conflict copy is read like the others",
         {{laptop, {{place("aaaa", 1000, 1, 10)}}},
          {"places-aaaa.sync-conflict-20261230-101010-ABCDEFG.tundrex-sync",
           {{place("aaaa", 1000, 1, 10)}, {place("aaaa", 4000, 2, 40)}}},
          {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 40, "aaaa"}},
        {"a Dropbox conflicted copy is read too",
         {{"places-bbbb (Ana's conflicted copy 2026-12-30).tundrex-sync",
           {{place("bbbb", 7000, 3, 70)}}},
          {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 70, "bbbb"}},
        {"a sync engine's temporary file is not read",
         {{".syncthing.places-bbbb.tundrex-sync.tmp", {{place("bbbb", 9000, 2, 90)}}},
          {desktop, {{place("bbbb", 2000, 1, 20)}}}},
         Expected{Kind::Place, 20, "bbbb"}},
        {"a file of another name is not read",
         {{"places-bbbb.tundrex-sync.bak", {{place("bbbb", 9000, 2, 90)}}},
          {"notes.txt", {{place("bbbb", 9000, 3, 90)}}}},
         std::nullopt},
        {"the same key on other media is another clip",
         {{desktop, {{place("bbbb", 2000, 1, 20, "/mnt/nas/Dune", kOtherMedia)}}}},
         std::nullopt},
        {"the same key without a fingerprint is the same clip",
         {{desktop, {{place("bbbb", 2000, 1, 20, "/mnt/nas/Dune", std::nullopt)}}}},
         Expected{Kind::Place, 20, "bbbb"}},
        {"the same media under another key is the same clip",
         {{desktop, {{place("bbbb", 2000, 1, 20, "/elsewhere/Dune")}}}},
         Expected{Kind::Place, 20, "bbbb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        WriteWholeFile(folder.file(kSyncMarkName), "");
        for (const File& file : c.files)
            WriteWholeFile(folder.file(file.name), contentOf(file));
        PosixFiles files;
        // The reader's id is in none of the files, so each change comes from another computer.
        SyncFolder sync(files, folder.path(), {"cccc", "here"});
        SyncMerge merge;
        sync.readNew(merge);
        const SyncMerge::Newest newest = merge.newestFor(c.localKey, kMedia);
        // An ASSERT, because the checks below follow the pointer; a mismatch ends the test, later
        // rows included.
        ASSERT_EQ(newest.place != nullptr, c.expected.has_value());
        if (!c.expected) continue;
        EXPECT_EQ(newest.place->kind, c.expected->kind);
        EXPECT_EQ(newest.place->place.seconds, c.expected->seconds);
        EXPECT_EQ(newest.place->computer, c.expected->computer);
    }
}

// A change made here after reading a newer one is stamped after it, whatever the clocks say,
// and so wins over it.
TEST(SyncMerge, ALocalChangeAfterReadingANewerOneWinsOverItWhateverTheClock) {
    struct Case {
        const char* what;
        std::int64_t elsewhereMs;
        std::int64_t localClockMs;
    };
    // The last row is the strict one: at an equal time "bbbb" would win over "aaaa", so a stamp of
    // 5000 fails and it has to be greater. In the second row the stamp must pass 3600000 though
    // the clock shows 1000.
    const Case cases[] = {
        {"clocks agree", 1000, 2000},
        {"this computer's clock is an hour behind", 3600000, 1000},
        {"both at the same millisecond", 5000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncMerge merge;
        merge.take(place("bbbb", c.elsewhereMs, 1, 20));
        // The stamp depends on what the merge has taken so far, so the other computer's change has
        // to go in first.
        SyncChange local = place("aaaa", merge.stampFor(c.localClockMs), 1, 30);
        EXPECT_GE(local.timeMs, c.localClockMs);
        merge.take(local);
        EXPECT_EQ(merge.newestFor("/home/ana/Dune", kMedia).place->place.seconds, 30);
    }
}

TEST(SyncMerge, AChangeTakenTwiceChangesNothing) {
    SyncMerge merge;
    EXPECT_TRUE(merge.take(place("bbbb", 2000, 1, 20)));
    // False means that nothing newer came in: first for the very same change, then for an older
    // one from another computer.
    EXPECT_FALSE(merge.take(place("bbbb", 2000, 1, 20)));
    EXPECT_FALSE(merge.take(place("aaaa", 1000, 1, 10)));
    EXPECT_EQ(merge.newestFor("/home/ana/Dune", kMedia).place->place.seconds, 20);
}

// Details are a unit of their own: a newer place does not undo them; a forget clears both.
TEST(SyncMerge, ThePlaceAndTheDetailsAreSeparateUnits) {
    SyncMerge merge;
    SyncChange details = change("aaaa", 3000, 1, SyncChange::Kind::Details);
    details.details = {{"speed", "1.5"}};
    merge.take(details);
    // Newer than the details at 3000, so the speed would be lost here if both were kept as one
    // change.
    merge.take(place("bbbb", 4000, 1, 20));
    SyncMerge::Newest newest = merge.newestFor("/home/ana/Dune", kMedia);
    EXPECT_EQ(newest.place->computer, "bbbb");
    EXPECT_EQ(newest.details->details.at("speed"), "1.5");
    merge.take(forgetOf("bbbb", 5000, 2));
    newest = merge.newestFor("/home/ana/Dune", kMedia);
    EXPECT_EQ(newest.place->kind, SyncChange::Kind::Forget);
    // The forget at 5000 is newer than both and is given in place of each, not as a null pointer.
    EXPECT_EQ(newest.details->kind, SyncChange::Kind::Forget);
}

TEST(SyncChangeFormat, EveryKindReadsBackAndAnyDamageIsRefused) {
    // The key and the values hold the characters that could be mistaken for the format's own: tab,
    // equals sign, backslash and line break. An empty value must come back as well.
    SyncChange details = change("aaaa", 1767000000000, 7, SyncChange::Kind::Details, 0,
                                "/home/ana/Tab\there=and\\back\nline", std::nullopt);
    details.details = {{"speed", "1.25"}, {"subtitle_file", "/x/a=b\tc.srt"}, {"audio_track", ""}};
    SyncChange placed = place("aaaa", 1767000000001, 8, 754.213);
    // Not the 1 that change() fills in, so that a dropped entry number would show.
    placed.place.entryNumber = 3;
    for (const SyncChange& c : {details, placed, forgetOf("aaaa", 1767000000002, 9)}) {
        std::string line = encodeChange(c);
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        // A file is a run of lines, so a line break inside a key must be written some other way or
        // it would split the change in two.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(decodeChange(line), c);
        // Flipping the lowest bit turns a digit into another digit, 0 into 1, so the line can
        // still look well formed; the damage must be noticed at each byte, whichever field it
        // falls in.
        for (std::size_t at = 0; at < line.size(); ++at) {
            std::string damaged = line;
            damaged[at] ^= 0x01;
            EXPECT_FALSE(decodeChange(damaged)) << "damage at " << at;
        }
        EXPECT_FALSE(decodeChange(line.substr(0, line.size() - 1)));
    }
}

} // namespace
} // namespace tundrex::testing
