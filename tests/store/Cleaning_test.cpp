// Cleaning the store file of records whose clips are gone, on real files; the file seam fails
// the steps that a root user cannot make fail on a real disk.
#include "platform/PosixFiles.h"
#include "store/Cleaning.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kErrorTitle = "Error Cleaning Invalid Entries";

void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

class CleaningTest : public ::testing::Test {
protected:
    CleaningTest() {
        fs::create_directories(m_root.file("data/Mirabont"));
        fs::create_directories(clips());
        store.openFolder(m_root.file("data"));
    }

    std::string clips() const { return m_root.file("clips"); }
    std::string clip(const std::string& name) const { return clips() + "/" + name; }
    std::string storeFile() const { return store.storeFilePath(); }
    std::string tmpFile() const { return store.storeFolderPath() + "/Tundrex.tmp"; }

    void WriteStore(const std::vector<StoreRecord>& records) {
        WriteWholeFile(storeFile(), StoreFileBytes(records));
    }
    std::vector<std::string> StoreKeys() const {
        std::vector<std::string> keys;
        for (const auto& r : ParseStoreFile(ReadWholeFile(storeFile())))
            keys.push_back(r.key);
        return keys;
    }
    // Nothing but the store file (and what the test put there) remains in the store folder.
    std::vector<std::string> StoreFolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_root.file("data/Mirabont")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The menu command as the main window gives it while a clip is tracked: the forced save.
    void CleanWhileTracking() {
        cleaning.cleanOnCommand(true, [this] { forcedSave(); });
    }
    // The menu command while no clip is tracked: nothing to record first.
    void CleanWhileWaiting() { cleaning.cleanOnCommand(true, {}); }
    // The startup's cleaning, or the menu command's while nothing plays.
    void Clean(bool automatic) {
        if (automatic)
            cleaning.cleanAtStartup();
        else
            CleanWhileWaiting();
    }

    void ExpectOneError(const std::string& text) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, text);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
        EXPECT_EQ(messages.shown[0].title, kErrorTitle);
    }

    TempFolder m_root;
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    int forcedSaves = 0;
    std::function<void()> forcedSave = [this] { ++forcedSaves; };
    Cleaning cleaning{store, files, messages};
};

// One store holding every kind of match; the cleaned file keeps the matching records, byte for
// byte and in their order, and drops the others.
TEST_F(CleaningTest, KeepsExactlyTheRecordsWhoseKeyNamesAVisibleFile) {
    struct Case {
        const char* key;                // under clips()
        std::vector<const char*> files; // made under clips()
        std::vector<const char*> folders;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"Talk", {"Talk.rm"}, {}, true},
        {"Moved", {"Moved.mp3"}, {}, true},       // now under another extension
        {"Bare", {"Bare"}, {}, true},             // no extension at all
        {"Two.dots", {"Two.dots.x.y"}, {}, true}, // "<key>.<anything>"
        {"Gone", {}, {}, false},
        {"Near", {"Near 2.rm", "Near-1.rm", "Nearly.rm", "Near"}, {}, true},
        {"Prefix", {"Prefix 2.rm", "Prefix-1.rm", "Prefixed.rm"}, {}, false},
        {"Skip", {"Skip 2.rm", "Skip-1.rm", "Skip,3", "Skip.ogg", "Skipped.rm"}, {}, true},
        {"Folder", {}, {"Folder"}, true},          // a folder played as one clip
        {"Season.1", {}, {"Season.1"}, true},      // a folder's whole name is its key
        {"Season", {}, {"Season.2"}, false},       // no extension is cut from a folder
        {"Dir", {}, {"Dir.d", "Dirs"}, false},     // only the folder's exact name
        {"Shows ", {}, {"Shows "}, true},          // the key's blank went into the padding
        {".HiddenDir", {}, {".HiddenDir"}, false}, // a hidden folder is no clip
        {".Hidden", {".Hidden.rm", ".Hidden"}, {}, false},
        {"Br[a]ck", {"Br[a]ck.ogg"}, {}, true},
        {"Gl[o]b", {"Glob.ogg", "Glo.ogg"}, {}, false},
        {"St*r", {"Star.ogg", "St.ogg"}, {}, false},
        {"Qu?st", {"Quest.ogg"}, {}, false},
        {"Qu?te", {"Qu?te.ogg"}, {}, true},
        {"Back\\slash", {"Back\\slash.ogg"}, {}, true},
        {"Back\\other", {"Back\\\\other.ogg", "Backother.ogg"}, {}, false},
        {"lost/Talk", {}, {}, false}, // its folder is gone
        {"sub/Deep", {"sub/Deep.flac"}, {}, true},
        {"case", {"Case.ogg"}, {}, false},
        {"Song ", {"Song .ogg"}, {}, true}, // the key's blank went into the padding
        {"Wide", {"Wide   .x.ogg"}, {}, true},
        {"Plain ", {"Plain "}, {}, true}, // blanks and no extension
        {"Tail", {"Tail x.ogg", "Tail_.ogg", "Tail\t.ogg"}, {}, false},
        {"Lead", {" Lead.ogg"}, {}, false},
    };
    std::vector<StoreRecord> records;
    std::vector<StoreRecord> expected;
    int16_t entry = 1;
    for (const auto& c : cases) {
        for (const char* f : c.files)
            Touch(clip(f));
        for (const char* d : c.folders)
            fs::create_directories(clip(d));
        StoreRecord r{clip(c.key), entry++, 10.25 * entry};
        records.push_back(r);
        if (c.kept) expected.push_back(r);
    }
    // Blanks around a key are not part of it, and the record is copied with them unchanged.
    StoreRecord padded{"   " + clip("Talk"), 7, 1.5};
    records.push_back(padded);
    expected.push_back(padded);
    WriteStore(records);

    CleanWhileWaiting();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(expected));
    EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
    // Each folder is listed once, however many records lie in it; the store's folder is
    // listed once too, by the save before the cleaning, for what crashed copies left there.
    EXPECT_EQ(files.calls(FaultyFiles::Op::List), 4); // clips, clips/sub, clips/lost
    ASSERT_EQ(store.records().count(),
              int(expected.size())); // the array is reloaded, in file order
    for (int i = 0; i < store.records().count(); ++i) {
        const std::string& key = expected[i].key;
        const std::size_t start = key.find_first_not_of(' ');
        EXPECT_EQ(store.records().trimmedKey(i + 1),
                  key.substr(start, key.find_last_not_of(' ') + 1 - start));
    }
}

TEST_F(CleaningTest, ATrailingPartialRecordIsDropped) {
    Touch(clip("A.ogg"));
    Touch(clip("B.ogg"));
    std::vector<StoreRecord> records = {{clip("A"), 1, 1.0}, {clip("B"), 2, 2.0}};
    WriteWholeFile(storeFile(), StoreFileBytes(records) + std::string(100, 'z'));

    cleaning.cleanAtStartup();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(records));
}

TEST_F(CleaningTest, ALeftoverTemporaryFileAddsNothing) {
    Touch(clip("A.ogg"));
    Touch(clip("Old.ogg"));
    std::vector<StoreRecord> leftover;
    for (int i = 0; i < 5; ++i)
        leftover.push_back({clip("Old"), int16_t(i + 1), 3.0});
    WriteWholeFile(tmpFile(), StoreFileBytes(leftover));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});

    cleaning.cleanAtStartup();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(StoreKeys(), std::vector<std::string>{clip("A")});
    EXPECT_FALSE(FileExists(tmpFile()));
}

TEST_F(CleaningTest, AMissingStoreFileIsCreatedEmpty) {
    cleaning.cleanAtStartup();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(FileExists(storeFile()));
    EXPECT_EQ(ReadWholeFile(storeFile()), "");
    EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
}

TEST_F(CleaningTest, ALinkedStoreFileKeepsItsLinkAndItsTargetIsCleaned) {
    // The store kept in a synced folder, linked from the data folder.
    Touch(clip("A.ogg"));
    const std::string target = m_root.file("synced/Tundrex.dat");
    fs::create_directories(m_root.file("synced"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 2.0}});
    fs::rename(storeFile(), target);
    fs::create_symlink(target, storeFile());
    store.load();

    CleanWhileWaiting();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(fs::is_symlink(storeFile()));
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(target)),
              (std::vector<StoreRecord>{{clip("A"), 1, 1.0}}));
    EXPECT_EQ(store.records().count(), 1);
}

TEST_F(CleaningTest, AManualRunThatDropsEveryRecordLeavesAnEmptyStore) {
    WriteStore({{clip("X"), 1, 1.0}, {clip("Y"), 1, 2.0}});
    store.load();
    ASSERT_EQ(store.records().count(), 2);

    CleanWhileWaiting();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), "");
    EXPECT_EQ(store.records().count(), 0);
    EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
}

TEST_F(CleaningTest, TheCommandIsRefusedWhenNotAllowedNow) {
    WriteStore({{clip("Gone"), 1, 1.0}});
    const std::string before = ReadWholeFile(storeFile());

    cleaning.cleanOnCommand(false, [this] { forcedSave(); });

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "You cannot do cleaning now!");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(messages.shown[0].title, "Cleaning Not Allowed");
    EXPECT_EQ(ReadWholeFile(storeFile()), before);
    EXPECT_EQ(forcedSaves, 0);
    EXPECT_EQ(files.calls(FaultyFiles::Op::Open), 0);
}

// Refused comes first: without a store the command is still refused with its message.
TEST_F(CleaningTest, TheRefusalComesBeforeTheStoreIsConsidered) {
    store.openFolder(std::nullopt);
    cleaning.cleanOnCommand(false, [this] { forcedSave(); });
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "You cannot do cleaning now!");
}

TEST_F(CleaningTest, DoesNothingWithoutAStore) {
    for (bool folderGiven : {false, true}) {
        for (bool command : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "folder " << folderGiven << " command " << command);
            if (folderGiven) {
                files.failOn(FaultyFiles::Op::Lookup, 1); // the store folder cannot be looked up
                store.openFolder(m_root.file("data"));
            } else {
                store.openFolder(std::nullopt);
            }
            ASSERT_FALSE(store.canSave());
            const int opensBefore = files.calls(FaultyFiles::Op::Open);
            if (command)
                CleanWhileTracking();
            else
                cleaning.cleanAtStartup();
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(forcedSaves, 0);
            EXPECT_EQ(files.calls(FaultyFiles::Op::Open), opensBefore);
            EXPECT_TRUE(StoreFolderNames().empty());
        }
    }
}

// The forced save records the current clip in the array; the array then goes to the store file
// before the file is cleaned, and comes back from it afterwards.
TEST_F(CleaningTest, AManualRunWhileTrackingSavesTheCurrentClipFirst) {
    Touch(clip("Playing.ogg"));
    Touch(clip("Other.ogg"));
    WriteStore({{clip("Gone"), 1, 1.0}, {clip("Other"), 2, 2.0}, {clip("Playing"), 1, 5.0}});
    store.load();
    ASSERT_EQ(store.records().count(), 3);
    std::string fileAtForcedSave;
    forcedSave = [&] {
        ++forcedSaves;
        fileAtForcedSave = ReadWholeFile(storeFile());
        store.setPlaces({{std::string(store.records().trimmedKey(3)), {4, 754.25}}});
    };

    CleanWhileTracking();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(forcedSaves, 1);
    // The forced save came before the array was written to the file.
    EXPECT_EQ(ParseStoreFile(fileAtForcedSave).size(), 3u);
    EXPECT_EQ(ParseStoreFile(fileAtForcedSave)[2].posSec, 5.0);
    auto cleaned = ParseStoreFile(ReadWholeFile(storeFile()));
    ASSERT_EQ(cleaned.size(), 2u);
    EXPECT_EQ(cleaned[1].key, clip("Playing"));
    EXPECT_EQ(cleaned[1].entryNum, 4);
    EXPECT_EQ(cleaned[1].posSec, 754.25);
    ASSERT_EQ(store.records().count(), 2); // reloaded from the cleaned file
    EXPECT_EQ(store.records().trimmedKey(1), clip("Other"));
    EXPECT_EQ(store.records().at(2).entryNum, 4);
}

TEST_F(CleaningTest, AManualRunWhileWaitingStillWritesTheArrayFirst) {
    Touch(clip("A.ogg"));
    WriteStore({{clip("A"), 1, 1.0}});
    store.load();
    store.setPlaces({{std::string(store.records().trimmedKey(1)), {3, 9.5}}}); // in memory only

    CleanWhileWaiting();

    EXPECT_EQ(forcedSaves, 0);
    auto cleaned = ParseStoreFile(ReadWholeFile(storeFile()));
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned[0].entryNum, 3);
    EXPECT_EQ(cleaned[0].posSec, 9.5);
}

// Startup cleans before the array is loaded: neither a save nor a reload.
TEST_F(CleaningTest, AnAutomaticRunLeavesTheArrayAlone) {
    Touch(clip("A.ogg"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
    store.load();
    store.setPlaces({{std::string(store.records().trimmedKey(1)), {3, 9.5}}});

    cleaning.cleanAtStartup();

    EXPECT_EQ(forcedSaves, 0);
    EXPECT_EQ(store.records().count(), 2);
    auto cleaned = ParseStoreFile(ReadWholeFile(storeFile()));
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned[0].entryNum, 1);
}

// A folder that cannot be listed (a drive unplugged, a share unreachable, a folder deleted or
// out of reach) holds no clip for the command, but keeps its records at the automatic
// cleaning. A folder that is listed and lacks the clip drops the record in both.
TEST_F(CleaningTest, AFolderThatCannotBeListedKeepsItsRecordsOnlyAtTheAutomaticCleaning) {
    struct Case {
        const char* what;
        std::string key;
        bool failTheListing; // through the file seam: the first listing fails
    };
    Touch(clip("a/One.ogg"));
    Touch(clip("plain"));
    fs::create_directories(clip("empty"));
    const std::vector<Case> unlistable = {
        {"a listing that fails", clip("a/One"), true},
        {"a missing folder", clip("unplugged/Album/Two"), false},
        {"a file where the folder should be", clip("plain/Three"), false},
    };
    for (bool automatic : {true, false}) {
        for (const Case& c : unlistable) {
            SCOPED_TRACE(::testing::Message()
                         << c.what << (automatic ? ", automatic" : ", command"));
            messages.shown.clear();
            files.reset();
            const StoreRecord record{c.key, 2, 30.5};
            const StoreRecord listedButGone{clip("empty/Gone"), 1, 1.0};
            WriteStore({record, listedButGone});
            store.load();
            // The command's save lists the store folder first.
            if (c.failTheListing) files.failOn(FaultyFiles::Op::List, automatic ? 1 : 2);

            Clean(automatic);

            EXPECT_TRUE(messages.shown.empty());
            const std::vector<StoreRecord> left = ParseStoreFile(ReadWholeFile(storeFile()));
            EXPECT_EQ(left,
                      automatic ? std::vector<StoreRecord>{record} : std::vector<StoreRecord>{});
        }
    }
}

// A name that ends in a blank ("Song .ogg") gives a key that ends in one, which the record's
// padding swallows; both cleanings find the clip again and keep its record.
TEST_F(CleaningTest, AClipWhoseNameEndsInABlankKeepsItsRecord) {
    const std::vector<std::string> names = {"Song .ogg", "Two  .live.flac", "Bare ", " .ogg"};
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "command");
        std::vector<StoreRecord> records;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string folder = "blank" + std::to_string(i) + "/";
            Touch(clip(folder + names[i]));
            // The key as the clip gives it: the name without its last extension.
            std::string key = clip(folder + names[i]);
            const std::size_t dot = key.rfind('.');
            if (dot != std::string::npos && dot > key.rfind('/')) key.resize(dot);
            records.push_back({key, std::int16_t(i + 1), 1.5});
        }
        records.push_back({clip("blank0/Song2 "), 9, 9.0}); // gone
        WriteStore(records);
        store.load();

        Clean(automatic);

        EXPECT_TRUE(messages.shown.empty());
        records.pop_back();
        EXPECT_EQ(ReadWholeFile(storeFile()), StoreFileBytes(records));
    }
}

// Keys over 260 bytes on real files: records in the new form (with the digest) and in the
// former form (cut at 260 bytes) name no file, so both stay, whether their clips exist or
// not; so does any key that reaches the field's last bytes. A shorter gone key is dropped, even
// one that holds the digest mark's byte, as a file name may; a control character names a file
// like any other byte.
TEST_F(CleaningTest, ARecordWhoseKeyMayBeCutIsKept) {
    const std::string deep = clip(std::string(200, 'd') + "/" + std::string(100, 'e'));
    Touch(deep + " 01.ogg");
    Touch(deep + " 02.ogg");
    Touch(clip("Tab\tand\x1F" "mark.ogg"));
    const std::string base = clip("");
    auto padTo = [&](std::size_t length) { return base + std::string(length - base.size(), 'n'); };
    const std::vector<StoreRecord> kept = {
        {storedKeyForm(deep + " 01"), 1, 1.0},
        {storedKeyForm(deep + " 02"), 2, 2.0},
        {storedKeyForm(deep + " 03"), 3, 3.0}, // gone, but its name cannot be told
        {formerStoredKeyForm(deep + " 01"), 4, 4.0},
        {padTo(257), 5, 5.0}, // gone, but may be a key cut before a four-byte character
        {clip("Tab\tand\x1F" "mark"), 7, 7.0},
    };
    const std::vector<StoreRecord> gone = {{padTo(256), 6, 6.0},
                                           {clip("Gone\x1F" "0123456789abcdef"), 8, 8.0}};
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "command");
        std::vector<StoreRecord> records = kept;
        records.insert(records.end(), gone.begin(), gone.end());
        WriteStore(records);
        store.load();

        Clean(automatic);

        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(ParseStoreFile(ReadWholeFile(storeFile())), kept);
    }
}

// Real faults: a folder where a file should be.
TEST_F(CleaningTest, AStoreFileThatCannotBeOpenedIsReported) {
    fs::create_directories(storeFile());
    cleaning.cleanAtStartup();
    ExpectOneError("Failed to open the original file!");
    EXPECT_TRUE(fs::is_directory(storeFile()));
    EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
}

// The cleaned records go to a new sibling of the store file; one that cannot be made is
// reported, and the folder at the old temporary file's name, the user's, stays as it is.
TEST_F(CleaningTest, ATemporaryFileThatCannotBeMadeIsReportedAndNothingIsDeleted) {
    WriteStore({{clip("Gone"), 1, 1.0}});
    const std::string before = ReadWholeFile(storeFile());
    fs::create_directories(tmpFile() + "/inside");
    files.failOn(FaultyFiles::Op::Open, 3); // the lock file, the store file, the sibling

    cleaning.cleanAtStartup();

    ExpectOneError("Failed to open the temporary file!");
    EXPECT_EQ(ReadWholeFile(storeFile()), before);
    EXPECT_TRUE(fs::is_directory(tmpFile() + "/inside"));
    EXPECT_TRUE(TemporarySiblings(storeFile()).empty());
}

TEST_F(CleaningTest, AFolderAtTheOldTemporaryFilesNameIsLeftAlone) {
    Touch(clip("A.ogg"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
    fs::create_directories(tmpFile() + "/inside");

    cleaning.cleanAtStartup();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(StoreKeys(), std::vector<std::string>{clip("A")});
    EXPECT_TRUE(fs::is_directory(tmpFile() + "/inside"));
}

// A link at the temporary file's name (left there, or planted) is removed as the entry it is,
// wherever it leads: the cleaning never writes through it nor touches what it leads to.
TEST_F(CleaningTest, ALinkAtTheTemporaryFilesNameIsRemovedAndNeverWrittenThrough) {
    const std::string victim = m_root.file("victim");
    const std::string victimFolder = m_root.file("victim folder");
    WriteWholeFile(victim, "not the store's");
    fs::create_directories(victimFolder + "/inside");
    Touch(clip("A.ogg"));
    for (const std::string& target : {victim, victimFolder, m_root.file("nowhere")}) {
        SCOPED_TRACE(target);
        messages.shown.clear();
        WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
        fs::create_symlink(target, tmpFile());

        cleaning.cleanAtStartup();

        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(StoreKeys(), std::vector<std::string>{clip("A")});
        EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
    }
    EXPECT_EQ(ReadWholeFile(victim), "not the store's");
    EXPECT_TRUE(fs::is_directory(victimFolder + "/inside"));
    EXPECT_FALSE(fs::exists(m_root.file("nowhere")));
}

// However many of its clips the store holds, and however they are spread through the file, a
// folder is listed once; the store file is read once and the result written once.
TEST_F(CleaningTest, EachFolderIsListedOnceAndTheResultWrittenOnce) {
    std::vector<StoreRecord> records;
    std::vector<StoreRecord> expected;
    for (int i = 0; i < 300; ++i) {
        const std::string key = clip("f" + std::to_string(i % 3) + "/Track " + std::to_string(i));
        records.push_back({key, 1, double(i)});
        if (i % 5 == 0) continue;
        Touch(key + ".ogg");
        expected.push_back(records.back());
    }
    WriteStore(records);
    store.load();
    files.reset();
    const int listedBefore = files.calls(FaultyFiles::Op::List);
    const int readBefore = files.calls(FaultyFiles::Op::Read);
    const int writtenBefore = files.calls(FaultyFiles::Op::Write);

    cleaning.cleanAtStartup();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(storeFile())), expected);
    EXPECT_EQ(files.calls(FaultyFiles::Op::List) - listedBefore, 3);
    EXPECT_EQ(files.calls(FaultyFiles::Op::Read) - readBefore, 1);
    EXPECT_EQ(files.calls(FaultyFiles::Op::Write) - writtenBefore, 1);
}

// A folder's listing is the look-up of all its clips: one that goes after its folder was listed
// keeps its record until the next cleaning, one that goes before loses it; a clip that comes
// then is found.
TEST_F(CleaningTest, AClipIsJudgedByItsFoldersListing) {
    struct Case {
        const char* what;
        std::string changed; // the clip removed (or made) just before the second listing
        bool made;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"gone from a folder listed before",
         clip("a/One.ogg"),
         false,
         {clip("a/One"), clip("b/Two")}},
        {"gone from the folder listed next", clip("b/Two.ogg"), false, {clip("a/One")}},
        {"made in the folder listed next",
         clip("b/New.ogg"),
         true,
         {clip("a/One"), clip("b/Two"), clip("b/New")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        files.reset();
        fs::remove_all(clips());
        Touch(clip("a/One.ogg"));
        Touch(clip("b/Two.ogg"));
        WriteStore({{clip("a/One"), 1, 1.0}, {clip("b/Two"), 1, 1.0}, {clip("b/New"), 1, 1.0}});
        files.atCall(FaultyFiles::Op::List, 2, [&] {
            if (c.made)
                Touch(c.changed);
            else
                fs::remove(c.changed);
        });

        cleaning.cleanAtStartup();

        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(StoreKeys(), c.kept);
    }
}

// Faults of the file seam: each leaves the store file as it was and removes the temporary file
// (the store file's new sibling). The steps: the lock file is opened and locked; the store file
// is opened, its size taken and it is read; the sibling is opened, written, its length checked,
// flushed and closed (the store file was closed before), and renamed over the store file.
TEST_F(CleaningTest, AFailedStepLeavesTheStoreFileUntouched) {
    struct Case {
        const char* what;
        FaultyFiles::Op op;
        int n;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"lock file: open", FaultyFiles::Op::Open, 1, "Failed to open the original file!"},
        {"lock file: lock", FaultyFiles::Op::Lock, 1, "Failed to open the original file!"},
        {"store file: open", FaultyFiles::Op::Open, 2, "Failed to open the original file!"},
        {"store file: size", FaultyFiles::Op::Size, 1, "Failed to read from the original file!"},
        {"scan read", FaultyFiles::Op::Read, 1, "Failed to read from the original file!"},
        {"temporary file: open", FaultyFiles::Op::Open, 3, "Failed to open the temporary file!"},
        {"temporary file: write", FaultyFiles::Op::Write, 1, "Error writing the temporary file!"},
        {"temporary file: length", FaultyFiles::Op::Size, 2, "Error copying file!"},
        {"temporary file: flush", FaultyFiles::Op::Sync, 1, "Error writing the temporary file!"},
        {"temporary file: close", FaultyFiles::Op::Close, 2, "Error writing the temporary file!"},
        {"rename over the store file", FaultyFiles::Op::Rename, 1, "Error copying file!"},
    };
    Touch(clip("A.ogg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        files.reset();
        WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
        fs::remove(m_root.file("data/Mirabont/Tundrex.lock"));
        const std::string before = ReadWholeFile(storeFile());
        files.failOn(c.op, c.n);

        cleaning.cleanAtStartup();

        ExpectOneError(c.message);
        EXPECT_EQ(ReadWholeFile(storeFile()), before);
        std::vector<std::string> names = StoreFolderNames();
        std::erase(names, "Tundrex.lock"); // made unless its open is the step that fails
        EXPECT_EQ(names, std::vector<std::string>{"Tundrex.dat"});
    }
}

// Once the cleaned file is renamed over the store file it is in place: a folder flush that
// fails then is no failure of the cleaning, only a line on standard error.
TEST_F(CleaningTest, AFailedFolderFlushAfterTheRenameIsASuccess) {
    Touch(clip("A.ogg"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
    files.failOnEvery(FaultyFiles::Op::SyncDirectory);

    ::testing::internal::CaptureStderr();
    cleaning.cleanAtStartup();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(StoreKeys(), std::vector<std::string>{clip("A")});
    EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
    EXPECT_NE(errors.find("could not be flushed"), std::string::npos) << errors;
}

// The real files, except that a write to the store file's new sibling drops its last record
// and still reports success, as a write that was lost on its way.
class ShortenedTemporaryFile final : public PosixFiles {
public:
    int open(const std::string& p, OpenMode m) override {
        const int fd = PosixFiles::open(p, m);
        if (m == OpenMode::CreateNew && p.find(".new.") != std::string::npos) m_sibling = fd;
        return fd;
    }
    bool write(int fd, const void* b, std::size_t n) override {
        if (fd == m_sibling && n >= kRecordBytes) n -= kRecordBytes;
        return PosixFiles::write(fd, b, n);
    }

private:
    int m_sibling = -1;
};

TEST_F(CleaningTest, ACopyShorterThanTheRecordsWrittenNeverReplacesTheStore) {
    Touch(clip("A.ogg"));
    Touch(clip("B.ogg"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("B"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
    const std::string before = ReadWholeFile(storeFile());
    ShortenedTemporaryFile shortening;
    PositionStore shortStore(shortening, messages);
    shortStore.openFolder(m_root.file("data"));
    Cleaning shortCleaning(shortStore, shortening, messages);

    shortCleaning.cleanAtStartup();

    ExpectOneError("Error copying file!");
    EXPECT_EQ(ReadWholeFile(storeFile()), before);
    EXPECT_EQ(StoreFolderNames(), (std::vector<std::string>{"Tundrex.dat", "Tundrex.lock"}));
}

TEST_F(CleaningTest, AFailedCopyInAManualRunDoesNotReloadTheArray) {
    Touch(clip("A.ogg"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
    store.load();
    // The first rename is the save of the array, the second the cleaning's copy.
    files.failOn(FaultyFiles::Op::Rename, 2);

    CleanWhileWaiting();

    ExpectOneError("Error copying file!");
    EXPECT_EQ(store.records().count(), 2);
    EXPECT_EQ(StoreKeys().size(), 2u);
}

// A temporary file that an earlier cleaning could not delete is removed by the next one; when
// it cannot be, the cleaning is done all the same and the message names the file.
TEST_F(CleaningTest, ATemporaryFileThatCannotBeDeletedIsNamedAndTheNextRunRemovesIt) {
    Touch(clip("A.ogg"));
    WriteStore({{clip("A"), 1, 1.0}, {clip("Gone"), 1, 1.0}});
    WriteWholeFile(tmpFile(), StoreFileBytes({{clip("A"), 1, 1.0}}));
    store.load();
    files.failOn(FaultyFiles::Op::Remove, 1);

    CleanWhileWaiting();

    ExpectOneError("Error deleting the temporary file\r\nDelete the file yourself:\r\n" +
                   tmpFile());
    EXPECT_EQ(StoreKeys(), std::vector<std::string>{clip("A")});
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(tmpFile())).size(), 1u);
    EXPECT_EQ(store.records().count(), 1); // the run went on to the reload

    messages.shown.clear();
    WriteStore({{clip("Gone"), 1, 1.0}});
    cleaning.cleanAtStartup();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadWholeFile(storeFile()), "");
    EXPECT_FALSE(FileExists(tmpFile()));
}

TEST_F(CleaningTest, AFullStoreIsCleanedWithItsOrderKept) {
    std::vector<StoreRecord> records;
    std::vector<StoreRecord> expected;
    for (int i = 0; i < kMaxRecords; ++i) {
        std::string folder = clip("f" + std::to_string(i % 50));
        std::string key = folder + "/Track " + std::to_string(i);
        records.push_back({key, int16_t(i % 100), double(i)});
        if (i % 7 != 0) {
            expected.push_back(records.back());
            fs::create_directories(folder);
            std::ofstream(key + ".ogg");
        }
    }
    // Records beyond what the array holds stay in the file at a load, and are cleaned as the
    // others are.
    Touch(clip("f0/Extra.ogg"));
    records.push_back({clip("f0/Extra"), 1, 1.0});
    expected.push_back(records.back());
    records.push_back({clip("f0/Gone beyond"), 2, 2.0});
    Touch(clip("f1/Extra 2.ogg"));
    records.push_back({clip("f1/Extra 2"), 3, 3.0});
    expected.push_back(records.back());
    WriteStore(records);

    cleaning.cleanAtStartup();

    EXPECT_TRUE(messages.shown.empty());
    // Not EXPECT_EQ: the message would print 8 MB.
    EXPECT_TRUE(ReadWholeFile(storeFile()) == StoreFileBytes(expected));
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(storeFile())).size(), expected.size());
}

// The scan's look-up against the plain reading of "<base>.*", on one crowded folder of names
// built from few letters, so that names share beginnings, endings, lengths and dots.
TEST_F(CleaningTest, TheScanMatchesAsThePlainWildcardReadingDoes) {
    std::mt19937 random(11);
    const std::string letters = "ab. ";
    auto randomName = [&](std::size_t maxLength) {
        std::string name;
        for (std::size_t n = 1 + random() % maxLength; n > 0; --n)
            name += letters[random() % letters.size()];
        return name;
    };
    std::set<std::string> names;
    while (names.size() < 300) {
        std::string name = randomName(20);
        if (name.find_first_not_of(' ') == std::string::npos) continue;
        names.insert(name);
        Touch(clip(name));
    }
    std::vector<std::string> bases;
    for (const std::string& name : names) {
        bases.push_back(name);
        bases.push_back(name.substr(0, random() % name.size()));
    }
    while (bases.size() < 1000)
        bases.push_back(randomName(20));

    std::string records;
    std::string expected;
    std::vector<unsigned char> bytes(kRecordBytes);
    for (const std::string& base : bases) {
        // Blanks at either end of a key are trimmed away: such bases do not stand for a name.
        if (base.empty() || base.front() == ' ' || base.back() == ' ') continue;
        encodeFilePos(makeFilePos(clip(base), 1, 0.5), bytes.data());
        const std::string record(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        records += record;
        // "<base>.*" or "<base><blanks>.*", or the same without the extension.
        const bool exists = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            if (n.front() == '.' || n.compare(0, base.size(), base) != 0) return false;
            std::size_t at = base.size();
            while (at < n.size() && n[at] == ' ')
                ++at;
            return at == n.size() || n[at] == '.';
        });
        if (exists) expected += record;
    }
    ASSERT_GT(expected.size(), kRecordBytes * 100);
    ASSERT_LT(expected.size(), records.size() - kRecordBytes * 100);

    const std::size_t kept = keepRecordsOfExistingClips(
        records.data(), records.size() / kRecordBytes, files, UnlistableFolder::HoldsNoClip);

    ASSERT_EQ(kept * kRecordBytes, expected.size());
    EXPECT_EQ(records.substr(0, expected.size()), expected);
}

} // namespace
} // namespace tundrex::testing
