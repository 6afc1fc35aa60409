// The preferences file: what it reads back, that a bad line leaves its preference at the
// default and is kept, and that it is replaced whole or not at all.

#include "platform/PosixFiles.h"
#include "store/Preferences.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

// Checks the preferences first as text, through parsing and formatting alone, and then as a file
// in a temporary folder. Parsing gives a volume that may be unset, a time display and the lines
// that set neither, and formatting writes these back so that unknown lines survive a rewrite. The
// helpers reach the disk through standard streams and not through the code under test, so a
// mistake there cannot hide itself. PosixFiles serves the ordinary cases, FaultyFiles the one
// where a step of the write fails.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller reads it. Opening it this way also drops the former contents.
void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PreferencesText, EachLineGivesItsPreferenceOrIsKeptAsWritten) {
    struct Case {
        const char* text;
        // Empty when no good volume line was found, which keeps "not set" apart from every number,
        // 0 included.
        std::optional<double> volume;
        TimeDisplay display;
        std::vector<std::string> kept;
    };
    // In " volume = 62.5 \r\n" the blanks and the CR are dropped, giving 62.5, and the last line
    // counts without a line end. "volume=40,5" is refused whole, not read as 40.
    const Case cases[] = {
        {"", std::nullopt, TimeDisplay::Total, {}},
        {"volume=40\ntime_display=left\n", 40.0, TimeDisplay::TimeLeft, {}},
        {" volume = 62.5 \r\ntime_display=total", 62.5, TimeDisplay::Total, {}},
        // Out of range, not a number, in another locale's form: the default, the line kept.
        {"volume=130\n", std::nullopt, TimeDisplay::Total, {"volume=130"}},
        {"volume=loud\n", std::nullopt, TimeDisplay::Total, {"volume=loud"}},
        {"volume=40,5\n", std::nullopt, TimeDisplay::Total, {"volume=40,5"}},
        {"volume=nan\n", std::nullopt, TimeDisplay::Total, {"volume=nan"}},
        {"time_display=remaining\n", std::nullopt, TimeDisplay::Total, {"time_display=remaining"}},
        // A later version's names and the user's comments stay; blank lines at the end go.
        {"# mine\nequalizer=on\nvolume=10\n\n\n",
         10.0,
         TimeDisplay::Total,
         {"# mine", "equalizer=on"}},
        // The later good line wins, as in any such file.
        {"volume=10\nvolume=20\n", 20.0, TimeDisplay::Total, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Preferences read = parsePreferences(c.text);
        EXPECT_EQ(read.volume, c.volume);
        EXPECT_EQ(read.timeDisplay, c.display);
        EXPECT_EQ(read.otherLines, c.kept);
        // What is written reads back as the same preferences, kept lines and all.
        EXPECT_EQ(parsePreferences(formatPreferences(read)), read);
    }
}

TEST(PreferencesText, ANewValueWinsOverABadLineKept) {
    Preferences preferences = parsePreferences("volume=loud\n");
    // The text now holds both volume=loud and the new 35. The bad line sets nothing, so 35 is read
    // back and the bad line is kept beside it.
    preferences.volume = 35;
    const Preferences again = parsePreferences(formatPreferences(preferences));
    EXPECT_EQ(again.volume, 35.0);
    EXPECT_EQ(again.otherLines, std::vector<std::string>{"volume=loud"});
}

TEST(PreferencesFile, AMissingFileHoldsTheDefaultsAndItsFirstWriteMakesItsFolders) {
    TempFolder home;
    PosixFiles files;
    // Neither config nor Mirabont exists yet, so the write has two folder levels to make.
    const std::string path = home.path() + "/config/Mirabont/Tundrex.preferences";
    Preferences read;
    EXPECT_EQ(readPreferencesFile(files, path, read), PreferencesRead::Missing);
    EXPECT_EQ(read, Preferences());

    Preferences written;
    written.volume = 55;
    written.timeDisplay = TimeDisplay::TimeLeft;
    ASSERT_TRUE(writePreferencesFile(files, path, written));
    EXPECT_EQ(Contents(path), "volume=55\ntime_display=left\n");
    EXPECT_EQ(readPreferencesFile(files, path, read), PreferencesRead::Read);
    EXPECT_EQ(read, written);
}

TEST(PreferencesFile, AFileThatIsNoTextIsUnreadableAndALinesFileKeepsWhatItHolds) {
    TempFolder home;
    PosixFiles files;
    const std::string path = home.file("Tundrex.preferences");
    Preferences read;

    // The length is given because a plain C string would end at the zero byte: ten bytes of good
    // line, then the zero byte and \x01 make 12.
    Put(path, std::string("volume=40\n\0\x01", 12));
    EXPECT_EQ(readPreferencesFile(files, path, read), PreferencesRead::Unreadable);
    // The good volume=40 ahead of the zero byte is not taken either: the file is refused as a
    // whole.
    EXPECT_EQ(read, Preferences());

    // Printable bytes only, so here it is the length that gets the file refused.
    Put(path, std::string(70000, 'x'));
    EXPECT_EQ(readPreferencesFile(files, path, read), PreferencesRead::Unreadable);

    ::mkdir(home.file("folder").c_str(), 0700);
    // Something is at the path, so the answer is Unreadable and not Missing.
    EXPECT_EQ(readPreferencesFile(files, home.file("folder"), read), PreferencesRead::Unreadable);

    Put(path, "zoom=2\nvolume=oops\n");
    ASSERT_EQ(readPreferencesFile(files, path, read), PreferencesRead::Read);
    read.timeDisplay = TimeDisplay::TimeLeft;
    ASSERT_TRUE(writePreferencesFile(files, path, read));
    // Both kept lines come first, in their old order. The volume is still unset, so no volume line
    // is written, and only the changed display is added.
    EXPECT_EQ(Contents(path), "zoom=2\nvolume=oops\ntime_display=left\n");
}

TEST(PreferencesFile, AFailedWriteLeavesTheFileAsItWas) {
    TempFolder home;
    const std::string path = home.file("Tundrex.preferences");
    Put(path, "volume=20\n");
    Preferences changed;
    changed.volume = 90;
    for (const FaultyFiles::Op op : {FaultyFiles::Op::Open, FaultyFiles::Op::Write,
                                     FaultyFiles::Op::Sync, FaultyFiles::Op::Rename}) {
        // Made anew for each step, so one round's failure does not reach the next. The preferences
        // file itself is carried through all four rounds.
        FaultyFiles files;
        files.failOn(op, 1);
        EXPECT_FALSE(writePreferencesFile(files, path, changed));
        EXPECT_EQ(Contents(path), "volume=20\n");
    }
}

} // namespace
} // namespace tundrex::testing
