// The companion command tundrex-positions against a real store: in this process through its
// entry point, and as its own process, also while a real copy of the program runs.
#include "clipkey/ClipKey.h"
#include "platform/PosixFiles.h"
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "positions/PositionsCommand.h"
#include "store/ClipIndex.h"
#include "store/PositionStore.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

// Registered while static objects are built, before any test runs; GoogleTest takes ownership of
// the environment, so nothing here deletes it. The pointer exists only to make the call happen at
// namespace scope, hence the attribute.
[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// TUNDREX_BINARY_DIR is a string literal from the build and is joined to the path by literal
// concatenation. Both executables must be built before these tests run, or the tests that start a
// process fail.
const QString kCommand = QStringLiteral(TUNDREX_BINARY_DIR "/positions/tundrex-positions");
const QString kProgram = QStringLiteral(TUNDREX_BINARY_DIR "/app/tundrex");

struct Result {
    // No exit code is negative, so -1 stands for a process that did not finish in time or did not
    // end normally. A test that expects 0, 1 or 2 then fails by itself, without a separate check.
    int status = -1;
    std::string out;
    std::string err;
};

// One user's folders: the data home holds Mirabont, the store folder.
struct Home {
    TempFolder folder;
    PosixFiles files;

    // The folder named "unplugged", which one test uses, is deliberately not among these: a clip
    // whose folder is missing is listed differently from a clip that is missing in an existing
    // folder.
    Home() {
        for (const char* sub : {"data/Mirabont", "config", "runtime", "home", "clips"})
            std::filesystem::create_directories(folder.file(sub));
        // The XDG rules want the runtime folder open to its owner alone (mode 0700), and Qt
        // complains about one that is not, which would add noise to the standard error the tests
        // read.
        std::filesystem::permissions(folder.file("runtime"), std::filesystem::perms::owner_all);
    }
    std::string data() const { return folder.file("data"); }
    std::string storeFile() const { return folder.file("data/Mirabont/Tundrex.dat"); }
    std::string indexFile() const { return folder.file("data/Mirabont/Tundrex.idx"); }
    std::string journalFile() const { return folder.file("data/Mirabont/Tundrex.journal"); }
    // Only joins the path and creates nothing, so a test can remember a place for a clip that does
    // not exist. Given a name without its extension, as in clip("Talk"), it also gives the key the
    // store uses for Talk.ogg.
    std::string clip(const std::string& name) const { return folder.file("clips/" + name); }

    // Runs the command here, in this process.
    Result run(const std::vector<std::string>& arguments, const std::string& input = "") {
        return run(arguments, input, files);
    }
    // The same through another file layer (one that fails a chosen step).
    Result run(const std::vector<std::string>& arguments, const std::string& input,
               Files& through) {
        std::istringstream in(input);
        std::ostringstream out, err;
        Result result;
        // The data home and the working folder are passed as arguments, so the test process keeps
        // its own environment and current folder. A relative clip path such as clips/Talk.ogg is
        // resolved against the last argument, the root of this Home.
        result.status = runPositionsCommand(arguments, in, out, err, through,
                                            std::optional<std::string>(data()), folder.path());
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    // Starts from the environment of the test run, so that library paths and the like still reach
    // the child, then replaces every folder variable so that the child works on this Home and not
    // on the real user's files. The offscreen platform lets the program run without a display.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(data()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.file("config")));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.file("runtime")));
        env.insert("HOME", QString::fromStdString(folder.file("home")));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TUNDREX_MPV_OPTIONS", kTestEngineOptions);
        env.insert("TUNDREX_TEST_HOOKS", "print");
        return env;
    }
    // Runs the installed-to-be executable as its own process, its standard output into
    // `outputFile` when one is given.
    Result runProcess(const QStringList& arguments, const QString& outputFile = QString()) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(QString::fromStdString(folder.path()));
        // With a file set, QProcess no longer captures standard output, so `out` stays empty and
        // the test must read the file. Standard error is still captured.
        if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
        process.start(kCommand, arguments);
        Result result;
        // After 60 seconds the result goes back with its status still -1; the QProcess destructor
        // then kills the child, so a hung command does not outlive the test.
        if (!process.waitForFinished(60000)) return result;
        // exitCode() means nothing after a crash, so a child ended by a signal is reported as -1
        // instead.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    // Records places as the program does, each clip fingerprinted as at its open.
    void remember(const std::vector<std::pair<std::string, StoredPlace>>& places) {
        MessageRecorder messages;
        PositionStore store(files, messages);
        // The order matters: the folder is opened and the existing store loaded before anything is
        // recorded, so that repeated calls add to the records of earlier ones. Several tests build
        // their store from such calls.
        store.openFolder(data());
        store.load();
        store.sort();
        FilePlaylistReader playlists(files);
        FileFingerprinter fingerprinter(files, playlists);
        for (const auto& [path, place] : places) {
            // A clip that cannot be read gets no fingerprint but is still recorded. That is how a
            // test gets a record without an index entry: three places of which one clip is missing
            // give three records and two entries.
            if (const auto print = fingerprinter.fingerprintOf(path))
                store.noteFingerprint(clipKeyFor(path), *print);
            store.record(clipKeyFor(path), place);
        }
        // Writes the store whole, even when `places` is empty; the last settings test calls
        // remember({}) for just that effect.
        store.save();
        // ASSERT in a helper returns from the helper only; the calling test carries on with the
        // failure noted.
        ASSERT_TRUE(messages.shown.empty());
    }
    // Reads the journal along with the store file, so a change counts as stored whichever of the
    // two holds it. A test that must know what the store file alone holds parses that file itself.
    std::vector<StoreRecord> records() const { return ParseStoreAndJournal(storeFile()); }
    std::vector<IndexEntry> index() {
        std::vector<IndexEntry> entries;
        // The outcome of the read is not looked at; the tests judge by the entries that come back.
        readIndexFile(files, indexFile(), entries);
        return entries;
    }
    // Makes the parent folders too, so a name may contain subfolders, as in
    // "Season.1/Episode.ogg". The bytes need not be playable: they only feed the fingerprint. An
    // existing clip of that name is overwritten.
    std::string makeClip(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(
            std::filesystem::path(clip(name)).parent_path().string());
        WriteWholeFile(clip(name), bytes);
        return clip(name);
    }
};

std::string Base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

TEST(PositionsUsage, UsageErrorsExitTwoAndHelpExitsZero) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Each usage error is a missing, surplus or unknown word. The last two rows show that --help
    // wins over the arguments a command would otherwise demand: "forget" alone exits 2, "forget
    // --help" exits 0.
    const Case cases[] = {
        {{}, 2},
        {{"bogus"}, 2},
        {{"list", "--xml"}, 2},
        {{"show"}, 2},
        {{"show", "a", "b"}, 2},
        {{"forget"}, 2},
        {{"export"}, 2},
        {{"import", "a", "b"}, 2},
        {{"--help"}, 0},
        {{"forget", "--help"}, 0},
    };
    Home home;
    const std::string before = ReadWholeFile(home.storeFile());
    for (const Case& c : cases) {
        const Result result = home.run(c.arguments);
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.arguments);
        if (c.status == 2) {
            // A usage error points the user to the help on standard error, while help that was
            // asked for goes to standard output in full.
            EXPECT_NE(result.err.find("--help"), std::string::npos);
        } else {
            EXPECT_EQ(result.out, kPositionsHelp);
        }
    }
    // None of the calls above may create a store as a side effect.
    EXPECT_FALSE(FileExists(home.storeFile()));
    // Repeated as a process to cover what the entry point alone does not: the handing over of the
    // real arguments and the exit status of the executable.
    const Result help = home.runProcess({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("tundrex-positions COMMAND"), std::string::npos);
    EXPECT_EQ(home.runProcess({"frobnicate"}).status, 2);
}

TEST(PositionsList, EveryRecordWithItsEntryPositionPresenceAndFingerprint) {
    Home home;
    const std::string present = home.makeClip("Talk.ogg", "talk bytes");
    // 3723.5 seconds are 1 hour (3600), 2 minutes (120) and 3.5 seconds, listed as 1:02:03.500.
    home.remember({{present, {2, 3723.5}}});
    home.remember({{home.clip("Gone"), {1, 0.25}}});
    // The folder "unplugged" does not exist, so nobody can tell whether the clip is gone or its
    // drive is absent: the listing says "?" instead of "no". The position 59.9999 rounds to 60.000
    // and must carry into the minute, giving 0:01:00.000 and not 0:00:60.000.
    home.remember({{home.folder.file("unplugged/Song"), {1, 59.9999}}});
    home.remember({{home.clip("Caf\xe9"), {3, 1.0}}}); // not UTF-8

    const Result text = home.run({"list"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The columns are entry, position, presence and key, separated by tabs. The lines come in key
    // order, not in the order of recording: Caf, Gone and Talk in "clips", then Song in
    // "unplugged".
    EXPECT_EQ(text.out, "3\t0:00:01.000\tno\t" + home.clip("Caf\xe9") + "\n" +
                            "1\t0:00:00.250\tno\t" + home.clip("Gone") + "\n" +
                            "2\t1:02:03.500\tyes\t" + home.clip("Talk") + "\n" +
                            "1\t0:01:00.000\t?\t" + home.folder.file("unplugged/Song") + "\n");

    const Result json = home.run({"list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    std::vector<std::string> lines;
    std::istringstream in(json.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    // Compared as text, so the order of the members and the way numbers are written are fixed too.
    // The position is in plain seconds here, not in the clock form of the text listing.
    EXPECT_EQ(lines[1], R"({"key":")" + home.clip("Gone") +
                            R"(","entry":1,"position_s":0.25,"exists":false})");
    // A JSON string must be valid UTF-8, and a lone 0xE9 byte is not. Such a key goes under
    // key_base64 in place of key, so no byte is lost or replaced.
    EXPECT_EQ(lines[0], R"({"key_base64":")" + Base64(home.clip("Caf\xe9")) +
                            R"(","entry":3,"position_s":1.0,"exists":false})");
    FilePlaylistReader playlists(home.files);
    // The expected hash is worked out from the clip itself rather than written down, so the test
    // holds as long as the listing and the fingerprinter agree.
    const auto print = FileFingerprinter(home.files, playlists).fingerprintOf(present);
    ASSERT_TRUE(print);
    // Sixteen hexadecimal digits and the closing NUL. The format pads with leading zeros, so a
    // small hash still has all 16 digits.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(print->hash));
    // The size 10 is the length of "talk bytes".
    EXPECT_EQ(lines[2], R"({"key":")" + home.clip("Talk") +
                            R"(","entry":2,"position_s":3723.5,"exists":true,)" +
                            R"("fingerprint":{"size":10,"hash":")" + hash + R"("}})");
    // null is the JSON form of the "?" above: presence unknown, which a reader must be able to
    // tell from false.
    EXPECT_NE(lines[3].find(R"("exists":null)"), std::string::npos) << lines[3];
}

// A file name may hold any byte but NUL and "/": the text lines escape what would break them,
// the JSON lines carry the bytes, and an import of an export gives back the very keys.
TEST(PositionsList, KeysWithControlCharactersAreEscapedOnTextLinesAndKeptWhole) {
    Home home;
    const std::string tab = home.makeClip("Tab\there.ogg", "x");
    home.remember({{tab, {1, 2.0}}});
    home.remember({{home.clip("Line\nbreak"), {2, 3.0}}});
    // The literal is split because a hexadecimal escape takes in every hex digit after it: "\x011"
    // would be one byte 0x11, not the byte 0x01 followed by the character 1.
    home.remember({{home.clip("Back\\slash\x01" "1"), {3, 4.0}}});

    const Result text = home.run({"list"});
    EXPECT_EQ(text.status, 0) << text.err;
    // A tab or line break left as it is would add a column or a line. The byte 0x01 becomes a
    // backslash with three digits, so the real 1 after it stays apart: \001 and then 1. The
    // backslash itself is doubled, or an escaped name could not be told from one that really
    // contains such characters.
    EXPECT_EQ(text.out, "3\t0:00:04.000\tno\t" + home.clip("Back\\\\slash\\0011") + "\n" +
                            "2\t0:00:03.000\tno\t" + home.clip("Line\\nbreak") + "\n" +
                            "1\t0:00:02.000\tyes\t" + home.clip("Tab\\there") + "\n");
    // The argument is the raw path, tab included; only the output is escaped.
    const Result shown = home.run({"show", tab});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "1\t0:00:02.000\tyes\t" + home.clip("Tab\\there") + "\n");

    const std::vector<StoreRecord> records = home.records();
    ASSERT_EQ(home.run({"export", home.folder.file("backup.jsonl")}).status, 0);
    // A second, empty home. The keys are absolute paths into the first home, and the import must
    // keep them as they are, so the two stores can be compared record by record.
    Home other;
    const Result imported = other.run({"import", home.folder.file("backup.jsonl")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(other.records(), records);
}

TEST(PositionsList, APlaceOnlyTheJournalHoldsIsListed) {
    Home home;
    home.remember({{home.clip("Saved"), {1, 1.0}}});
    MessageRecorder messages;
    PositionStore store(home.files, messages);
    store.openFolder(home.data());
    store.load();
    store.sort();
    store.checkpoint(clipKeyFor(home.clip("Playing.ogg")), StoredPlace{2, 5.5}); // no save after
    // Without this check the test could pass for the wrong reason: were the journal empty, the
    // place would have to come from somewhere else.
    ASSERT_FALSE(ReadWholeFile(home.folder.file("data/Mirabont/Tundrex.journal")).empty());
    const std::string journal = ReadWholeFile(home.folder.file("data/Mirabont/Tundrex.journal"));

    const Result listed = home.run({"list"});
    EXPECT_EQ(listed.status, 0);
    // Both sources are merged into one sorted listing: Playing from the journal, Saved from the
    // store file.
    EXPECT_EQ(listed.out, "2\t0:00:05.500\tno\t" + home.clip("Playing") + "\n" +
                              "1\t0:00:01.000\tno\t" + home.clip("Saved") + "\n");
    // Listing only reads: the journal stays for the program.
    EXPECT_EQ(ReadWholeFile(home.folder.file("data/Mirabont/Tundrex.journal")), journal);
}

// A 64 GiB journal of holes is listed by its records, as its own process, and left as it is.
TEST(PositionsList, AHugeSparseJournalIsListedByItsRecords) {
    Home home;
    home.remember({{home.clip("Saved"), {1, 1.0}}});
    MessageRecorder messages;
    PositionStore store(home.files, messages);
    store.openFolder(home.data());
    store.load();
    store.checkpoint(clipKeyFor(home.clip("Playing.ogg")), StoredPlace{2, 5.5});
    const std::string journal = home.folder.file("data/Mirabont/Tundrex.journal");
    // Growing a file this way fills it with zeros that take next to no disk space where the file
    // system supports holes. The shift is done in uintmax_t because 64 << 30 is 2 to the 36th,
    // 68,719,476,736, too much for a 32-bit int.
    std::filesystem::resize_file(journal, std::uintmax_t{64} << 30);

    // Run as its own process so that a command that tried to take in the whole journal would
    // exhaust its own memory and not that of the test run.
    const Result listed = home.runProcess({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, "2\t0:00:05.500\tno\t" + home.clip("Playing") + "\n" +
                              "1\t0:00:01.000\tno\t" + home.clip("Saved") + "\n");
    EXPECT_EQ(std::filesystem::file_size(journal), std::uintmax_t{64} << 30);
}

TEST(PositionsShow, ThePlaceOfOneClipByItsPath) {
    Home home;
    const std::string clip = home.makeClip("Talk.ogg", "x");
    // 754.213 seconds are 12 minutes (720) and 34.213 seconds.
    home.remember({{clip, {1, 754.213}}});
    // All three name the same key: the absolute path, the path relative to the working folder, and
    // one with ".." in it and another extension. The key drops the extension, so Talk.mp3 finds
    // the place of Talk.ogg, and the clip counts as present although no Talk.mp3 exists.
    for (const std::string& argument :
         {clip, std::string("clips/Talk.ogg"), std::string("clips/../clips/Talk.mp3")}) {
        const Result shown = home.run({"show", argument});
        EXPECT_EQ(shown.status, 0) << argument;
        EXPECT_EQ(shown.out, "1\t0:12:34.213\tyes\t" + home.clip("Talk") + "\n");
    }
    // A clip without a place is exit 1, not the 2 of a usage error. The message repeats the
    // argument as it was typed, not the resolved path.
    const Result missing = home.run({"show", "clips/Other.ogg"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no place is remembered for clips/Other.ogg"), std::string::npos);
}

TEST(PositionsShow, AFolderClipByItsWholePath) {
    Home home;
    // The program keys a folder by its whole path: "Season.1" keeps its ".1".
    home.makeClip("Season.1/Episode.ogg", "x");
    home.remember({{home.clip("Season.1") + "/", {2, 5.0}}});
    // Its key is ".../Season", which is also what "Season.1" would become if the ".1" were cut as
    // an extension. A wrong cut would thus find entry 1 at 9 seconds instead of nothing, and the
    // comparison below would show it.
    home.remember({{home.clip("Season.ogg"), {1, 9.0}}}); // a file the cut key would name
    // A clip can be given as an absolute path, a relative path with a closing slash, or a file
    // URL. The key is the whole path without that slash.
    for (const std::string& argument : {home.clip("Season.1"), std::string("clips/Season.1/"),
                                        "file://" + home.clip("Season.1")}) {
        const Result shown = home.run({"show", argument});
        EXPECT_EQ(shown.status, 0) << argument << ": " << shown.err;
        EXPECT_EQ(shown.out, "2\t0:00:05.000\tyes\t" + home.clip("Season.1") + "\n") << argument;
    }
    // The forget must follow the same rule as the show: with a cut key it would remove the record
    // of Season.ogg and leave that of the folder.
    EXPECT_EQ(home.run({"forget", "clips/Season.1"}).status, 0);
    ASSERT_EQ(home.records().size(), 1u);
    EXPECT_EQ(home.records()[0].key, home.clip("Season"));
}

// A full disk or a closed terminal must not pass for a listing or a backup that was made.
TEST(PositionsOutput, AnOutputThatCannotBeWrittenExitsOneWithAMessage) {
    Home home;
    const std::string clip = home.makeClip("Talk.ogg", "x");
    home.remember({{clip, {1, 5.0}}});
    const QStringList commands[] = {
        {"list"},        {"list", "--json"}, {"show", QString::fromStdString(clip)},
        {"export", "-"}, {"--help"},
    };
    for (const QStringList& arguments : commands) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // The same command first runs with a working output. That proves it has something to
        // write, so the failure that follows can only come from the output.
        const Result ok = home.runProcess(arguments);
        EXPECT_EQ(ok.status, 0) << ok.err;
        EXPECT_FALSE(ok.out.empty());
        // On Linux each write to /dev/full fails for lack of space. Short output may sit in a
        // buffer until the end, so the command can notice the failure only if it flushes and
        // checks before it picks its exit status.
        const Result full = home.runProcess(arguments, "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("tundrex-positions: cannot write "), std::string::npos) << full.err;
    }
}

TEST(PositionsStore, AStoreItCannotReadIsToldAndLeftAsItIs) {
    Home home;
    // A folder cannot be read as a file even by root, whereas a file with its permissions taken
    // away could be. The test therefore works under any user.
    std::filesystem::create_directories(home.storeFile()); // a folder where the file should be
    for (const char* command : {"list", "export"}) {
        const Result result =
            home.run({command, command == std::string("export") ? "-" : "--json"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot read the store"), std::string::npos);
    }
    // An unreadable store must not be set aside under another name either: these commands only
    // read, and what they cannot read stays where it is.
    EXPECT_FALSE(FileExists(home.storeFile() + ".bad"));
    EXPECT_TRUE(std::filesystem::is_directory(home.storeFile()));
}

TEST(PositionsStore, NoFolderIsEverMadeForAStoreThatIsNotThere) {
    // No data home at all, and a data home (~/.local/share) in which Tundrex never ran.
    for (const bool dataHomeExists : {false, true}) {
        SCOPED_TRACE(dataHomeExists ? "data home without a store folder" : "no data home");
        Home home;
        // The Home constructor has already made data/Mirabont, so the whole data home is removed
        // first and, for the second case, only its top folder is made again.
        std::filesystem::remove_all(home.data());
        if (dataHomeExists) std::filesystem::create_directories(home.data());
        // Nothing remembered is a valid, empty listing and exits 0, and so is an empty export;
        // asking for one particular clip, or forgetting it, exits 1.
        EXPECT_EQ(home.run({"list"}).status, 0);
        EXPECT_EQ(home.run({"list"}).out, "");
        EXPECT_EQ(home.run({"show", "clips/a.ogg"}).status, 1);
        EXPECT_EQ(home.run({"export", "-"}).out, "");
        EXPECT_EQ(home.run({"forget", "clips/a.ogg"}).status, 1);
        // The line is a valid one, so the exit 1 comes from the missing store folder and not from
        // the input.
        WriteWholeFile(home.folder.file("in.jsonl"), R"({"key":"/a","entry":1,"position_s":1})"
                                                     "\n");
        EXPECT_EQ(home.run({"import", home.folder.file("in.jsonl")}).status, 1);
        // The data home is there afterwards exactly if it was there before.
        EXPECT_EQ(std::filesystem::exists(home.data()), dataHomeExists);
        EXPECT_FALSE(std::filesystem::exists(home.data() + "/Mirabont"));
    }
}

TEST(PositionsImport, AMalformedLineIsNamedWithItsReasonAndNothingChanges) {
    const std::string good = R"({"key":"/new","entry":1,"position_s":1})";
    struct Case {
        std::string line;
        const char* reason;
    };
    // A std::string that the table points into through c_str(), so it must live as long as
    // `cases`.
    const std::string kFingerprintReason =
        "fingerprint needs a whole size and a 16-digit hexadecimal hash";
    const std::string kEntryReason = "entry is not a whole number from -32768 to 32767";
    // Several numbers are picked because careless narrowing would let them through. 40000 cut to
    // 16 bits is -25536, a valid entry; 18446744073709551615 taken as a signed 64-bit number is
    // -1; 1e400 is beyond the largest double. A key of 261 bytes is one over the limit. A line
    // with both key and key_base64 is refused even though both spell /a.
    const Case cases[] = {
        {"not json", "not a JSON object"},
        {R"(["key","/a"])", "not a JSON object"},
        {R"({"key":"/a","entry":1,"position_s":1} junk)", "not a JSON object"},
        {R"({"entry":1,"position_s":1})", "needs one of key and key_base64"},
        {R"({"key":"/a","key_base64":"L2E=","entry":1,"position_s":1})",
         "needs one of key and key_base64"},
        {R"({"key":1,"entry":1,"position_s":1})", "key is not a string"},
        {R"({"key_base64":"!!","entry":1,"position_s":1})", "key_base64 is not base64"},
        {R"({"key":"","entry":1,"position_s":1})", "the key is empty or longer than 260 bytes"},
        {"{\"key\":\"" + std::string(261, 'k') + "\",\"entry\":1,\"position_s\":1}",
         "the key is empty or longer than 260 bytes"},
        {R"({"key":"/a\u0000b","entry":1,"position_s":1})", "the key holds a NUL"},
        {R"({"key":"/a","entry":1.5,"position_s":1})", kEntryReason.c_str()},
        {R"({"key":"/a","entry":40000,"position_s":1})", kEntryReason.c_str()},
        {R"({"key":"/a","entry":-32769,"position_s":1})", kEntryReason.c_str()},
        {R"({"key":"/a","entry":18446744073709551615,"position_s":1})", kEntryReason.c_str()},
        {R"({"key":"/a","entry":1e400,"position_s":1})", kEntryReason.c_str()},
        {R"({"key":"/a","entry":1,"position_s":"1"})", "position_s is not a number"},
        {R"({"key":"/a","entry":1})", "position_s is not a number"},
        {R"({"key":"/a","entry":1,"position_s":1e400})", "position_s is out of range"},
        {R"({"key":"/a","entry":1,"position_s":-1e400})", "position_s is out of range"},
        {R"({"key":"/a","entry":1,"position_s":1,"fingerprint":{"size":1,"hash":"xyz"}})",
         kFingerprintReason.c_str()},
        {R"({"key":"/a","entry":1,"position_s":1,"fingerprint":{"size":1.5,"hash":"00000000000000ff"}})",
         kFingerprintReason.c_str()},
        {R"({"key":"/a","entry":1,"position_s":1,"fingerprint":{"size":18446744073709551615,"hash":"00000000000000ff"}})",
         "fingerprint size is out of range"},
        {R"({"key":"/a","entry":1,"position_s":1,"fingerprint":{"size":-1,"hash":"00000000000000ff"}})",
         "fingerprint size is out of range"},
        {R"({"key":"/a","entry":1,"position_s":1,"fingerprint":{"size":1e400,"hash":"00000000000000ff"}})",
         "fingerprint size is out of range"},
        {R"({"key":"/a","entry":1,"position_s":1,"exists":1e400})", "exists is out of range"},
        // JSON ends a text at a NUL byte; what follows it must not slip through.
        {std::string(R"({"key":"/a","entry":1,"position_s":1})") + '\0' + "junk",
         "the line holds a NUL"},
        {std::string(R"({"key":"/a","entry":1,"position_s":1})") + '\0', "the line holds a NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Home home;
        const std::string clip = home.makeClip("Talk.ogg", "x");
        home.remember({{clip, {1, 5.0}}});
        const std::string store = ReadWholeFile(home.storeFile());
        const std::string index = ReadWholeFile(home.indexFile());
        const std::string journal = ReadWholeFile(home.journalFile());
        // The bad line is the third: a good one, an empty one, then the bad one. The empty line is
        // skipped but counted, so the message must say 3. The good lines on both sides show that
        // records read before the error are not kept and that a later good line does not rescue
        // the import.
        WriteWholeFile(home.folder.file("in.jsonl"), good + "\n\n" + c.line + "\n" + good + "\n");
        const Result result = home.run({"import", home.folder.file("in.jsonl")});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(
            result.err.find("in.jsonl:3: " + std::string(c.reason) + "; nothing was imported"),
            std::string::npos)
            << result.err;
        // The raw bytes of all three files are compared, which also catches a rewrite that would
        // leave the records the same.
        EXPECT_EQ(ReadWholeFile(home.storeFile()), store);
        EXPECT_EQ(ReadWholeFile(home.indexFile()), index);
        EXPECT_EQ(ReadWholeFile(home.journalFile()), journal);
    }
}

// The ends of each range are taken as they are, not narrowed or wrapped.
TEST(PositionsImport, NumbersAtTheEndsOfTheirRangesAreStoredAsGiven) {
    Home home;
    // The entries are the ends of a signed 16-bit number, the positions the largest and the
    // smallest positive double, and the larger size is 2 to the 63rd minus 1, the end of a signed
    // 64-bit number.
    const std::string lines =
        R"({"key":"/low","entry":-32768,"position_s":-1.7976931348623157e308,"fingerprint":{"size":0,"hash":"0000000000000000"}})"
        "\n"
        R"({"key":"/high","entry":32767,"position_s":1.7976931348623157e308,"fingerprint":{"size":9223372036854775807,"hash":"FFFFFFFFFFFFFFFF"}})"
        "\n"
        R"({"key":"/tiny","entry":0,"position_s":5e-324})"
        "\n";
    const Result imported = home.run({"import", "-"}, lines);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Result exported = home.run({"export", "-"});
    EXPECT_EQ(exported.status, 0);
    // The records come back in key order and in one uniform spelling: hash digits in lower case,
    // exponents with a sign. The value is what must survive, not the way it was typed. A record
    // imported without a fingerprint is exported without one.
    EXPECT_EQ(
        exported.out,
        R"({"key":"/high","entry":32767,"position_s":1.7976931348623157e+308,"fingerprint":{"size":9223372036854775807,"hash":"ffffffffffffffff"}})"
        "\n"
        R"({"key":"/low","entry":-32768,"position_s":-1.7976931348623157e+308,"fingerprint":{"size":0,"hash":"0000000000000000"}})"
        "\n"
        R"({"key":"/tiny","entry":0,"position_s":5e-324})"
        "\n");
}

TEST(PositionsImport, MoreRecordsThanTheStoreHoldsChangeNothing) {
    Home home;
    std::vector<StoreRecord> full;
    for (int k = 0; k < kMaxRecords - 1; ++k)
        full.push_back({MusicKey(k), 1, 1.0});
    // The store file is written directly, which spares the test tens of thousands of calls to
    // record().
    WriteWholeFile(home.storeFile(), StoreFileBytes(full));
    const std::string before = ReadWholeFile(home.storeFile());
    // One replaced and two added: one too many.
    const std::string lines = "{\"key\":\"" + MusicKey(0) +
                              R"(","entry":2,"position_s":2})"
                              "\n"
                              R"({"key":"/x1","entry":1,"position_s":1})"
                              "\n"
                              R"({"key":"/x2","entry":1,"position_s":1})"
                              "\n";
    const Result result = home.run({"import", "-"}, lines);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("32,766"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(home.storeFile()), before);
    // Without the last line it fits.
    EXPECT_EQ(home.run({"import", "-"}, lines.substr(0, lines.rfind("{"))).status, 0);
    // kMaxRecords - 1 plus /x1, which fills the store to its limit exactly.
    EXPECT_EQ(home.records().size(), static_cast<std::size_t>(kMaxRecords));
}

// Two imports near the limit, the second having read the store before the first wrote it: the
// first succeeds; the second finds under the lock that the store cannot take its records, exits
// 1 and stores nothing.
TEST(PositionsImport, OfTwoImportsNearTheLimitOneSucceedsAndTheOtherStoresNothing) {
    Home home;
    std::vector<StoreRecord> nearlyFull;
    // Two slots stay free. The first import takes both. The second replaces MusicKey(0) and adds
    // /b1, so it fits the store it read but would make kMaxRecords + 1 records after the first.
    for (int k = 0; k < kMaxRecords - 2; ++k)
        nearlyFull.push_back({MusicKey(k), 1, 1.0});
    WriteWholeFile(home.storeFile(), StoreFileBytes(nearlyFull));
    const std::string first = "{\"key\":\"/a1\",\"entry\":1,\"position_s\":1}\n"
                              "{\"key\":\"/a2\",\"entry\":1,\"position_s\":2}\n";
    const std::string second = "{\"key\":\"" + MusicKey(0) +
                               "\",\"entry\":5,\"position_s\":5}\n"
                               "{\"key\":\"/b1\",\"entry\":1,\"position_s\":3}\n";
    FaultyFiles files;
    Result firstResult;
    // The second import's save takes the store's lock for the second time; just before it
    // does, the first import runs from start to end.
    files.atCall(FaultyFiles::Op::Lock, 2, [&] { firstResult = home.run({"import", "-"}, first); });
    std::istringstream in(second);
    std::ostringstream out, err;
    const int status =
        runPositionsCommand({"import", "-"}, in, out, err, files,
                            std::optional<std::string>(home.data()), home.folder.path());
    // The first import uses the home's own file layer, so its locks are not counted by `files` and
    // do not set off the callback again.
    ASSERT_EQ(firstResult.status, 0) << firstResult.err;
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.str().find("32,766"), std::string::npos) << err.str();
    const std::vector<StoreRecord> stored = home.records();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kMaxRecords));
    // Both halves of the second import must be missing: the new key /b1, and the replacement,
    // which would have taken no extra slot and could have been stored by itself. MusicKey(0)
    // therefore still has entry 1, not 5.
    for (const StoreRecord& record : stored) {
        EXPECT_NE(record.key, "/b1");
        if (record.key == MusicKey(0)) {
            EXPECT_EQ(record.entryNum, 1) << "half an import";
        }
    }
}

// A regular file is replaced whole (a link there as the entry it is); what is no regular file
// is written to directly; what cannot be written is an exit 1 that leaves the old backup.
TEST(PositionsExport, WritesEachKindOfTargetTheWayItTakes) {
    Home home;
    home.remember({{home.clip("a.ogg"), {2, 1.5}}});
    // An export to standard output gives the expected content for every other kind of target.
    const std::string lines = home.run({"export", "-"}).out;
    ASSERT_NE(lines, "");
    struct Case {
        const char* what;
        std::function<std::string(Home&)> prepare; // makes the target, gives its path
        int status;
        std::string content; // what the path then holds
    };
    const std::string backup = "older backup\n";
    // The second and third target already hold older text, so a successful export must replace it
    // whole and not append to it.
    const Case cases[] = {
        {"a new file", [](Home& h) { return h.folder.file("new.jsonl"); }, 0, lines},
        {"an older backup",
         [&](Home& h) {
             WriteWholeFile(h.folder.file("old.jsonl"), backup);
             return h.folder.file("old.jsonl");
         },
         0, lines},
        {"a link to another file",
         [&](Home& h) {
             WriteWholeFile(h.folder.file("elsewhere"), backup);
             std::filesystem::create_symlink(h.folder.file("elsewhere"), h.folder.file("l.jsonl"));
             return h.folder.file("l.jsonl");
         },
         0, lines},
        {"a file in a folder that is not there",
         [](Home& h) { return h.folder.file("nowhere/x.jsonl"); }, 1, ""},
        {"a folder",
         [](Home& h) {
             std::filesystem::create_directories(h.folder.file("d.jsonl"));
             return h.folder.file("d.jsonl");
         },
         1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.prepare(home);
        const Result result = home.run({"export", path});
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status == 0) {
            EXPECT_EQ(ReadWholeFile(path), c.content);
            // In the link case the export takes the place of the link itself. The file the link
            // pointed to keeps its old content, which is checked after the loop.
            EXPECT_FALSE(std::filesystem::is_symlink(path));
            EXPECT_TRUE(result.err.empty()) << result.err;
        } else {
            EXPECT_EQ(result.err, "tundrex-positions: cannot write " + path + "\n");
        }
        // Checked after success and failure alike: the temporary file written beside the target
        // must be renamed into place or removed.
        EXPECT_TRUE(TemporarySiblings(path).empty());
    }
    EXPECT_EQ(ReadWholeFile(home.folder.file("elsewhere")), backup);

    // A FIFO is written to as it stands, never replaced.
    const std::string fifo = home.folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs its
    // own thread. launch::async is required: a deferred task would start only at get(), after the
    // export that waits for it.
    std::future<std::string> read =
        std::async(std::launch::async, [&] { return ReadWholeFile(fifo); });
    EXPECT_EQ(home.run({"export", fifo}).status, 0);
    // The reader sees the end of its input once the export has closed the FIFO.
    EXPECT_EQ(read.get(), lines);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

    // A full device fails the write.
    const Result full = home.run({"export", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tundrex-positions: cannot write /dev/full\n");
}

TEST(PositionsExport, StandardOutputByItsNameIsWrittenToWhereverItGoes) {
    Home home;
    home.remember({{home.clip("a.ogg"), {2, 1.5}}});
    const std::string lines = home.run({"export", "-"}).out;
    // To a pipe.
    const Result piped = home.runProcess({"export", "/dev/stdout"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, lines);
    // To a file the shell opened: /dev/stdout then names a regular file, through links.
    const std::string redirected = home.folder.file("redirected.jsonl");
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.setStandardOutputFile(QString::fromStdString(redirected));
    process.start(kCommand, {"export", "/dev/stdout"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The name leads to a regular file here, yet the command must write through it to the file
    // that is open as its output. Putting a new file in place of /dev/stdout would leave this one
    // empty.
    EXPECT_EQ(ReadWholeFile(redirected), lines);
}

TEST(PositionsExport, AFailedReplacementLeavesTheOlderBackup) {
    Home home;
    home.remember({{home.clip("a.ogg"), {2, 1.5}}});
    const std::string path = home.folder.file("backup.jsonl");
    WriteWholeFile(path, "older backup\n");
    // `path` serves both commands: for export it is the target, for show it is a clip nobody
    // remembers. That show exits 1, but it loads the store first, and only the calls of that load
    // are of interest.
    auto run = [&](FaultyFiles& files, const std::string& command) {
        std::istringstream in;
        std::ostringstream out, err;
        return runPositionsCommand({command, path}, in, out, err, files,
                                   std::optional<std::string>(home.data()), home.folder.path());
    };
    for (const FaultyFiles::Op op :
         {FaultyFiles::Op::Open, FaultyFiles::Op::Write, FaultyFiles::Op::Sync,
          FaultyFiles::Op::Close, FaultyFiles::Op::Rename}) {
        SCOPED_TRACE(static_cast<int>(op));
        // The calls of that step the load makes come first (a show loads as an export does);
        // the next one is the export's.
        FaultyFiles counting;
        run(counting, "show");
        FaultyFiles files;
        // If the load makes two calls of this step, the third is made to fail, which is the first
        // one that belongs to writing the backup.
        files.failOn(op, counting.calls(op) + 1);
        EXPECT_EQ(run(files, "export"), 1);
        // The old backup has to survive a failure at any step up to and including the rename,
        // which holds only if the new content is complete in another file before the old one is
        // touched.
        EXPECT_EQ(ReadWholeFile(path), "older backup\n");
        EXPECT_TRUE(TemporarySiblings(path).empty());
    }
}

// An import or a forget that exits 0 has written everything it changes: the store and the
// index. Each write step of each is failed once in turn; whatever the command then says, it
// never says success for a change that is not all on disk.
TEST(PositionsFaults, ASuccessIsNeverClaimedForAWriteThatFailed) {
    using Op = FaultyFiles::Op;
    const std::string line =
        R"({"key":"/imported/Clip","entry":4,"position_s":8,"fingerprint":{"size":77,"hash":"00000000000000aa"}})"
        "\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Looks at both the records and the index, since a command that wrote one and lost the
        // other has not done its whole change.
        std::function<bool(Home&)> complete; // whether the change is all on disk
    };
    // After the import there must be two records, the remembered Talk and the new clip, and the
    // index must hold size 77 with hash 0xaa for the new one. After the forget both must be empty.
    const Case cases[] = {
        {"import",
         {"import", "-"},
         [](Home& home) {
             const std::vector<IndexEntry> index = home.index();
             return home.records().size() == 2 &&
                    std::any_of(index.begin(), index.end(), [](const IndexEntry& entry) {
                        return entry.key == "/imported/Clip" &&
                               entry.fingerprint == Fingerprint{77, 0xaa};
                    });
         }},
        {"forget",
         {"forget", "clips/Talk.ogg"},
         [](Home& home) { return home.records().empty() && home.index().empty(); }},
    };
    for (const Case& c : cases) {
        for (const Op op : {Op::Open, Op::Write, Op::Sync, Op::Close, Op::Rename, Op::SyncDirectory,
                            Op::Truncate}) {
            auto setUp = [](Home& home) {
                home.remember({{home.makeClip("Talk.ogg", "talk bytes"), {1, 5.0}}});
            };
            // How many calls of that step the command makes when nothing fails.
            int steps = 0;
            {
                Home home;
                setUp(home);
                FaultyFiles counting;
                // A run without failures must succeed and be complete, or the count taken from it
                // would mean nothing.
                ASSERT_EQ(home.run(c.arguments, line, counting).status, 0);
                ASSERT_TRUE(c.complete(home)) << c.name;
                steps = counting.calls(op);
            }
            // One run for each call counted, each with its own home, so that the damage of one
            // failure does not reach the next. A step the command does not use gives a count of 0
            // and no runs.
            for (int n = 1; n <= steps; ++n) {
                SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(n) + " of step " +
                             std::to_string(static_cast<int>(op)) + " fails");
                Home home;
                setUp(home);
                FaultyFiles files;
                files.failOn(op, n);
                const Result result = home.run(c.arguments, line, files);
                // Exit 0 is allowed even though a step failed, provided the change did reach the
                // disk.
                if (result.status == 0) {
                    EXPECT_TRUE(c.complete(home)) << "exit 0, but not all of it is on disk";
                } else {
                    EXPECT_EQ(result.status, 1);
                    EXPECT_NE(result.err.find("tundrex-positions: "), std::string::npos)
                        << result.err;
                }
            }
        }
    }
}

TEST(PositionsRoundTrip, ExportForgetImportBringsBackEveryRecordAndFingerprint) {
    Home home;
    const std::string a = home.makeClip("a/Talk.ogg", std::string(300000, 'a'));
    const std::string b = home.makeClip("b/Song.ogg", std::string(1000, 'b'));
    // The third clip has no file, so it has a record but no fingerprint; hence the two index
    // entries checked below. The place at 0.0 seconds shows that a position of zero is kept like
    // any other.
    home.remember({{a, {2, 12.5}}, {b, {1, 0.0}}, {home.clip("gone/Old"), {7, 99.0}}});
    const std::vector<StoreRecord> records = home.records();
    const std::vector<IndexEntry> index = home.index();
    ASSERT_EQ(index.size(), 2u);

    // The relative name is resolved against the working folder that runProcess sets, so the backup
    // ends up in the root of this home, where the second home reads it later.
    const Result exported = home.runProcess({"export", "backup.jsonl"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // An absolute path, a relative path, and a clip whose file does not exist: a record can be
    // forgotten without its clip. ".ogg" is added to Old to show that the extension plays no part.
    const Result forgotten = home.runProcess(
        {"forget", QString::fromStdString(a), "clips/b/Song.ogg", "clips/gone/Old.ogg"});
    ASSERT_EQ(forgotten.status, 0) << forgotten.err;
    EXPECT_TRUE(home.records().empty());
    EXPECT_TRUE(home.index().empty());

    const Result imported = home.runProcess({"import", "backup.jsonl"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(home.records(), records);
    std::vector<IndexEntry> after = home.index();
    ASSERT_EQ(after.size(), index.size());
    // Only key and fingerprint are compared, as these are what the export carries into the index.
    for (std::size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].key, index[k].key);
        EXPECT_EQ(after[k].fingerprint, index[k].fingerprint);
    }

    // On another machine, where the clip lies elsewhere, it resumes by its fingerprint.
    Home other;
    ASSERT_EQ(other.run({"import", home.folder.file("backup.jsonl")}).status, 0);
    // The same bytes under another path, so the fingerprint is equal while the key differs.
    const std::string moved = other.makeClip("Media/Talk.ogg", ReadWholeFile(a));
    MessageRecorder messages;
    PositionStore store(other.files, messages);
    store.openFolder(other.data());
    store.load();
    store.sort();
    FilePlaylistReader playlists(other.files);
    const auto print = FileFingerprinter(other.files, playlists).fingerprintOf(moved);
    ASSERT_TRUE(print);
    // The key must be unknown first, or the match by fingerprint below would prove nothing. The
    // place then found, entry 2 at 12.5 seconds, is the one remembered for a/Talk.ogg in the first
    // home.
    EXPECT_FALSE(store.find(clipKeyFor(moved)));
    EXPECT_EQ(store.findMoved(clipKeyFor(moved), *print), (StoredPlace{2, 12.5}));
}

TEST(PositionsWhileTheProgramRuns, WhatItForgetsOrImportsStaysAfterTheProgramsNextSave) {
    // The program really plays here, so it needs a true media file, unlike the made-up bytes of
    // the other tests.
    const Clips& clips = ClipMaker::clips();
    ASSERT_TRUE(clips.ok) << clips.error;
    Home home;
    const std::string earlier = home.makeClip("Earlier.ogg", "earlier");
    // Both places are on disk before the program starts, so it loads them. The risk under test is
    // that it later writes back from memory what another process has removed in the meantime.
    home.remember({{earlier, {1, 30.0}}, {clips.single, {1, 1.0}}});

    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.start(kProgram, {QString::fromStdString(clips.single)});
    QByteArray output;
    // Waits at most 300 times 100 ms, about 30 seconds, and stops as soon as the text is there.
    // The output is collected because the text may arrive in pieces.
    for (int waited = 0; !output.contains("shown Tundrex") && waited < 300; ++waited) {
        program.waitForReadyRead(100);
        output += program.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("shown Tundrex")) << program.readAllStandardError().toStdString();
    QThread::msleep(1500); // the program has loaded the store and plays

    const Result forgotten = home.runProcess({"forget", QString::fromStdString(earlier)});
    EXPECT_EQ(forgotten.status, 0) << forgotten.err;
    WriteWholeFile(home.folder.file("in.jsonl"),
                   R"({"key":"/imported/Clip","entry":4,"position_s":8})"
                   "\n");
    EXPECT_EQ(
        home.runProcess({"import", QString::fromStdString(home.folder.file("in.jsonl"))}).status,
        0);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM); // saves and writes the store
    ASSERT_TRUE(program.waitForFinished(30000));
    // A process that a signal simply kills counts as crashed, so a normal exit shows that the
    // program handled SIGTERM and went through its own shutdown.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

    bool hasEarlier = false, hasImported = false, hasPlayed = false;
    // Parses the store file alone, without the journal: the question is what the program's own
    // final write put there.
    for (const StoreRecord& record : ParseStoreFile(ReadWholeFile(home.storeFile()))) {
        hasEarlier = hasEarlier || record.key == clipKeyFor(earlier);
        hasImported = hasImported || record.key == "/imported/Clip";
        hasPlayed = hasPlayed || record.key == clipKeyFor(clips.single);
    }
    EXPECT_FALSE(hasEarlier) << "the forgotten clip came back";
    EXPECT_TRUE(hasImported) << "the imported record was undone";
    EXPECT_TRUE(hasPlayed);
    const Result listed = home.runProcess({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.find("Earlier"), std::string::npos);
}

// ---- The playback settings of a clip ----

// A clip whose every setting was changed, as the program records them.
void rememberSettings(Home& home, const std::string& clip, const ClipDetails& details) {
    // Loads before it records, so the places remembered earlier stay. It ends with saveChanges()
    // and not save(), so the settings need not be in the details file yet; a test that wants them
    // there must force a whole write afterwards.
    MessageRecorder messages;
    PositionStore store(home.files, messages);
    store.openFolder(home.data());
    store.load();
    store.recordDetails(clipKeyFor(clip), details);
    store.saveChanges();
    ASSERT_TRUE(messages.shown.empty());
}

// In the form the store keeps: text values, a track as number, language and title joined by
// colons. "title" is there as a stranger that show, export and import must pass by.
const ClipDetails kEverySetting = {{"speed", "1.3"},
                                   {"audio_track", "2:ger:German"},
                                   {"subtitle_track", "0"},
                                   {"subtitle_file", "/films/extra/Commentary.srt"},
                                   {"subtitle_delay_s", "-0.2"},
                                   {"title", "not a playback setting"}};

TEST(PositionsSettings, ShowListAndExportGiveEachSettingThatWasChanged) {
    Home home;
    const std::string clip = home.makeClip("Episode 3.mkv", "x");
    const std::string other = home.makeClip("Episode 4.mkv", "y");
    home.remember({{clip, {1, 754.213}}, {other, {1, 5.0}}});
    rememberSettings(home, clip, kEverySetting);
    // A track with a language but an empty title: the title must then be absent from the output,
    // not an empty string.
    rememberSettings(home, other, {{"subtitle_track", "3:en:"}});

    const Result shown = home.run({"show", "--json", clip});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // Compared as parsed JSON, so the order of the members does not matter here. The fingerprint
    // is removed first because its hash depends on the clip's bytes and is not the subject.
    // "2:ger:German" comes apart into a number and two members.
    nlohmann::json line = nlohmann::json::parse(shown.out);
    line.erase("fingerprint");
    EXPECT_EQ(line, nlohmann::json::parse(R"({"key": ")" + home.clip("Episode 3") + R"(",
        "entry": 1, "position_s": 754.213, "exists": true, "speed": 1.3, "audio_track": 2,
        "audio_track_language": "ger", "audio_track_title": "German", "subtitle_track": 0,
        "subtitle_file": "/films/extra/Commentary.srt", "subtitle_delay_s": -0.2})"));
    // Never changed: absent.
    const nlohmann::json plain = nlohmann::json::parse(home.run({"show", "--json", other}).out);
    EXPECT_EQ(plain["subtitle_track"], 3);
    EXPECT_EQ(plain["subtitle_track_language"], "en");
    for (const char* absent :
         {"speed", "audio_track", "subtitle_track_title", "subtitle_file", "subtitle_delay_s"})
        EXPECT_FALSE(plain.contains(absent)) << absent;

    // On the text line each setting follows as name=value after a tab, in order of name. The track
    // keeps its joined form here.
    EXPECT_EQ(home.run({"show", clip}).out,
              "1\t0:12:34.213\tyes\t" + home.clip("Episode 3") +
                  "\taudio_track=2:ger:German\tspeed=1.3\tsubtitle_delay_s=-0.2"
                  "\tsubtitle_file=/films/extra/Commentary.srt\tsubtitle_track=0\n");
    const Result listed = home.run({"list", "--json"});
    EXPECT_NE(listed.out.find(R"("speed":1.3)"), std::string::npos);
    const Result exported = home.run({"export", "-"});
    EXPECT_NE(exported.out.find(R"("subtitle_file":"/films/extra/Commentary.srt")"),
              std::string::npos);
}

TEST(PositionsSettings, AnImportReplacesTheSettingsOfItsClipsAndTheProgramTakesThem) {
    Home home;
    const std::string clip = home.makeClip("Book.ogg", "x");
    const std::string other = home.makeClip("Talk.ogg", "y");
    home.remember({{clip, {2, 30.0}}, {other, {1, 5.0}}});
    rememberSettings(home, clip, kEverySetting);
    rememberSettings(home, other, {{"speed", "1.5"}});
    ASSERT_EQ(home.run({"export", home.folder.file("backup.jsonl")}).status, 0);

    // Into another home: every setting comes across.
    Home elsewhere;
    ASSERT_EQ(elsewhere.run({"import", home.folder.file("backup.jsonl")}).status, 0);
    // Opens and loads a new store for each question, so the answer comes from disk, through the
    // same call the program's store offers.
    const auto settingsIn = [](Home& at, const std::string& path) {
        MessageRecorder messages;
        PositionStore store(at.files, messages);
        store.openFolder(at.data());
        store.load();
        return store.knownDetails(clipKeyFor(path));
    };
    ClipDetails expected = kEverySetting;
    expected.erase("title"); // not a playback setting: not carried
    EXPECT_EQ(settingsIn(elsewhere, clip), expected);

    // Back home, a line without settings leaves its clip with none, and one with a speed sets
    // it; the settings that are not playback settings stay.
    const std::string lines =
        R"({"key":")" + home.clip("Book") + R"(","entry":2,"position_s":30})" + "\n" +
        R"({"key":")" + home.clip("Talk") + R"(","entry":1,"position_s":5,"speed":0.9})" + "\n";
    // An import replaces, it does not merge. Book had every setting and its line has none, so all
    // its playback settings go; Talk changes from 1.5 to 0.9.
    const Result imported = home.run({"import", "-"}, lines);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(settingsIn(home, clip), (ClipDetails{{"title", "not a playback setting"}}));
    EXPECT_EQ(settingsIn(home, other), (ClipDetails{{"speed", "0.9"}}));
}

TEST(PositionsSettings, ASettingThatIsNoValueOfItsKindImportsNothing) {
    // Each row has one wrong value in an otherwise valid line. Track 0 is refused for audio
    // although it is valid for subtitles. The colon in "a:b" would break the stored form, where
    // colons separate number, language and title.
    const char* const members[] = {
        R"("speed":0)",
        R"("speed":"fast")",
        R"("audio_track":0)",
        R"("audio_track":1.5)",
        R"("subtitle_track":-1)",
        R"("subtitle_track":1,"subtitle_track_title":7)",
        R"("subtitle_file":"")",
        R"("subtitle_delay_s":"x")",
        R"("audio_track":1,"audio_track_language":"a:b")",
    };
    for (const char* member : members) {
        SCOPED_TRACE(member);
        Home home;
        const std::string line =
            std::string(R"({"key":"/films/a","entry":1,"position_s":3,)") + member + "}\n";
        const Result result = home.run({"import", "-"}, line);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
        // The home starts without a store, so a single record would already show that the line was
        // taken in part.
        EXPECT_TRUE(home.records().empty());
    }
}

// After a whole write: the forget replaces what the details file holds of the clip.
TEST(PositionsSettings, AForgottenClipLosesItsSettingsWithItsPlace) {
    Home home;
    const std::string clip = home.makeClip("Book.ogg", "x");
    home.remember({{clip, {2, 30.0}}});
    rememberSettings(home, clip, {{"speed", "1.3"}});
    home.remember({}); // a whole write: the settings are in the details file
    ASSERT_EQ(home.run({"forget", clip}).status, 0);
    // Recorded again because show needs a place to print. If the forget had left the settings
    // behind, they would join the new record under the same key and speed would appear below.
    home.remember({{clip, {1, 1.0}}}); // played again from the start
    const nlohmann::json line = nlohmann::json::parse(home.run({"show", "--json", clip}).out);
    EXPECT_FALSE(line.contains("speed"));
}

} // namespace
} // namespace tundrex::testing
