#include "app/CommandLine.h"
#include "platform/PosixFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace tundrex::testing {
namespace {

using Request = CommandLine::Request;

// A working folder with real files whose names hold quotes, for the rule that a name that
// exists as given is never changed.
class CommandLineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::getcwd(m_previous, sizeof m_previous), nullptr);
        for (const char* name : {"a.mp3", "b.mp3", "\"Quoted talk.ogg", "\"Kept.ogg\"", "Kept.ogg",
                                 "-dash.ogg", "Caf\xe9.ogg"})
            std::ofstream(m_folder.file(name)) << "x";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_folder.file("\"Book\""))));
        ASSERT_EQ(::chdir(m_folder.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(m_previous), 0); }

    TempFolder m_folder;
    char m_previous[4096] = {};
    PosixFiles m_files;
};

TEST_F(CommandLineFixture, TakesTheArgumentsOneByOne) {
    struct Case {
        std::vector<std::string> arguments;
        Request request;
        std::string clip;
        std::vector<std::string> notOpened;
        std::string problem;
    } cases[] = {
        {{}, Request::Run, "", {}, ""},
        {{"a.mp3"}, Request::Run, "a.mp3", {}, ""},
        // One clip at a time: the first opens, the others are named.
        {{"a.mp3", "b.mp3", "/m/c.ogg"}, Request::Run, "a.mp3", {"b.mp3", "/m/c.ogg"}, ""},
        // Never joined: a name with a blank is one argument.
        {{"My", "Talk.rm"}, Request::Run, "My", {"Talk.rm"}, ""},
        {{"My Talk.rm"}, Request::Run, "My Talk.rm", {}, ""},
        // A leading quote alone is part of the name.
        {{"\"Quoted talk.ogg"}, Request::Run, "\"Quoted talk.ogg", {}, ""},
        {{"\"Missing talk.ogg"}, Request::Run, "\"Missing talk.ogg", {}, ""},
        // Surrounding quotes come off a name that does not exist as given...
        {{"\"a.mp3\""}, Request::Run, "a.mp3", {}, ""},
        {{"\"/m/My Talk.rm\""}, Request::Run, "/m/My Talk.rm", {}, ""},
        {{"\"http://127.0.0.1:9/live\""}, Request::Run, "http://127.0.0.1:9/live", {}, ""},
        {{"\"\"a\"\""}, Request::Run, "\"a\"", {}, ""}, // one pair only
        // ...and stay on a file or a folder of that very name.
        {{"\"Kept.ogg\""}, Request::Run, "\"Kept.ogg\"", {}, ""},
        {{"\"Book\""}, Request::Run, "\"Book\"", {}, ""},
        {{"\""}, Request::Run, "\"", {}, ""},                   // too short to be quoted
        {{"x\""}, Request::Run, "x\"", {}, ""},                 // a closing quote alone stays
        {{"\"x"}, Request::Run, "\"x", {}, ""},                 // so does an opening one
        {{"-"}, Request::Run, "-", {}, ""},                     // no option: a file of that name
        {{"Caf\xe9.ogg"}, Request::Run, "Caf\xe9.ogg", {}, ""}, // bytes, not UTF-8
        {{"\"Caf\xe9.ogg\""}, Request::Run, "Caf\xe9.ogg", {}, ""},
        // "--" ends the options, and only the first one is not a clip.
        {{"--", "-dash.ogg"}, Request::Run, "-dash.ogg", {}, ""},
        {{"--", "--help"}, Request::Run, "--help", {}, ""},
        {{"a.mp3", "--"}, Request::Run, "a.mp3", {}, ""},
        {{"--", "--", "a.mp3"}, Request::Run, "--", {"a.mp3"}, ""},
        // The answers that need no window win wherever they stand among the options.
        {{"--help"}, Request::Help, "", {}, ""},
        {{"-h"}, Request::Help, "", {}, ""},
        {{"--version"}, Request::Version, "", {}, ""},
        {{"a.mp3", "--help"}, Request::Help, "", {}, ""},
        {{"--no-such-option", "-h"}, Request::Help, "", {}, ""},
        {{"--version", "--help"}, Request::Version, "", {}, ""},
        {{"--help", "--version"}, Request::Help, "", {}, ""},
        {{"", "--version"}, Request::Version, "", {}, ""},
        // Usage errors: the first one is named.
        {{"--no-such-option"}, Request::UsageError, "", {}, "unknown option '--no-such-option'"},
        {{"a.mp3", "-x", "--y"}, Request::UsageError, "", {}, "unknown option '-x'"},
        {{"--help=all"}, Request::UsageError, "", {}, "unknown option '--help=all'"},
        {{"-hv"}, Request::UsageError, "", {}, "unknown option '-hv'"},
        {{"--version", "--"}, Request::Version, "", {}, ""},
        {{""}, Request::UsageError, "", {}, "an empty argument names no clip"},
        {{"\"\""}, Request::UsageError, "", {}, "an empty argument names no clip"},
        {{"a.mp3", "", "-x"}, Request::UsageError, "", {}, "an empty argument names no clip"},
        // A name a terminal would act on is shown escaped.
        {{"-\x1b]0;x\a\t"}, Request::UsageError, "", {}, "unknown option '-\\x1b]0;x\\x07\\t'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += "[" + argument + "]";
        const CommandLine read = readCommandLine(c.arguments, m_files);
        EXPECT_EQ(read.request, c.request) << shown;
        EXPECT_EQ(read.clip, c.clip) << shown;
        EXPECT_EQ(read.notOpened, c.notOpened) << shown;
        EXPECT_EQ(read.problem, c.problem) << shown;
    }
}

TEST(OptionsEnd, IsWhereTheFirstDoubleDashStands) {
    EXPECT_EQ(optionsEnd({}), 0u);
    EXPECT_EQ(optionsEnd({"-platform", "offscreen", "a.mp3"}), 3u);
    EXPECT_EQ(optionsEnd({"-style", "Fusion", "--", "-platform"}), 2u);
    EXPECT_EQ(optionsEnd({"--", "--"}), 0u);
}

TEST(AnswerCommandLine, PrintsOnTheRightStreamWithTheRightStatus) {
    struct Case {
        CommandLine commandLine;
        std::optional<int> status;
        std::string out;
        std::string err;
    } cases[] = {
        {{Request::Help, "", {}, ""}, 0, kUsageText, ""},
        {{Request::Version, "", {}, ""}, 0, versionText(), ""},
        {{Request::UsageError, "", {}, "unknown option '-x'"},
         2,
         "",
         "tundrex: unknown option '-x'\nTry 'tundrex --help'.\n"},
        {{Request::Run, "a.mp3", {}, ""}, std::nullopt, "", ""},
        {{Request::Run, "", {}, ""}, std::nullopt, "", ""},
        {{Request::Run, "a.mp3", {"b.mp3", "Two\tblanks.ogg"}, ""},
         std::nullopt,
         "",
         "tundrex: one clip at a time: 'b.mp3' was not opened\n"
         "tundrex: one clip at a time: 'Two\\tblanks.ogg' was not opened\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(answerCommandLine(c.commandLine, out, err), c.status) << c.err;
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(AnswerCommandLine, ATextThatCannotBeWrittenFails) {
    for (Request request : {Request::Help, Request::Version}) {
        std::ostringstream out, err;
        out.setstate(std::ios::badbit);
        EXPECT_EQ(answerCommandLine({request, "", {}, ""}, out, err), 1);
    }
}

TEST(VersionText, IsTheProjectVersion) {
    EXPECT_EQ(versionText(), std::string("Tundrex ") + TUNDREX_VERSION + "\n");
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
