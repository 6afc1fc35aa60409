/*
 * Checks the one-line text file that keeps an entry number and a position in seconds beside a
 * clip: how the line is written, what is accepted when it is read, and what each failure shows the
 * user and leaves on disk. The format tests call sideFileLine directly, while the fixtures save
 * and load through writeSideFile and readSideFile in a temporary folder. One fixture works on the
 * real files and the one derived from it adds a layer that makes a chosen call fail. Messages go
 * to a recorder, so a test can demand exactly one message or none.
 */
#include "clipkey/ClipKey.h"
#include "platform/PosixFiles.h"
#include "store/SideFiles.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tundrex::testing {
namespace {

// The texts are compared whole, so a reworded message fails here. A save reports either of the
// first two, and a load only the third: a side file that cannot be opened for reading gives no
// message at all.
const char kOpenError[] = "Error opening the *.tundrexPosition file!";
const char kWriteError[] = "Error writing to the *.tundrexPosition file!";
const char kReadError[] = "Error reading the *.tundrexPosition file!";
const char kSaveTitle[] = "Error Saving Position";
const char kLoadTitle[] = "Error Loading Position";

// Reads with a plain stream and not through the file layer, so a check neither uses up a planned
// fault nor adds to the call counts. A file that is not there gives an empty string, just as an
// empty file does; Exists tells the two apart.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is in the file before the next line runs.
void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Follows links, so a link whose target is gone counts as not there. Tests that care about the
// link itself call lstat.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void ExpectOnlyMessage(const MessageRecorder& messages, const char* text, const char* title) {
    // Guards the index below. A failed ASSERT leaves only this helper, so the calling test goes on
    // with its remaining checks.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, std::string(text));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages.shown[0].title, std::string(title));
}

TEST(SideFileLine, ShortestDecimalFormWithAPoint) {
    struct Case {
        std::int16_t entryNum;
        double posSec;
        const char* line;
    };
    // With 15 significant digits, 0.1 + 0.2, which is stored as 0.30000000000000004, comes out as
    // 0.3, and 999.9999999999999, which has 16 digits, rounds up to 1000. Negative zero loses its
    // sign, and NaN and infinity are written as 0, so the line always holds a plain number that
    // can be read back.
    const Case cases[] = {
        {2, 754.213, "2,754.213\r\n"},
        {1, 60, "1,60\r\n"},
        {1, 0, "1,0\r\n"},
        {1, -0.0, "1,0\r\n"},
        {1, 0.5, "1,0.5\r\n"},
        {1, 0.001, "1,0.001\r\n"},
        {1, 12.1, "1,12.1\r\n"},
        {1, 2147483.647, "1,2147483.647\r\n"},
        {1, -2147483.648, "1,-2147483.648\r\n"},
        {32767, 1, "32767,1\r\n"},
        {-32768, -1.5, "-32768,-1.5\r\n"},
        {1, 0.1 + 0.2, "1,0.3\r\n"},                           // 15 significant digits at most
        {1, 123456789012345678.0, "1,123456789012346000\r\n"}, // and never an exponent
        {1, 1.5e-7, "1,0.00000015\r\n"},
        {1, 999.9999999999999, "1,1000\r\n"},
        {1, std::nan(""), "1,0\r\n"},
        {1, std::numeric_limits<double>::infinity(), "1,0\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sideFileLine(c.entryNum, c.posSec), c.line) << c.line;
}

// Under a locale whose decimal point is a comma: the number of checks that failed.
int FailuresUnderCommaLocale(const std::string& localeFolder) {
    ::setenv("LOCPATH", localeFolder.c_str(), 1);
    // glibc looks at LOCPATH when it loads a locale, so the variable has to be set first. Both
    // changes hold for the whole process, which is one more reason to run this in a child.
    std::locale::global(std::locale("de_DE.UTF-8")); // the C locale too
    int failures = 0;
    // The child can report to the test only through its exit code, so failures are counted here
    // and named on standard error instead of being raised with EXPECT.
    auto check = [&failures](bool ok, const char* what) {
        if (!ok) std::fprintf(stderr, "failed: %s\n", what), ++failures;
    };
    char probe[16];
    // Shows that the comma is really in use. Without this check the ones below would also pass
    // under the plain C locale and prove nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    check(std::string(probe) == "0,5", "the locale is in force");
    check(sideFileLine(2, 754.213) == "2,754.213\r\n", "the line keeps its point");

    TempFolder folder;
    PosixFiles files;
    MessageRecorder messages;
    writeSideFile(files, messages, folder.file("Talk"), 2, 754.213);
    std::int16_t entryNum = 0;
    double posSec = 0;
    // Reading has to ignore the locale as well. A parser that follows it would stop at the point
    // and make 754 out of 754.213.
    check(readSideFile(files, messages, folder.file("Talk"), entryNum, posSec) ==
                  SideFileResult::Found &&
              posSec == 754.213,
          "the line reads back");
    return failures;
}

// The locale is built here with localedef, for a machine may have none installed. glibc keeps
// some memory of a locale loaded through LOCPATH, so a child process that skips the leak check
// at its end loads it.
TEST(SideFileLine, TheLocaleDoesNotChangeTheLine) {
    TempFolder locales;
    // The folder is called de_DE.utf8 because glibc also looks for the codeset in that reduced
    // spelling when de_DE.UTF-8 is asked for. The quotes keep a path with spaces in one piece for
    // the shell.
    std::string build =
        "localedef -i de_DE -f UTF-8 '" + locales.file("de_DE.utf8") + "' 2>/dev/null";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
    // The exit code is the number of failed checks, so 0 means that all three passed. The helper
    // has returned by the time _Exit runs, so its temporary folder is already removed, although
    // _Exit itself runs no destructors.
    EXPECT_EXIT(std::_Exit(FailuresUnderCommaLocale(locales.path())), ::testing::ExitedWithCode(0),
                "");
}

class SideFileTest : public ::testing::Test {
protected:
    // A key is the clip's path without its extension; the side file's name is the key with the
    // suffix added.
    std::string key(const std::string& name = "Talk") const { return m_folder.file(name); }
    std::string sideFile(const std::string& name = "Talk") const {
        return key(name) + ".tundrexPosition";
    }

    // The names in the clips' folder, sorted.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder m_folder;
    PosixFiles m_files;
    MessageRecorder m_messages;
    // No test saves or expects -7 in either place, so finding it after a read shows that the
    // outputs were not touched.
    std::int16_t m_entryNum = -7;
    double m_posSec = -7;
};

TEST_F(SideFileTest, AWrittenPositionReadsBack) {
    writeSideFile(m_files, m_messages, key(), 2, 754.213);
    EXPECT_EQ(Contents(sideFile()), "2,754.213\r\n");
    EXPECT_EQ(readSideFile(m_files, m_messages, key(), m_entryNum, m_posSec),
              SideFileResult::Found);
    EXPECT_EQ(m_entryNum, 2);
    EXPECT_EQ(m_posSec, 754.213);
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(SideFileTest, EveryWrittenLineReadsBackExactly) {
    // Compared for exact equality, which works because a number written with at most 15
    // significant digits survives the way to text and back; 2147483.647 has ten. A sum such as 0.1
    // + 0.2 would not, as it is saved as 0.3.
    for (double posSec : {0.0, 0.001, 0.5, 1.0, 59.999, 3600.25, 2147483.647, -12.5}) {
        writeSideFile(m_files, m_messages, key(), 7, posSec);
        ASSERT_EQ(readSideFile(m_files, m_messages, key(), m_entryNum, m_posSec),
                  SideFileResult::Found);
        EXPECT_EQ(m_entryNum, 7);
        EXPECT_EQ(m_posSec, posSec);
    }
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(SideFileTest, ALaterSaveReplacesTheWholeContent) {
    writeSideFile(m_files, m_messages, key(), 2, 754.213);
    writeSideFile(m_files, m_messages, key(), 1, 60);
    // The second line is deliberately the shorter one. Written over the first without cutting the
    // file, its 6 bytes would leave the old tail and give "1,60\r\n213\r\n".
    EXPECT_EQ(Contents(sideFile()), "1,60\r\n");
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(SideFileTest, ClipsThatDifferOnlyInTheirExtensionShareOneFile) {
    std::string rm = clipKeyFor(m_folder.file("Talk.rm"));
    std::string mp3 = clipKeyFor(m_folder.file("Talk.mp3"));
    // Both paths give the same key, so the second save overwrites the first and the position read
    // for the .rm clip is the one saved for the .mp3.
    writeSideFile(m_files, m_messages, rm, 2, 754.213);
    writeSideFile(m_files, m_messages, mp3, 5, 12);
    EXPECT_EQ(readSideFile(m_files, m_messages, rm, m_entryNum, m_posSec), SideFileResult::Found);
    EXPECT_EQ(m_entryNum, 5);
    EXPECT_EQ(m_posSec, 12);
    EXPECT_EQ(Contents(sideFile()), "5,12\r\n");
}

TEST_F(SideFileTest, NoSideFileIsSilent) {
    EXPECT_EQ(readSideFile(m_files, m_messages, key(), m_entryNum, m_posSec),
              SideFileResult::Missing);
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(m_entryNum, -7);
}

TEST_F(SideFileTest, ContentsAndWhatTheyReadAs) {
    struct Case {
        std::string content;
        bool readable;
        std::int16_t entryNum;
        double posSec;
    };
    // Two values are needed, parted by a comma or a line end, and whatever follows the second is
    // ignored. The first must be a whole number from -32768 to 32767 and the second a finite
    // number; 32768 or 1e400 makes the file unreadable and is not clamped. An empty first line is
    // not skipped, so "\r\n2,5" fails.
    const Case cases[] = {
        {"2,754.213\r\n", true, 2, 754.213},
        {"2,754.213", true, 2, 754.213},                    // no final line end
        {"2,754.213\r\n9,1\r\nmore\r\n", true, 2, 754.213}, // further lines
        {"2,754.213,99\r\n", true, 2, 754.213},             // a third value
        {"1,.5\r\n", true, 1, 0.5},
        {"1,0.5\r\n", true, 1, 0.5},
        {"1,-.5\r\n", true, 1, -0.5},
        {"  2 ,\t 754.213 \r\n", true, 2, 754.213}, // blanks around the values
        {"2\r\n754.213\r\n", true, 2, 754.213},     // a line end between the values
        {"2\n754.213\n", true, 2, 754.213},
        {"32767,1e3\r\n", true, 32767, 1000},
        {"-32768,0\r\n", true, -32768, 0},
        {"1,60\r\n" + std::string(100000, 'x'), true, 1, 60}, // a big file: only its start counts
        {"", false, 0, 0},
        {"2", false, 0, 0},
        {"2\r\n", false, 0, 0},
        {"2,", false, 0, 0},
        {"2,\r\n", false, 0, 0},
        {",5\r\n", false, 0, 0},
        {"\r\n2,5\r\n", false, 0, 0},
        {"abc,5\r\n", false, 0, 0},
        {"2,abc\r\n", false, 0, 0},
        {"2,754.2x13\r\n", false, 0, 0},
        {"2.5,5\r\n", false, 0, 0},
        {"32768,5\r\n", false, 0, 0},
        {"-32769,5\r\n", false, 0, 0},
        {"2,1e400\r\n", false, 0, 0},
        {"2,inf\r\n", false, 0, 0},
        {"2,nan\r\n", false, 0, 0},
        {std::string(5000, ' ') + "2,5\r\n", false, 0, 0}, // beyond what is read of a line
    };
    for (const Case& c : cases) {
        // Cut to 40 characters so that the rows with thousands of characters do not flood the
        // output of a failed test.
        SCOPED_TRACE(c.content.substr(0, 40));
        Put(sideFile(), c.content);
        // A recorder for each row, since ExpectOnlyMessage wants exactly one message and would
        // count those of earlier rows.
        MessageRecorder messages;
        std::int16_t entryNum = -7;
        double posSec = -7;
        SideFileResult result = readSideFile(m_files, messages, key(), entryNum, posSec);
        if (c.readable) {
            EXPECT_EQ(result, SideFileResult::Found);
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(entryNum, c.entryNum);
            EXPECT_EQ(posSec, c.posSec);
        } else {
            EXPECT_EQ(result, SideFileResult::Unreadable);
            ExpectOnlyMessage(messages, kReadError, kLoadTitle);
            // An unreadable file must leave both outputs alone, even in rows such as "2,abc" where
            // the first value is good. The values may be stored only once both have been read.
            EXPECT_EQ(entryNum, -7);
            EXPECT_EQ(posSec, -7);
        }
    }
}

TEST_F(SideFileTest, AMissingFolderCannotTakeASideFile) {
    std::string inNowhere = m_folder.file("gone/Talk");
    writeSideFile(m_files, m_messages, inNowhere, 2, 754.213);
    ExpectOnlyMessage(m_messages, kOpenError, kSaveTitle);
    EXPECT_EQ(readSideFile(m_files, m_messages, inNowhere, m_entryNum, m_posSec),
              SideFileResult::Missing);
    // Still the one message from the save: reading from a folder that does not exist counts as
    // having no side file and adds none.
    EXPECT_EQ(m_messages.shown.size(), 1u);
}

TEST_F(SideFileTest, AFolderOrAPipeIsNoSideFile) {
    ASSERT_EQ(::mkdir(sideFile("Folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(sideFile("Pipe").c_str(), 0600), 0);
    for (const char* name : {"Folder", "Pipe"}) {
        SCOPED_TRACE(name);
        MessageRecorder messages;
        // Neither may block or read: a pipe without a writer would hang the open.
        EXPECT_EQ(readSideFile(m_files, messages, key(name), m_entryNum, m_posSec),
                  SideFileResult::Missing);
        EXPECT_TRUE(messages.shown.empty());
        // The refusal has to come from a look at what is there. A rename would fail over a folder
        // but would quietly replace the pipe.
        writeSideFile(m_files, messages, key(name), 2, 754.213);
        ExpectOnlyMessage(messages, kOpenError, kSaveTitle);
    }
}

// A symbolic link planted at the side file's name (in a shared folder, say) is never followed:
// it reads as no side file, silently, and a save replaces the link itself with a plain file,
// leaving what it pointed to as it was (or absent).
TEST_F(SideFileTest, ASymbolicLinkAtTheSideFileIsNeverFollowed) {
    TempFolder elsewhere;
    const std::string target = elsewhere.file("precious");
    // The target holds a valid line, so a read that followed the link would return Found with
    // entry 7 instead of Missing.
    Put(target, "7,70\r\n");
    ASSERT_EQ(::mkdir(elsewhere.file("folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::string target;
        bool replaced; // false: refused as a folder is
    };
    const Case cases[] = {
        {"ToAFile", target, true},
        {"Dangling", elsewhere.file("not-there"), true},
        {"ToAFolder", elsewhere.file("folder"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(c.target.c_str(), sideFile(c.name).c_str()), 0);
        MessageRecorder messages;
        std::int16_t entryNum = -7;
        EXPECT_EQ(readSideFile(m_files, messages, key(c.name), entryNum, m_posSec),
                  SideFileResult::Missing);
        EXPECT_EQ(entryNum, -7);
        EXPECT_TRUE(messages.shown.empty());

        writeSideFile(m_files, messages, key(c.name), 2, 754.213);

        struct stat st {};
        // lstat looks at the entry itself: a regular file means that the link was replaced, and a
        // link means that the save left it in place.
        ASSERT_EQ(::lstat(sideFile(c.name).c_str(), &st), 0);
        if (c.replaced) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(Contents(sideFile(c.name)), "2,754.213\r\n");
        } else {
            ExpectOnlyMessage(messages, kOpenError, kSaveTitle);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
    // Looked at once after all rows: the save did not write through the first link, did not create
    // the missing target of the second, and put nothing into the folder behind the third.
    EXPECT_EQ(Contents(target), "7,70\r\n");
    EXPECT_FALSE(Exists(elsewhere.file("not-there")));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.file("folder")));
}

// The user's own permissions of a side file: one its owner may not write is left alone, by its
// mode (root could write it anyway), and the save says so; one it may write keeps its mode.
TEST_F(SideFileTest, ASideFileKeepsItsPermissionsAndAReadOnlyOneIsLeftAlone) {
    struct Case {
        const char* name;
        mode_t mode;
        bool replaced;
    };
    // Only the owner's write bit decides. 0466 lets everyone but the owner write and is still left
    // alone, while 0200 is replaced although its owner cannot read it, so a save must not depend
    // on reading the old line.
    const Case cases[] = {
        {"ReadOnly", 0444, false},
        {"OwnerReadOnly", 0466, false},
        {"Shared", 0664, true},
        {"Private", 0600, true},
        {"OwnerWriteOnly", 0200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(sideFile(c.name), "7,70\r\n");
        ASSERT_EQ(::chmod(sideFile(c.name).c_str(), c.mode), 0);
        MessageRecorder messages;

        writeSideFile(m_files, messages, key(c.name), 2, 754.213);

        struct stat st {};
        ASSERT_EQ(::stat(sideFile(c.name).c_str(), &st), 0);
        // Compared before the chmod further down, which changes the mode only so that Contents can
        // open the file that was 0200.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (c.replaced) {
            EXPECT_TRUE(messages.shown.empty());
            ::chmod(sideFile(c.name).c_str(), 0600);
            EXPECT_EQ(Contents(sideFile(c.name)), "2,754.213\r\n");
        } else {
            ExpectOnlyMessage(messages, kOpenError, kSaveTitle);
            EXPECT_EQ(Contents(sideFile(c.name)), "7,70\r\n");
        }
    }
}

// A save leaves nothing but the side file behind, whether it was there before or not.
TEST_F(SideFileTest, ASaveLeavesNoSiblingBehind) {
    // The first save makes the side file and the second replaces it, so both ways are covered by
    // the one look at the folder.
    writeSideFile(m_files, m_messages, key(), 2, 754.213);
    writeSideFile(m_files, m_messages, key(), 1, 60);
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Talk.tundrexPosition"});
}

TEST_F(SideFileTest, TheEmptyKeyNamesNoFile) {
    writeSideFile(m_files, m_messages, "", 2, 754.213);
    ExpectOnlyMessage(m_messages, kOpenError, kSaveTitle);
    // With an empty key the suffix alone would be a valid relative name, and the save would drop a
    // hidden file into the working folder.
    EXPECT_FALSE(Exists(".tundrexPosition"));
    EXPECT_EQ(readSideFile(m_files, m_messages, "", m_entryNum, m_posSec), SideFileResult::Missing);
}

// The failure rows through the file seam: each step fails once, and afterwards the file is as
// the row says and no descriptor is left open.
class SideFileFaultTest : public SideFileTest {
protected:
    // Compares with the count stored by the last opensSoFar, not with a fresh one, so opensSoFar
    // has to be called first. Otherwise m_opened is still 0 or out of date.
    void expectAllClosed() const {
        EXPECT_EQ(m_faulty.calls(FaultyFiles::Op::Close), m_opened) << "a descriptor left open";
    }
    int opensSoFar() { return m_opened = m_faulty.calls(FaultyFiles::Op::Open); }

    FaultyFiles m_faulty;
    int m_opened = 0;
};

TEST_F(SideFileFaultTest, ACheckpointWritesTheSideFileAndFailsSilently) {
    SideFiles sideFiles(m_faulty, m_messages);
    sideFiles.checkpoint(key(), {2, 754.213});
    EXPECT_EQ(Contents(sideFile()), "2,754.213\r\n");
    // The 1 counts from here and not from the start of the test: the checkpoint above has already
    // opened a file, and the next open is still the one that fails.
    m_faulty.failOn(FaultyFiles::Op::Open, 1);
    sideFiles.checkpoint(key(), {3, 1.5});
    EXPECT_TRUE(m_messages.shown.empty()); // standard error only
    EXPECT_EQ(Contents(sideFile()), "2,754.213\r\n");
    // The save that follows reports as always.
    m_faulty.failOn(FaultyFiles::Op::Open, 1);
    // Writes the same file as checkpoint but does report a failure. The single message expected
    // below also shows that the failed checkpoint has added none.
    sideFiles.record(key(), {3, 1.5});
    ExpectOnlyMessage(m_messages, kOpenError, kSaveTitle);
}

TEST_F(SideFileFaultTest, AFailedOpenForWritingLeavesTheFileUnchanged) {
    Put(sideFile(), "2,754.213\r\n");
    m_faulty.failOn(FaultyFiles::Op::Open, 1);
    writeSideFile(m_faulty, m_messages, key(), 1, 60);
    ExpectOnlyMessage(m_messages, kOpenError, kSaveTitle);
    EXPECT_EQ(Contents(sideFile()), "2,754.213\r\n");
    EXPECT_EQ(m_faulty.calls(FaultyFiles::Op::Close), 0); // nothing to close
}

// The new line goes to a sibling that is renamed over the side file: whichever step fails,
// the side file keeps its previous line whole (as after a crash), and no sibling is left.
TEST_F(SideFileFaultTest, AFailedStepOfAWriteLeavesThePreviousLineWhole) {
    struct Case {
        const char* what;
        FaultyFiles::Op op;
    };
    // Two steps are missing here on purpose, as they end differently: a failed open gives the
    // other message, and a failed folder flush counts as a success. Each has a test of its own.
    const Case cases[] = {
        {"write", FaultyFiles::Op::Write},
        {"flush", FaultyFiles::Op::Sync},
        {"close", FaultyFiles::Op::Close},
        {"rename", FaultyFiles::Op::Rename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageRecorder messages;
        // Written past m_faulty, so setting up the old line cannot trip the fault or change the
        // counts.
        Put(sideFile(), "2,754.213\r\n");
        m_faulty.reset();
        m_faulty.failOn(c.op, 1);
        writeSideFile(m_faulty, messages, key(), 1, 60);
        ExpectOnlyMessage(messages, kWriteError, kSaveTitle);
        EXPECT_EQ(Contents(sideFile()), "2,754.213\r\n");
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Talk.tundrexPosition"});
        opensSoFar();
        expectAllClosed();

        MessageRecorder atStart;
        // Reads with the real files and a fresh recorder, as a later start of the program would,
        // and must find the old position without a message.
        EXPECT_EQ(readSideFile(m_files, atStart, key(), m_entryNum, m_posSec),
                  SideFileResult::Found);
        EXPECT_EQ(m_entryNum, 2);
        EXPECT_TRUE(atStart.shown.empty());
    }
}

// Once renamed, the new line is in place: a folder flush that fails then is no failure of the
// save, only a line on standard error.
TEST_F(SideFileFaultTest, AFailedFolderFlushAfterTheRenameIsASuccess) {
    Put(sideFile(), "2,754.213\r\n");
    m_faulty.failOn(FaultyFiles::Op::SyncDirectory, 1);
    ::testing::internal::CaptureStderr();
    writeSideFile(m_faulty, m_messages, key(), 1, 60);
    // This also ends the capture, so it comes before the checks; a failure they print then goes to
    // the real standard error.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(Contents(sideFile()), "1,60\r\n");
    EXPECT_NE(errors.find("could not be flushed"), std::string::npos) << errors;
}

TEST_F(SideFileFaultTest, AFailedCloseAfterWritingIsAWriteError) {
    // No side file exists beforehand here, unlike in the table above, so a failed close is
    // reported for a first save as well.
    m_faulty.failOn(FaultyFiles::Op::Close, 1);
    writeSideFile(m_faulty, m_messages, key(), 1, 60);
    ExpectOnlyMessage(m_messages, kWriteError, kSaveTitle);
}

TEST_F(SideFileFaultTest, AFailedOpenForReadingIsSilent) {
    Put(sideFile(), "2,754.213\r\n");
    m_faulty.failOn(FaultyFiles::Op::Open, 1);
    // The file is there and holds a good line, yet a failed open is treated like no file. Only a
    // failure after the open is worth a message, as the next test shows.
    EXPECT_EQ(readSideFile(m_faulty, m_messages, key(), m_entryNum, m_posSec),
              SideFileResult::Missing);
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(m_entryNum, -7);
}

TEST_F(SideFileFaultTest, AFailedReadIsUnreadableAndCloses) {
    Put(sideFile(), "2,754.213\r\n");
    m_faulty.failOn(FaultyFiles::Op::Read, 1);
    // The open has succeeded by now, so the result is Unreadable and not Missing, and the
    // descriptor has to be closed on this path too.
    EXPECT_EQ(readSideFile(m_faulty, m_messages, key(), m_entryNum, m_posSec),
              SideFileResult::Unreadable);
    ExpectOnlyMessage(m_messages, kReadError, kLoadTitle);
    EXPECT_EQ(m_entryNum, -7);
    opensSoFar();
    expectAllClosed();
}

TEST_F(SideFileFaultTest, EveryWayOutClosesTheFile) {
    Put(sideFile("Bad"), "abc\r\n");
    writeSideFile(m_faulty, m_messages, key(), 2, 754.213);
    readSideFile(m_faulty, m_messages, key(), m_entryNum, m_posSec);
    readSideFile(m_faulty, m_messages, key("Bad"), m_entryNum, m_posSec);
    readSideFile(m_faulty, m_messages, key("None"), m_entryNum, m_posSec);
    // One open for the save, one for the good read and one for the bad line; the missing "None"
    // adds nothing to the count. The descriptor must also be closed when the line cannot be
    // parsed.
    EXPECT_EQ(opensSoFar(), 3);
    expectAllClosed();
}

// A real full disk: a tiny tmpfs, filled up before the save. Mounting needs root.
TEST(SideFileFullDisk, AFullDiskGivesTheWriteError) {
    TempFolder folder;
    struct Mount {
        std::string at;
        // Members are initialised in the order they are declared, so the path is set before mount
        // uses it. Swapping the two would hand mount a string that does not exist yet.
        bool mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8k") == 0;
        // disk is declared after folder and so destroyed before it: the tmpfs is unmounted before
        // the folder under it is removed, also when the test ends early.
        ~Mount() {
            if (mounted) ::umount(at.c_str());
        }
    } disk{folder.path()};
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Written while there is still room; after the filler this line would not fit either.
    Put(folder.file("Talk.tundrexPosition"), "1,60\r\n");
    {
        // 64 KiB go into a disk of 8 KiB, so the filler takes what is left and its own failure is
        // ignored. The block closes the stream, which pushes out the last bytes before the save
        // begins.
        std::ofstream filler(folder.file("filler"), std::ios::binary);
        filler << std::string(64 * 1024, 'x');
    }
    PosixFiles files;
    MessageRecorder messages;
    writeSideFile(files, messages, folder.file("Talk"), 2, 754.213);
    // The sibling can still be made on the full disk; it is its content that finds no room, hence
    // the write message and not the open one.
    ExpectOnlyMessage(messages, kWriteError, kSaveTitle);
    // The earlier line stays whole: the new one never replaced it.
    EXPECT_EQ(Contents(folder.file("Talk.tundrexPosition")), "1,60\r\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Capitals sort before small letters in a byte comparison, so the side file comes first. A
    // half-written sibling would be a third name.
    EXPECT_EQ(names, (std::vector<std::string>{"Talk.tundrexPosition", "filler"}));
}

} // namespace
} // namespace tundrex::testing
