#include "app/CommandLine.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

TEST(StripQuotes, RemovesOnePairOfSurroundingQuotesAndNothingElse) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\"/home/u/Music/Talk.rm\"", "/home/u/Music/Talk.rm"},
        {"/home/u/Music/Talk.rm", "/home/u/Music/Talk.rm"},
        // A leading quote without a closing one still costs the last character.
        {"\"/home/u/Music/Talk.rm", "/home/u/Music/Talk.r"},
        {"\"ab", "a"},
        {"\"\"", ""}, // two quotes alone: the empty text
        {"\"", "\""}, // one quote alone is too short to strip
        {"", ""},
        {"x\"", "x\""},         // a quote only at the end is kept
        {"\"\"a\"\"", "\"a\""}, // only one pair comes off
        {"\"a b c\"", "a b c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripQuotes(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << "text: " << c.text;
}

TEST(CommandLineText, IsTheArgumentsAfterTheProgramNameJoinedByBlanks) {
    EXPECT_EQ(CommandLineText({"/usr/bin/tundrex"}), "");
    EXPECT_EQ(CommandLineText({"tundrex", "/m/Talk.rm"}), "/m/Talk.rm");
    EXPECT_EQ(CommandLineText({"tundrex", "/m/My", "Talk.rm"}), "/m/My Talk.rm");
    EXPECT_EQ(CommandLineText({"tundrex", "/m/My Talk.rm"}), "/m/My Talk.rm");
    EXPECT_EQ(CommandLineText({"tundrex", "\"/m/a.ogg\""}), "\"/m/a.ogg\"");
    EXPECT_EQ(CommandLineText({}), "");
}

TEST(HelpFilePath, AddsASeparatorOnlyWhenTheFolderHasNone) {
    EXPECT_EQ(HelpFilePath("/opt/apps"), "/opt/apps/Tundrex.html");
    EXPECT_EQ(HelpFilePath("/"), "/Tundrex.html");
    EXPECT_EQ(HelpFilePath("/opt/apps/"), "/opt/apps/Tundrex.html");
}

TEST(ProgramFolder, IsTheInstalledDataFolderBesideABinFolder) {
    TempFolder prefix;
    const QString root = QString::fromStdString(prefix.path());
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/app");
    // Run from the build: the executable's own folder.
    EXPECT_EQ(ProgramFolderFor(root + "/app"), root + "/app");
    // In <prefix>/bin with no data folder installed: still the executable's folder.
    EXPECT_EQ(ProgramFolderFor(root + "/bin"), root + "/bin");
    QDir().mkpath(root + "/share/tundrex");
    EXPECT_EQ(ProgramFolderFor(root + "/bin"), root + "/share/tundrex");
    EXPECT_EQ(HelpFilePath(ProgramFolderFor(root + "/bin")), root + "/share/tundrex/Tundrex.html");
}

} // namespace
} // namespace tundrex::testing
