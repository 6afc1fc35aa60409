/*
 * Checks how the system information tool is looked up in the settings and started: first a command
 * line stored under one group, then a folder that should hold the tool. Most tests fill a fake
 * settings store, call startSystemInfo with a starter that merely records, and then look at what
 * was started, which groups were read and what message was shown. Some use the real starter
 * instead, with small shell scripts in a temporary folder that leave a marker file behind. Reading
 * a value by its type and splitting a command line into words are tested apart from that, without
 * startSystemInfo.
 */
#include "platform/IniSettings.h"
#include "platform/ProcessStart.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"
#include "windows/SystemInfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tundrex::testing {
namespace {

// The system's settings files Microsoft/Shared Tools.conf, group MSINFO, and
// Microsoft/Shared Tools Location.conf.
const SettingsGroup kToolPath{SettingsScope::System, "Microsoft", "Shared Tools", "MSINFO"};
// The group name is empty, so the value stands at the top of its file with no section header above
// it; the test on real files writes it that way.
const SettingsGroup kToolFolder{SettingsScope::System, "Microsoft", "Shared Tools Location", {}};

// Records what would be started; each start succeeds or fails as the test says.
class RecordingStarter final : public ProcessStarter {
public:
    // The call is recorded before the answer is given, so a start that is told to fail still shows
    // up in the list.
    bool startCommandLine(const QString& commandLine) override {
        commandLines.push_back(commandLine);
        return succeed;
    }
    // Kept apart from the command lines, so that a test can tell a program path passed whole from
    // a line with arguments.
    bool startProgram(const QString& programPath) override {
        programs.push_back(programPath);
        return succeed;
    }
    bool succeed = true;
    std::vector<QString> commandLines;
    std::vector<QString> programs;
};

// Creates a script its owner can run, or returns false if the file cannot be opened or its
// permissions set. The file is closed before anyone starts it, because Linux refuses to execute a
// file that is still open for writing.
bool makeExecutable(const std::string& path, const std::string& script) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(script.data(), static_cast<qint64>(script.size()));
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
}

// Needed because a detached program does its work after the start has returned. The file is looked
// for before the deadline is, so one that already exists counts even with a timeout of 0.
bool waitForFile(const QString& path, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

// One row of the table below. Found but empty ("") and not found (no text) are different results,
// and comparing the optionals keeps them apart.
struct ValueCase {
    const char* name;
    SettingsValue value;
    std::optional<std::string> text; // what is read; none: nothing is found
};

class SettingsTextTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SettingsTextTest, ReadsTheValueByItsType) {
    const ValueCase& c = GetParam();
    FakeSettings settings;
    settings.put(kToolPath, "PATH", c.value);
    EXPECT_EQ(settingsText(settings, kToolPath, "PATH"), c.text);
}

using Type = SettingsValue::Type;

// The rows sit on both sides of the size limits: text of 1023 bytes is read and 1024 is not, while
// another type is still found at 1024 bytes and lost at 1025. Numbers are read as unsigned, so the
// largest 64-bit value gives 18446744073709551615 and not -1. The text with a NUL is built with
// its length, 3, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsTextTest,
    ::testing::Values(
        ValueCase{"text", {Type::Text, "/usr/bin/tool", 0}, "/usr/bin/tool"},
        // A NUL within the text is kept with what follows it.
        ValueCase{
            "text with a NUL", {Type::Text, std::string("ab\0", 3), 0}, std::string("ab\0", 3)},
        ValueCase{"empty text", {Type::Text, "", 0}, ""},
        ValueCase{
            "text of 1023 bytes", {Type::Text, std::string(1023, 'x'), 0}, std::string(1023, 'x')},
        ValueCase{"text of 1024 bytes", {Type::Text, std::string(1024, 'x'), 0}, std::nullopt},
        ValueCase{"number", {Type::Number, {}, 261}, "261"},
        ValueCase{"number of 32 bits", {Type::Number, {}, 4294967295u}, "4294967295"},
        ValueCase{"number zero", {Type::Number, {}, 0}, "0"},
        ValueCase{
            "number of 64 bits", {Type::Number, {}, 18446744073709551615u}, "18446744073709551615"},
        ValueCase{"another type is found with no text", {Type::Other, "a\nb", 0}, ""},
        ValueCase{"another type of 1024 bytes", {Type::Other, std::string(1024, 'x'), 0}, ""},
        ValueCase{"another type over 1024 bytes",
                  {Type::Other, std::string(1025, 'x'), 0},
                  std::nullopt}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "text with a NUL"
        // becomes "text_with_a_NUL". Two rows must not end up with the same name after this.
        std::string name = info.param.name;
        // The cast matters because isalnum is undefined for a negative char.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Goes through three ways to find nothing, one step deeper each time: no group, a group without
// the value, and a value whose read fails.
TEST(SettingsText, AMissingGroupValueOrReadFindsNothing) {
    FakeSettings settings;
    EXPECT_EQ(settingsText(settings, kToolPath, "PATH"), std::nullopt);
    settings.addGroup(kToolPath);
    EXPECT_EQ(settingsText(settings, kToolPath, "PATH"), std::nullopt);
    settings.setText(kToolPath, "PATH", "/bin/true");
    // The value exists by now, so an empty result can come only from the failing read.
    settings.failValue = true;
    EXPECT_EQ(settingsText(settings, kToolPath, "PATH"), std::nullopt);
    // Reading writes nothing.
    for (const auto& call : settings.calls)
        EXPECT_EQ(call.operation, FakeSettings::Operation::Value);
}

// GoogleTest builds a new fixture for each test, so the recorded starts and messages begin empty.
class StartSystemInfoTest : public ::testing::Test {
protected:
    void Run(const QString& title = QStringLiteral("Tundrex")) {
        startSystemInfo(settings, starter, messages, title);
    }
    // Expects exactly one message. The count is asserted first so that shown[0] is not read from
    // an empty list; a test that shows a second message must clear the first before calling this
    // again.
    void ExpectUnavailableMessage(const QString& title = QStringLiteral("Tundrex")) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "System Information Is Unavailable At This Time");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
        EXPECT_EQ(messages.shown[0].title, title.toStdString());
    }
    bool Tried(const SettingsGroup& group) const { return settings.wasRead(group); }

    FakeSettings settings;
    RecordingStarter starter;
    MessageRecorder messages;
    TempFolder folder;
};

// The second group is filled too, so it could have been used. That it was not read shows that a
// PATH which fails to start ends the search.
TEST_F(StartSystemInfoTest, APathThatNamesAMissingFileGivesTheMessageAndTheSecondKeyIsNotTried) {
    DetachedProcessStarter realStarter;
    settings.setText(kToolPath, "PATH", folder.file("no-such-tool"));
    settings.setText(kToolFolder, "MSINFO", folder.path());
    startSystemInfo(settings, realStarter, messages, "Tundrex");
    ExpectUnavailableMessage();
    EXPECT_FALSE(Tried(kToolFolder));
}

// The starter receives the stored value as one string, argument included; nothing is split before
// it gets there.
TEST_F(StartSystemInfoTest, APathIsRunAsItsCommandLine) {
    settings.setText(kToolPath, "PATH", "/opt/tools/sysinfo --all");
    Run();
    ASSERT_EQ(starter.commandLines.size(), 1u);
    EXPECT_EQ(starter.commandLines[0], "/opt/tools/sysinfo --all");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(Tried(kToolFolder));
}

// The unusual title shows that the caller's title reaches the message, rather than a fixed one.
TEST_F(StartSystemInfoTest, AFailedStartOfThePathGivesTheMessageWithTheTitleGiven) {
    settings.setText(kToolPath, "PATH", "/opt/tools/sysinfo");
    settings.setText(kToolFolder, "MSINFO", folder.path());
    starter.succeed = false;
    Run("unwanted instance");
    ExpectUnavailableMessage("unwanted instance");
    EXPECT_FALSE(Tried(kToolFolder));
}

// The folder exists but is empty, and neither list of starts has an entry: the missing tool is
// noticed before any start is attempted.
TEST_F(StartSystemInfoTest, NoFirstKeyAndAFolderWithoutTheToolGivesTheMessage) {
    settings.setText(kToolFolder, "MSINFO", folder.path());
    Run();
    ExpectUnavailableMessage();
    EXPECT_TRUE(Tried(kToolFolder));
    EXPECT_TRUE(starter.commandLines.empty());
    EXPECT_TRUE(starter.programs.empty());
}

TEST_F(StartSystemInfoTest, NeitherKeyGivesTheMessage) {
    Run();
    ExpectUnavailableMessage();
    EXPECT_TRUE(Tried(kToolPath));
    EXPECT_TRUE(Tried(kToolFolder));
}

// The setting holds the folder alone, and the file name MSINFO32.EXE is added to it. The script is
// not run here, as the starter just records the path.
TEST_F(StartSystemInfoTest, TheToolInTheFolderIsStarted) {
    const std::string tool = folder.file("MSINFO32.EXE");
    ASSERT_TRUE(makeExecutable(tool, "#!/bin/sh\nexit 0\n"));
    settings.setText(kToolFolder, "MSINFO", folder.path());
    Run();
    ASSERT_EQ(starter.programs.size(), 1u);
    EXPECT_EQ(starter.programs[0], QString::fromStdString(tool));
    EXPECT_TRUE(messages.shown.empty());
}

// Taken as a command line, this path would break at the blank in "Shared Tools", so it has to
// arrive whole through startProgram.
TEST_F(StartSystemInfoTest, AFolderWithSpacesIsStartedAsOneProgramPath) {
    const std::string sub = folder.file("Shared Tools");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sub)));
    ASSERT_TRUE(makeExecutable(sub + "/MSINFO32.EXE", "#!/bin/sh\nexit 0\n"));
    settings.setText(kToolFolder, "MSINFO", sub);
    Run();
    ASSERT_EQ(starter.programs.size(), 1u);
    EXPECT_EQ(starter.programs[0], QString::fromStdString(sub + "/MSINFO32.EXE"));
}

// A directory of the right name exists, so a bare check for existence would accept it and try a
// start.
TEST_F(StartSystemInfoTest, AFolderNamedLikeTheToolIsNotTheTool) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.file("MSINFO32.EXE"))));
    settings.setText(kToolFolder, "MSINFO", folder.path());
    Run();
    ExpectUnavailableMessage();
    EXPECT_TRUE(starter.programs.empty());
}

// The tool is present, so here the message comes from the failed start and not from the lookup.
TEST_F(StartSystemInfoTest, AFailedStartOfTheToolGivesTheMessage) {
    ASSERT_TRUE(makeExecutable(folder.file("MSINFO32.EXE"), "#!/bin/sh\nexit 0\n"));
    settings.setText(kToolFolder, "MSINFO", folder.path());
    starter.succeed = false;
    Run();
    ExpectUnavailableMessage();
}

// A number is not skipped for being of the wrong type: 261 becomes the command line "261", and its
// failure ends the search like that of any other PATH.
TEST_F(StartSystemInfoTest, ANumberUnderPathIsRunAsItsDecimalTextAndFails) {
    DetachedProcessStarter realStarter;
    settings.put(kToolPath, "PATH", SettingsValue{SettingsValue::Type::Number, {}, 261});
    settings.setText(kToolFolder, "MSINFO", folder.path());
    RecordingStarter recorder;
    recorder.succeed = false;
    startSystemInfo(settings, recorder, messages, "Tundrex");
    ASSERT_EQ(recorder.commandLines.size(), 1u);
    EXPECT_EQ(recorder.commandLines[0], "261");
    ExpectUnavailableMessage();
    // The next check expects exactly one message, so the one from the first run has to go.
    messages.shown.clear();
    // And for real: no program is named "261".
    startSystemInfo(settings, realStarter, messages, "Tundrex");
    ExpectUnavailableMessage();
}

// The same lookups on the system's real settings files, named as the README tells.
TEST_F(StartSystemInfoTest, TheToolIsFoundInTheSystemsSettingsFiles) {
    TempFolder config;
    ScopedEnv dirs("XDG_CONFIG_DIRS", config.path().c_str());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config.file("Microsoft"))));
    // Made after XDG_CONFIG_DIRS points to the temporary folder, so it cannot pick up the
    // machine's own files.
    IniSettings real;

    WriteWholeFile(config.file("Microsoft/Shared Tools.conf"),
                   "[MSINFO]\nPATH=/opt/tools/sysinfo --all\n");
    startSystemInfo(real, starter, messages, "Tundrex");
    EXPECT_EQ(starter.commandLines, std::vector<QString>{"/opt/tools/sysinfo --all"});

    const std::string tool = folder.file("MSINFO32.EXE");
    ASSERT_TRUE(makeExecutable(tool, "#!/bin/sh\nexit 0\n"));
    // With this file left in place PATH would be found again and the folder never asked. The same
    // settings object serves both lookups, so the second also shows that a change on disk is
    // noticed.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(config.file("Microsoft/Shared Tools.conf"))));
    WriteWholeFile(config.file("Microsoft/Shared Tools Location.conf"),
                   "MSINFO=" + folder.path() + "\n");
    startSystemInfo(real, starter, messages, "Tundrex");
    EXPECT_EQ(starter.programs, std::vector<QString>{QString::fromStdString(tool)});
    EXPECT_TRUE(messages.shown.empty());
}

// The tool's own name holds a blank, so the quotes are needed wherever the temporary folder lies.
TEST_F(StartSystemInfoTest, APathNamingARealProgramStartsIt) {
    const QString marker = QString::fromStdString(folder.file("started"));
    const std::string tool = folder.file("sysinfo tool");
    ASSERT_TRUE(makeExecutable(tool, "#!/bin/sh\ntouch \"$1\"\n"));
    // Quoted, because the folder may hold blanks; the marker is the tool's one argument.
    settings.setText(kToolPath, "PATH", "\"" + tool + "\" \"" + marker.toStdString() + "\"");
    DetachedProcessStarter realStarter;
    startSystemInfo(settings, realStarter, messages, "Tundrex");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(waitForFile(marker, 10000)) << "the tool did not run";
}

// The marker's path is written into the script, because a tool found through the folder is started
// without arguments.
TEST_F(StartSystemInfoTest, TheToolInTheFolderReallyRuns) {
    const QString marker = QString::fromStdString(folder.file("ran"));
    ASSERT_TRUE(makeExecutable(folder.file("MSINFO32.EXE"),
                               "#!/bin/sh\ntouch \"" + marker.toStdString() + "\"\n"));
    settings.setText(kToolFolder, "MSINFO", folder.path());
    DetachedProcessStarter realStarter;
    startSystemInfo(settings, realStarter, messages, "Tundrex");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(waitForFile(marker, 10000)) << "the tool did not run";
}

struct SplitCase {
    const char* commandLine;
    std::vector<const char*> parts;
};

// Quotes hold a part with blanks together and are dropped from the result. An empty or blank line
// gives no parts at all, not one empty part.
TEST(SplitCommandLine, SplitsAsPlainWordsWithoutAShell) {
    const SplitCase cases[] = {
        {"/usr/bin/tool", {"/usr/bin/tool"}},
        {"/usr/bin/tool --all -v", {"/usr/bin/tool", "--all", "-v"}},
        {"\"/opt/my tools/tool\" arg", {"/opt/my tools/tool", "arg"}},
        // Shell syntax stays text: nothing is expanded, chained or redirected.
        {"/bin/echo $HOME; rm -rf / > out", {"/bin/echo", "$HOME;", "rm", "-rf", "/", ">", "out"}},
        {"", {}},
        {"   ", {}},
    };
    for (const SplitCase& c : cases) {
        QStringList expected;
        for (const char* part : c.parts)
            expected << QString::fromUtf8(part);
        EXPECT_EQ(splitCommandLine(QString::fromUtf8(c.commandLine)), expected) << c.commandLine;
    }
}

TEST(DetachedProcessStarter, ShellSyntaxIsNotRunByAShell) {
    TempFolder folder;
    const QString marker = QString::fromStdString(folder.file("by-shell"));
    DetachedProcessStarter starter;
    // Through a shell this would touch the marker; split plainly it runs /bin/true with words.
    EXPECT_TRUE(starter.startCommandLine("/bin/true x; touch " + marker));
    // Nothing signals that a file will not appear, so a shell, if one were running, gets 300 ms to
    // create it.
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// The closing start of /bin/true shows that success is reported as well, so the failures above it
// mean something.
TEST(DetachedProcessStarter, FailsForWhatCannotBeStarted) {
    DetachedProcessStarter starter;
    EXPECT_FALSE(starter.startCommandLine(""));
    EXPECT_FALSE(starter.startCommandLine("/no/such/program --x"));
    EXPECT_FALSE(starter.startProgram(""));
    EXPECT_FALSE(starter.startProgram("/no/such/program"));
    EXPECT_TRUE(starter.startProgram("/bin/true"));
}

} // namespace
} // namespace tundrex::testing
