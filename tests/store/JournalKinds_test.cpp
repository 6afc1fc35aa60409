// The journal's second version: forgets, re-keyings, fingerprints and details, each in slotCount of
// its own that a reader of the first version passes over; what a damaged slot costs; how a whole
// write folds them into the store, the index and "Tundrex.details"; and that the previous
// release, built from its commit, loses none of the places around them.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/Cleaning.h"
#include "store/ClipDetails.h"
#include "store/ClipIndex.h"
#include "store/Journal.h"
#include "store/PositionStore.h"
#include "tests/support/Commands.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace tundrex::testing {
namespace {

// Tests the journal's records at two levels. The first fixture drives a Journal directly: records
// are appended, read back through the file, and damaged in single slots. The second works through
// a PositionStore in a data folder of its own, where what one store journals is read by others
// opened on the same folder, standing for a restart or another copy, until a whole write folds it
// into the store file, the index and the details file. The last test hands such folders to the
// previous release's companion command and reads back what that leaves. The helpers at the top
// build one record of each kind and compare two.
JournalRecord Forget(const std::string& key) {
    JournalRecord record;
    record.kind = JournalRecord::Kind::Forget;
    record.key = key;
    return record;
}

// Starts from a forget only to have the key filled in; the kind is then replaced. The two helpers
// below do the same.
JournalRecord Rekey(const std::string& key, const std::string& newKey) {
    JournalRecord record = Forget(key);
    record.kind = JournalRecord::Kind::Rekey;
    record.newKey = newKey;
    return record;
}

JournalRecord Print(const std::string& key, Fingerprint fingerprint) {
    JournalRecord record = Forget(key);
    record.kind = JournalRecord::Kind::Fingerprint;
    record.fingerprint = fingerprint;
    return record;
}

JournalRecord Details(const std::string& key,
                      std::vector<std::pair<std::string, std::string>> details) {
    JournalRecord record = Forget(key);
    record.kind = JournalRecord::Kind::Details;
    record.details = std::move(details);
    return record;
}

// Compares what the kind carries. For a place this is the whole path field, all kPathNameBytes of
// it, so that bytes after the end of the name count too. The kinds with a key compare every field,
// and those a kind does not use have to come back as they are by default.
bool Same(const JournalRecord& a, const JournalRecord& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == JournalRecord::Kind::Place)
        return std::string(a.place.pathName, kPathNameBytes) ==
                   std::string(b.place.pathName, kPathNameBytes) &&
               a.place.entryNum == b.place.entryNum && a.place.posSec == b.place.posSec;
    if (a.kind == JournalRecord::Kind::Folded) return a.folded == b.folded;
    return a.key == b.key && a.newKey == b.newKey && a.fingerprint == b.fingerprint &&
           a.details == b.details;
}

// Every test gets a new temporary folder, so its journal does not exist until the first append.
class JournalKinds : public ::testing::Test {
protected:
    std::string path() const { return temp.file("Tundrex.journal"); }
    // All records go in with one append and come back in the order they were given. An append adds
    // to what the file holds, so a test that calls this more than once removes the file first.
    std::vector<JournalRecord> appendAndRead(const std::vector<JournalRecord>& records) {
        Journal journal(files);
        journal.setPath(path());
        std::size_t count = 0;
        EXPECT_EQ(journal.append(records, count), Journal::Result::Done);
        std::vector<JournalRecord> read;
        EXPECT_TRUE(journal.read(read));
        return read;
    }
    // Uses a new Journal, so that the result comes from the file alone and not from anything an
    // earlier object remembers.
    std::vector<JournalRecord> readBack() {
        Journal journal(files);
        journal.setPath(path());
        std::vector<JournalRecord> read;
        EXPECT_TRUE(journal.read(read));
        return read;
    }

    TempFolder temp;
    PosixFiles files;
};

TEST_F(JournalKinds, EachKindReadsBackAsItWasWritten) {
    // Exactly kPathNameBytes long, the longest key that is taken: one byte more is refused in the
    // next test. As a forget it needs a second slot.
    const std::string longKey = "/" + std::string(kPathNameBytes - 1, 'k');
    const std::string longValue(1500, 'v'); // seven slotCount with its key and name
    struct Case {
        const char* name;
        JournalRecord record;
        std::size_t slotCount;
    };
    // The tab and the line break in a title have to come back unchanged, and a detail with an
    // empty value is a record like any other. Added up, the cases take 1+1+1+2+1+1+1+7+1 = 16
    // slots.
    const Case cases[] = {
        {"place", JournalRecord::ofPlace(makeFilePos("/music/a", 3, 4.5)), 1},
        {"fold", JournalRecord::ofFold({1, 2, 3, 4}), 1},
        {"forget", Forget("/music/a"), 1},
        {"forget of a long key", Forget(longKey), 2},
        {"re-keying", Rekey("/music/old", "/music/new"), 1},
        {"fingerprint", Print("/music/a", {123456789, 0xFEDCBA9876543210}), 1},
        {"details", Details("/music/a", {{"speed", "1.25"}, {"title", "Tab\tand\nline"}}), 1},
        {"details over several slotCount", Details("/music/a", {{"note", longValue}}), 7},
        {"empty value", Details("/music/a", {{"speed", ""}}), 1},
    };
    std::vector<JournalRecord> all;
    std::size_t slotCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(journalSlotsOf(c.record), c.slotCount);
        slotCount += c.slotCount;
        all.push_back(c.record);
    }
    const std::vector<JournalRecord> read = appendAndRead(all);
    ASSERT_EQ(read.size(), all.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_TRUE(Same(read[k], all[k])) << cases[k].name;
    // The file is exactly as long as journalSlotsOf foretold, 16 slots here: no header, and
    // nothing between the records.
    EXPECT_EQ(std::filesystem::file_size(path()), slotCount * kJournalRecordBytes);
}

TEST_F(JournalKinds, ARecordThatCannotBeRecordedWritesNothing) {
    const std::string tooLong(3000, 'v');
    // What cannot be recorded: a value too long for a record (1500 bytes fit, 3000 do not), an
    // empty key, a key one byte over the limit, a re-keying to an empty key, and a detail without
    // a name. journalSlotsOf answers 0 for each.
    const JournalRecord refused[] = {
        Details("/music/a", {{"note", tooLong}}),     Forget(""),
        Forget(std::string(kPathNameBytes + 1, 'k')), Rekey("/music/a", ""),
        Details("/music/a", {{"", "no name"}}),
    };
    for (const JournalRecord& record : refused) {
        EXPECT_EQ(journalSlotsOf(record), 0u);
        Journal journal(files);
        journal.setPath(path());
        std::size_t count = 0;
        // The place ahead of the refused record is a good one, yet it is not written either, and
        // the file is not even created. An append takes all of its records or none, so they have
        // to be checked before the file is opened.
        EXPECT_EQ(journal.append({JournalRecord::ofPlace(makeFilePos("/p", 1, 1)), record}, count),
                  Journal::Result::WriteFailed);
        EXPECT_FALSE(std::filesystem::exists(path()));
    }
}

// Each slot checks on its own: a damaged one costs the record it belongs to, no other.
TEST_F(JournalKinds, ADamagedSlotCostsItsRecordOnly) {
    const std::vector<JournalRecord> records = {
        JournalRecord::ofPlace(makeFilePos("/first", 1, 1.0)),
        Details("/music/a", {{"note", std::string(600, 'n')}}), // slotCount 1 to 3
        JournalRecord::ofPlace(makeFilePos("/last", 2, 2.0)),
    };
    // The offsets below count on this: slot 0 is the first place, slots 1 to 3 are the details and
    // slot 4 is the last place. Another length of note would move the flips to other records.
    ASSERT_EQ(journalSlotsOf(records[1]), 3u);
    struct Case {
        const char* name;
        std::size_t flipAt;
        std::vector<std::size_t> kept;
    };
    // Each case names the byte to flip and the indexes of the records that remain. For example 2 *
    // kJournalRecordBytes + 100 falls in slot 2, the middle of the details: the whole record goes,
    // though its slots 1 and 3 are good, and records 0 and 2 stay.
    const Case cases[] = {
        {"the first place", 20, {1, 2}},
        {"the details' first slot", kJournalRecordBytes + 100, {0, 2}},
        {"the details' middle slot", 2 * kJournalRecordBytes + 100, {0, 2}},
        {"the details' last slot's number", 3 * kJournalRecordBytes + 8, {0, 2}},
        {"the last place", 4 * kJournalRecordBytes + 30, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the records would be appended behind those of the round before, and the
        // damaged journal would hold more than three.
        std::filesystem::remove(path());
        appendAndRead(records);
        std::string bytes = ReadWholeFile(path());
        bytes[c.flipAt] ^= 0x10;
        WriteWholeFile(path(), bytes);
        const std::vector<JournalRecord> read = readBack();
        ASSERT_EQ(read.size(), c.kept.size());
        for (std::size_t k = 0; k < read.size(); ++k)
            EXPECT_TRUE(Same(read[k], records[c.kept[k]])) << k;
    }
}

// A reader of the first version takes every slot of the new kinds for the fold mark of a file
// that cannot exist, so it neither stops at them nor folds anything away by them.
TEST_F(JournalKinds, AFirstVersionReaderTakesTheNewSlotsForFoldsOfNoFile) {
    const std::vector<JournalRecord> records = {Forget("/a"), Rekey("/a", "/b"),
                                                Print("/a", {1, 2}),
                                                Details("/a", {{"note", std::string(400, 'n')}})};
    appendAndRead(records);
    const std::string bytes = ReadWholeFile(path());
    const std::size_t slotCount = bytes.size() / kJournalRecordBytes;
    // One slot each for the forget, the re-keying and the fingerprint, and two for the details
    // with their note of 400 bytes.
    ASSERT_EQ(slotCount, 5u);
    for (std::size_t k = 0; k < slotCount; ++k) {
        JournalRecord seen;
        // Decodes one slot at a time, as a reader of the first version does, with the slot's
        // number beside its bytes. A continuation slot has to pass this too, not only the first
        // slot of a record.
        ASSERT_TRUE(decodeJournalRecord(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                            k * kJournalRecordBytes,
                                        k, seen));
        EXPECT_EQ(seen.kind, JournalRecord::Kind::Folded);
        // No file has a size of -1, so the mark matches no store file. It must differ from a
        // default Identity as well, or it could match where no identity was filled in.
        EXPECT_EQ(seen.folded.size, -1);
        EXPECT_NE(seen.folded, Files::Identity{});
    }
}

// ---- The store ----

class JournalKindsStore : public ::testing::Test {
protected:
    // Runs after the members are made, so XDG_DATA_HOME already points into the temporary folder
    // and findAppDataFolder does not give the user's own data.
    void SetUp() override {
        store.openFolder(findAppDataFolder());
        ASSERT_TRUE(store.canSave());
        store.load();
    }
    std::string file(const std::string& name) const { return temp.file("share/Mirabont/" + name); }
    // Opens a second store on the same folder while the first is still there and has saved
    // nothing: what it finds can only come from the disk. This stands for a start after a crash,
    // or for another copy. Its messages are kept apart from those of the first store.
    std::unique_ptr<PositionStore> restarted() {
        auto next = std::make_unique<PositionStore>(files, restartMessages);
        next->openFolder(findAppDataFolder());
        next->load();
        next->sort();
        return next;
    }

    // The order matters: members are made from top to bottom and destroyed from bottom to top. The
    // folder comes before the variable that names it, and the files and messages come before the
    // store that is given them and go after it.
    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.file("share").c_str()};
    PosixFiles files;
    MessageRecorder messages;
    MessageRecorder restartMessages;
    PositionStore store{files, messages};
};

TEST_F(JournalKindsStore, EachKindIsDurableAtOnceAndFoldedByTheNextWholeWrite) {
    ::testing::internal::CaptureStderr();
    store.record("/music/forgotten", {1, 1.0});
    store.record("/music/moving", {2, 2.0});
    store.record("/music/kept", {3, 3.0});
    store.recordDetails("/music/forgotten", {{"speed", "2"}});
    store.recordDetails("/music/moving", {{"title", "On the move"}});
    store.recordDetails("/music/kept", {{"speed", "1.5"}, {"tracks", "a=2\ts=1"}});
    // An empty value takes a detail away: "speed" is gone afterwards, "length" is added, and
    // "tracks", which this record does not name, stays.
    store.recordDetails("/music/kept", {{"speed", ""}, {"length", "3600"}});
    store.recordForget("/music/forgotten");
    store.recordRekey("/music/moving", "/music/moved");
    store.recordFingerprint("/music/kept", {4096, 77});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A journal that cannot be written is told on stderr, as the next test shows. Silence here
    // means that every record was taken at once.
    EXPECT_EQ(err, "");

    // What any reader has to find, whether from the journal or after the fold. A forget takes the
    // details with the place, and a re-keying moves both to the new key and leaves nothing under
    // the old one.
    auto expectAll = [&](PositionStore& reader) {
        EXPECT_EQ(reader.find("/music/forgotten"), std::nullopt);
        EXPECT_EQ(reader.find("/music/moving"), std::nullopt);
        EXPECT_EQ(reader.find("/music/moved"), (StoredPlace{2, 2.0}));
        EXPECT_EQ(reader.find("/music/kept"), (StoredPlace{3, 3.0}));
        EXPECT_EQ(reader.details("/music/forgotten"), ClipDetails{});
        EXPECT_EQ(reader.details("/music/moving"), ClipDetails{});
        EXPECT_EQ(reader.details("/music/moved"), (ClipDetails{{"title", "On the move"}}));
        EXPECT_EQ(reader.details("/music/kept"),
                  (ClipDetails{{"length", "3600"}, {"tracks", "a=2\ts=1"}}));
    };
    {
        SCOPED_TRACE("a start after a crash");
        expectAll(*restarted());
    }

    // Another copy's whole write folds what this copy journaled.
    std::unique_ptr<PositionStore> other = restarted();
    other->save();
    EXPECT_EQ(ReadWholeFile(file("Tundrex.journal")), "");
    // The clips stand in the order of their keys and the details in the order of their names. Tabs
    // and equals signs separate the fields, so inside a value they are escaped: "a=2", a tab and
    // "s=1" become a\x3D2\x09s\x3D1.
    EXPECT_EQ(ReadWholeFile(file("Tundrex.details")),
              "Tundrex details 1\n"
              "/music/kept\tlength=3600\ttracks=a\\x3D2\\x09s\\x3D1\n"
              "/music/moved\ttitle=On the move\n");
    std::vector<IndexEntry> index;
    ASSERT_EQ(readIndexFile(files, file("Tundrex.idx"), index), IndexRead::Done);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].key, "/music/kept");
    EXPECT_EQ(index[0].fingerprint, (Fingerprint{4096, 77}));
    {
        SCOPED_TRACE("a start after the whole write");
        expectAll(*restarted());
        // The first store is asked again as well: its answers must not change because another copy
        // emptied the journal under it.
        expectAll(store);
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(restartMessages.shown.empty());
}

// What the journal did not take waits in memory for the next whole write, and is read
// meanwhile.
TEST_F(JournalKindsStore, DetailsTheJournalDidNotTakeGoWithTheNextWholeWrite) {
    FaultyFiles faulty;
    // The test needs a store over files that can fail; the fixture's own store runs on real ones.
    PositionStore writer(faulty, messages);
    writer.openFolder(findAppDataFolder());
    writer.load();
    writer.record("/music/a", {1, 1.0});
    // Set only after the place is recorded, so that the write which fails is the journal's write
    // of the details.
    faulty.failOn(FaultyFiles::Op::Write, 1);
    ::testing::internal::CaptureStderr();
    writer.recordDetails("/music/a", {{"speed", "2"}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Tundrex: cannot write to the journal " + file("Tundrex.journal") + "\n");
    // The same question to two readers: the writer answers from memory, while a store opened now
    // finds only what is on the disk, where the details are still missing.
    EXPECT_EQ(writer.details("/music/a"), (ClipDetails{{"speed", "2"}}));
    EXPECT_EQ(restarted()->details("/music/a"), ClipDetails{});

    writer.save();
    EXPECT_EQ(ReadWholeFile(file("Tundrex.details")), "Tundrex details 1\n/music/a\tspeed=2\n");
    EXPECT_EQ(restarted()->details("/music/a"), (ClipDetails{{"speed", "2"}}));
    EXPECT_TRUE(messages.shown.empty());
}

// A cleaning folds only the journal's places into the file it writes: the other kinds stay in
// the journal, after its fold mark, for the next whole write.
TEST_F(JournalKindsStore, ACleaningKeepsWhatOnlyAWholeWriteFolds) {
    store.record("/music/gone", {1, 1.0});
    store.recordDetails("/music/gone", {{"title", "Gone"}});
    // Besides the place, one record each of two kinds that a cleaning does not fold.
    store.recordFingerprint("/music/gone", {9, 9});
    Cleaning(store, files, messages).cleanAtStartup();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ParseStoreFile(ReadWholeFile(file("Tundrex.dat"))).size(), 1u); // the place folded
    EXPECT_EQ(restarted()->details("/music/gone"), (ClipDetails{{"title", "Gone"}}));

    // This store has recorded nothing itself. It read the details from the journal, and its whole
    // write moves them to the details file and empties the journal.
    restarted()->save();
    EXPECT_EQ(ReadWholeFile(file("Tundrex.journal")), "");
    EXPECT_EQ(ReadWholeFile(file("Tundrex.details")),
              "Tundrex details 1\n/music/gone\ttitle=Gone\n");
}

TEST_F(JournalKindsStore, ADetailsFileThatIsNoDetailsFileIsLeftAsItIs) {
    // In turn: an empty file, another number in the first line, a line with an empty key, a detail
    // without an equals sign, and an escape cut short. One such line spoils the whole file; it is
    // not passed over.
    const char* const damaged[] = {"", "Tundrex details 2\n", "Tundrex details 1\n\tx=1\n",
                                   "Tundrex details 1\n/a\tnoequals\n",
                                   "Tundrex details 1\n/a\tx=\\x4\n"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        WriteWholeFile(file("Tundrex.details"), text);
        store.recordDetails("/music/a", {{"speed", "2"}});
        ::testing::internal::CaptureStderr();
        store.save();
        // The save tells of the file on stderr and does not replace it, since writing it anew
        // would lose what it holds. The details wait in memory, so the store still answers with
        // them.
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot write the details file " +
                                                                file("Tundrex.details")),
                  std::string::npos);
        EXPECT_EQ(ReadWholeFile(file("Tundrex.details")), text);
        EXPECT_EQ(store.details("/music/a"), (ClipDetails{{"speed", "2"}}));
    }
    EXPECT_TRUE(messages.shown.empty());
}

// ---- The previous release ----

const char* const kPreviousRelease = "d973d77"; // 1.0.16

bool PreviousReleaseIsInHistory() {
    // "cat-file -e" prints nothing and answers with its exit code. The suffix ^{commit} makes it
    // succeed only if the name leads to a commit.
    return runCommand("git", {"-C", TUNDREX_SOURCE_DIR, "cat-file", "-e",
                              QString(kPreviousRelease) + "^{commit}"})
        .succeeded();
}

// The previous release's companion command, built from its commit in this build's folder (once;
// a later run only checks that it is up to date), that target alone.
const QString& PreviousReleaseCommand() {
    // A static local runs the lambda once in a process, so later calls cost nothing. An empty
    // string means that a step failed; it is kept as well, and the build is not tried again in
    // that run.
    static const QString built = [] {
        const std::string root = TUNDREX_BINARY_DIR "/previous-release";
        const QString source = QString::fromStdString(root + "/source");
        const QString build = QString::fromStdString(root + "/build");
        const QString command = build + "/positions/tundrex-positions";
        if (!std::filesystem::exists(root + "/source/CMakeLists.txt")) {
            // Clears what an interrupted run left. The archive is unpacked into a folder of
            // another name, which becomes "source" only once it is complete, so the check above
            // does not take a half-unpacked tree for a whole one.
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root + "/unpacking");
            const CommandRun unpacked =
                runCommand("sh", {"-c", QString("git -C '%1' archive %2 | tar -x -C '%3'")
                                            .arg(TUNDREX_SOURCE_DIR, kPreviousRelease,
                                                 QString::fromStdString(root + "/unpacking"))});
            if (!unpacked.succeeded()) return QString();
            std::filesystem::rename(root + "/unpacking", root + "/source");
        }
        // hardware_concurrency may answer 0 when the number is not known, and the build needs at
        // least one job.
        const QString jobs = QString::number(std::max(1u, std::thread::hardware_concurrency()));
        if (!runCommand("cmake",
                        {"-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                         "-DTUNDREX_BENCHMARKS=OFF"},
                        QProcessEnvironment::systemEnvironment(), 600000)
                 .succeeded() ||
            !runCommand("cmake", {"--build", build, "--target", "tundrex-positions", "-j", jobs},
                        QProcessEnvironment::systemEnvironment(), 1200000)
                 .succeeded())
            return QString();
        return command;
    }();
    return built;
}

// A data folder written by this version, with every kind in the journal, or folded by a whole
// write: the previous release lists and shows every place this version acknowledged, and what
// its own whole write leaves, this version reads.
TEST_F(JournalKindsStore, ThePreviousReleaseShowsEveryPlaceThisVersionAcknowledged) {
    // A history without the commit skips the test, as nothing can be compared. If the commit is
    // there but does not build, the test fails instead.
    if (!PreviousReleaseIsInHistory())
        GTEST_SKIP() << "commit " << kPreviousRelease
                     << " (the previous release) is not in this copy's history (a shallow "
                        "clone?): it cannot be built";
    const QString previous = PreviousReleaseCommand();
    ASSERT_FALSE(previous.isEmpty()) << "the previous release could not be built";

    struct Case {
        const char* name;
        bool wholeWrite; // the journal folded into the store, the index and the details file
    } cases[] = {{"in the journal", false}, {"after a whole write", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Takes the place of the fixture's XDG_DATA_HOME for this round. It has to be set before
        // the writer asks for the data folder, and each case starts with an empty one.
        ScopedEnv data{"XDG_DATA_HOME", folder.file("share").c_str()};
        PositionStore writer(files, messages);
        writer.openFolder(findAppDataFolder());
        writer.load();
        writer.record("/music/one", {1, 1.0});
        writer.save(); // in the store file
        writer.record("/music/two", {2, 2.0});
        // 900 bytes need more slots than the three that 600 took above, so the previous release
        // has several slots in a row to pass over before the places that follow.
        writer.recordDetails("/music/two", {{"note", std::string(900, 'n')}});
        writer.recordFingerprint("/music/two", {1, 2});
        writer.record("/music/old", {6, 6.0});
        // The previous release passes over a re-keying, so it can show "/music/new" from the
        // journal only if a place under the new key is there too. The next line re-keys a clip
        // that has no place.
        writer.recordRekey("/music/old", "/music/new");
        writer.recordRekey("/music/none", "/music/other");
        writer.record("/music/dropped", {7, 7.0});
        writer.recordForget("/music/dropped");
        writer.recordForget("/music/never");
        writer.record("/music/three", {3, 3.0});
        writer.recordDetails("/music/three", {{"speed", "1.5"}});
        // The store file holds entry 1 for this clip and the journal now entry 4: the later one
        // has to win in both cases.
        writer.record("/music/one", {4, 4.0});
        if (c.wholeWrite) {
            writer.record("/music/gone", {8, 8.0});
            writer.forget("/music/gone"); // the user's forget, with its mark: a whole write
            writer.save();
            // If the journal still held anything, the second case would test the same as the
            // first.
            ASSERT_EQ(ReadWholeFile(folder.file("share/Mirabont/Tundrex.journal")), "");
        }
        ASSERT_TRUE(messages.shown.empty());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The command runs in a process of its own, and its environment is given in full, with the
        // same folder the writer used.
        environment.insert("XDG_DATA_HOME", QString::fromStdString(folder.file("share")));
        const CommandRun listed = runCommand(previous, {"list"}, environment);
        ASSERT_TRUE(listed.succeeded()) << listed.describe(previous, {"list"});
        // Each line: the entry, the position, whether the file exists, the path.
        const std::string out = listed.output.toStdString();
        const std::pair<const char*, const char*> acknowledged[] = {
            {"/music/one", "4\t0:00:04.000\t?\t/music/one\n"},
            {"/music/two", "2\t0:00:02.000\t?\t/music/two\n"},
            {"/music/new", "6\t0:00:06.000\t?\t/music/new\n"},
            {"/music/three", "3\t0:00:03.000\t?\t/music/three\n"},
        };
        // Each place is asked for twice: its line has to stand in the list, and "show" has to
        // print that line and nothing else.
        for (const auto& [key, line] : acknowledged) {
            EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
            const CommandRun shown = runCommand(previous, {"show", key}, environment);
            EXPECT_TRUE(shown.succeeded()) << shown.describe(previous, {"show", key});
            EXPECT_EQ(shown.output.toStdString(), line);
        }
        // What this version forgot or moved stays so once folded; in the journal, the previous
        // release passes over the forgets and re-keyings, and keeps the places before them.
        if (c.wholeWrite) {
            // The tab before and the line break after make the key match a whole last column, not
            // a part of a longer path.
            for (const char* key : {"/music/old", "/music/dropped", "/music/gone"})
                EXPECT_EQ(out.find(std::string("\t") + key + "\n"), std::string::npos) << key;
        }

        // Its whole write (an import) keeps every place, and this version reads the store it
        // left.
        WriteWholeFile(folder.file("in.jsonl"), R"({"key":"/imported","entry":5,"position_s":5})"
                                                "\n");
        const QStringList import = {"import", QString::fromStdString(folder.file("in.jsonl"))};
        const CommandRun imported = runCommand(previous, import, environment);
        EXPECT_TRUE(imported.succeeded()) << imported.describe(previous, import);
        // An empty journal shows that the import made a whole write, so the checks below read the
        // store file as the previous release left it.
        EXPECT_EQ(ReadWholeFile(folder.file("share/Mirabont/Tundrex.journal")), "");
        PositionStore next(files, restartMessages);
        next.openFolder(findAppDataFolder());
        next.load();
        next.sort();
        // Only the acknowledged places and the imported one are asked for. In the journal case the
        // previous release kept the places that this version had forgotten or moved, so nothing is
        // expected of "/music/dropped" or "/music/old" here.
        EXPECT_EQ(next.find("/music/one"), (StoredPlace{4, 4.0}));
        EXPECT_EQ(next.find("/music/two"), (StoredPlace{2, 2.0}));
        EXPECT_EQ(next.find("/music/new"), (StoredPlace{6, 6.0}));
        EXPECT_EQ(next.find("/music/three"), (StoredPlace{3, 3.0}));
        EXPECT_EQ(next.find("/imported"), (StoredPlace{5, 5.0}));
    }
}

} // namespace
} // namespace tundrex::testing
