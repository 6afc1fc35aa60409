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
        EXPECT_EQ(stripQuotes(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << "text: " << c.text;
}

TEST(CommandLineText, IsTheArgumentsAfterTheProgramNameJoinedByBlanks) {
    EXPECT_EQ(commandLineText({"/usr/bin/tundrex"}), "");
    EXPECT_EQ(commandLineText({"tundrex", "/m/Talk.rm"}), "/m/Talk.rm");
    EXPECT_EQ(commandLineText({"tundrex", "/m/My", "Talk.rm"}), "/m/My Talk.rm");
    EXPECT_EQ(commandLineText({"tundrex", "/m/My Talk.rm"}), "/m/My Talk.rm");
    EXPECT_EQ(commandLineText({"tundrex", "\"/m/a.ogg\""}), "\"/m/a.ogg\"");
    EXPECT_EQ(commandLineText({}), "");
}

TEST(HelpFilePath, AddsASeparatorOnlyWhenTheFolderHasNone) {
    EXPECT_EQ(helpFilePath("/opt/apps"), "/opt/apps/Tundrex.html");
    EXPECT_EQ(helpFilePath("/"), "/Tundrex.html");
    EXPECT_EQ(helpFilePath("/opt/apps/"), "/opt/apps/Tundrex.html");
}

TEST(ProgramFolder, IsTheInstalledDataFolderBesideABinFolder) {
    TempFolder prefix;
    const QString root = QString::fromStdString(prefix.path());
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/app");
    // Run from the build: the executable's own folder.
    EXPECT_EQ(programFolderFor(root + "/app"), root + "/app");
    // In <prefix>/bin with no data folder installed: still the executable's folder.
    EXPECT_EQ(programFolderFor(root + "/bin"), root + "/bin");
    QDir().mkpath(root + "/share/tundrex");
    EXPECT_EQ(programFolderFor(root + "/bin"), root + "/share/tundrex");
    EXPECT_EQ(helpFilePath(programFolderFor(root + "/bin")), root + "/share/tundrex/Tundrex.html");
}

} // namespace
} // namespace tundrex::testing
