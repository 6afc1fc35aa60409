// The Continue window's list, made from the store's records, the details file and the journal's
// records since it was written: the order, what each row says, and the clip opened again from
// its key.

#include "platform/PosixFiles.h"
#include "playback/KeySource.h"
#include "store/ContinueList.h"
#include "store/FilePos.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

std::vector<unsigned char> recordsOf(const std::vector<StoreRecord>& records) {
    const std::string bytes = StoreFileBytes(records);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> keysOf(const std::vector<ContinueEntry>& entries) {
    std::vector<std::string> keys;
    for (const ContinueEntry& entry : entries)
        keys.push_back(entry.key);
    return keys;
}

TEST(ContinueList, MostRecentFirstWithTheJournalsChangesAppliedAndUnknownTimesLast) {
    TempFolder folder;
    PosixFiles files;
    ContinueSource source;
    source.records = recordsOf({{"/m/a", 1, 1.0},
                                {"/m/b", 2, 2.0},
                                {"/m/c", 3, 3.0},
                                {"/m/d", 4, 4.0},
                                {"/m/new", 5, 5.0}});
    source.detailsPath = folder.file("Tundrex.details");
    WriteWholeFile(source.detailsPath, "Tundrex details 1\n"
                                       "/m/a\tsaved_at=100\ttitle=A\\x3Dtitle\n"
                                       "/m/b\tsaved_at=300\tentry_count=12\tlength_ms=60000\n"
                                       "/m/c\tsaved_at=200\n"
                                       "/m/old\tsaved_at=50\ttitle=Moved\n");
    // Since the file: c saved again, old moved to new, b forgotten and played again untimed.
    JournalRecord saved;
    saved.kind = JournalRecord::Kind::Details;
    saved.key = "/m/c";
    saved.details = {{"saved_at", "400"}, {"title", "C"}};
    JournalRecord moved;
    moved.kind = JournalRecord::Kind::Rekey;
    moved.key = "/m/old";
    moved.newKey = "/m/new";
    JournalRecord forgot;
    forgot.kind = JournalRecord::Kind::Forget;
    forgot.key = "/m/b";
    source.detailsSinceWrite = {saved, moved, forgot};

    const std::vector<ContinueEntry> entries = continueEntries(files, source);
    EXPECT_EQ(keysOf(entries),
              (std::vector<std::string>{"/m/c", "/m/a", "/m/new", "/m/b", "/m/d"}));
    EXPECT_EQ(entries[0].title, "C");
    EXPECT_EQ(entries[1].title, "A=title");
    EXPECT_EQ(entries[2].title, "Moved");
    EXPECT_EQ(entries[2].savedAtMs, 50);
    EXPECT_EQ(entries[3].savedAtMs, std::nullopt) << "its details went with the forget";
    EXPECT_EQ(entries[3].entryCount, 0);
    EXPECT_EQ(entries[4].place, (StoredPlace{4, 4.0}));

    // A details file that is no details file counts as empty: every place is still listed.
    WriteWholeFile(source.detailsPath, "something else\n");
    source.detailsSinceWrite.clear();
    EXPECT_EQ(keysOf(continueEntries(files, source)),
              (std::vector<std::string>{"/m/a", "/m/b", "/m/c", "/m/d", "/m/new"}));
}

TEST(ContinueList, WhatARowSays) {
    ContinueEntry entry;
    entry.key = "/home/u/Books/The Book";
    entry.place = {10, 125.4};
    EXPECT_EQ(shownTitle(entry), "The Book");
    EXPECT_EQ(entryText(entry), "Entry 10");
    EXPECT_EQ(placeText(entry), "2:05 / unknown");
    EXPECT_EQ(progressPermille(entry), std::nullopt);
    entry.title = "Das Buch";
    entry.entryCount = 12;
    entry.lengthMs = 3723000;
    EXPECT_EQ(shownTitle(entry), "Das Buch");
    EXPECT_EQ(entryText(entry), "Entry 10 of 12");
    EXPECT_EQ(placeText(entry), "2:05 / 1:02:03");
    EXPECT_EQ(progressPermille(entry), 33);
    entry.entryTitle = "Chapter Ten";
    EXPECT_EQ(entryText(entry), "Chapter Ten");
    entry.place.seconds = 1e300; // a stored value beyond the length: a full bar
    EXPECT_EQ(progressPermille(entry), 1000);
    EXPECT_EQ(nameOfClip("/m/Book Vol.1/"), "Book Vol.1");
}

TEST(ContinueList, AKeyOpensItsFileOrFolder) {
    TempFolder folder;
    PosixFiles files;
    namespace fs = std::filesystem;
    const std::string root = folder.path();
    fs::create_directories(root + "/Book Vol.1");
    for (const char* name :
         {"Talk.ogg", "Talk.srt", "Talk.2.mp3", "List.m3u", "Bare", ".Hidden.ogg", "Notes.txt"})
        WriteWholeFile(root + "/" + name, "x");
    const struct {
        const char* key;
        std::optional<std::string> source;
    } cases[] = {
        {"/Book Vol.1", "/Book Vol.1"}, // a folder clip's key is its path
        {"/Talk", "/Talk.2.mp3"},       // media only, the first in natural order
        {"/List", "/List.m3u"},
        {"/Bare", "/Bare"},           // a file without an extension is its own key
        {"/.Hidden", "/.Hidden.ogg"}, // a hidden clip the user played opens too
        {"/Notes", std::nullopt},     // no media
        {"/Gone", std::nullopt},
        {"/No/Such/Folder/Talk", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> found = sourceOfKey(files, root + c.key);
        EXPECT_EQ(found, c.source ? std::optional(root + *c.source) : std::nullopt) << c.key;
    }
}

} // namespace
} // namespace tundrex::testing
