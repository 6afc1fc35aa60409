#include "platform/ProcessStart.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "windows/SystemInfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tundrex::testing {
namespace {

const std::string kMsinfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const std::string kLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr SettingsScope kMachine = SettingsScope::System;

// Records what would be started; each start succeeds or fails as the test says.
class RecordingStarter final : public ProcessStarter {
public:
    bool startCommandLine(const QString& commandLine) override {
        commandLines.push_back(commandLine);
        return succeed;
    }
    bool startProgram(const QString& programPath) override {
        programs.push_back(programPath);
        return succeed;
    }
    bool succeed = true;
    std::vector<QString> commandLines;
    std::vector<QString> programs;
};

bool makeExecutable(const std::string& path, const std::string& script) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(script.data(), static_cast<qint64>(script.size()));
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
}

bool waitForFile(const QString& path, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

struct ValueCase {
    const char* name;
    SettingsValueType type;
    std::string bytes;
    bool found;
    std::string expected; // KeyVal afterwards, which starts as "before"
};

class ReadRegistryValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReadRegistryValueTest, ReadsTheValueByItsType) {
    const ValueCase& c = GetParam();
    FakeSettings registry;
    registry.setRaw(kMachine, kMsinfoKey, "PATH", c.type, c.bytes);
    std::string value = "before";
    EXPECT_EQ(readSettingsValue(registry, kMachine, kMsinfoKey, "PATH", value), c.found);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(registry.openKeyCount(), 0u) << "the key is closed on every path";
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadRegistryValueTest,
    ::testing::Values(
        ValueCase{"text", SettingsValueType::Text, std::string("/usr/bin/tool\0", 14), true,
                  "/usr/bin/tool"},
        ValueCase{"text without its NUL", SettingsValueType::Text, "/usr/bin/tool", true,
                  "/usr/bin/tool"},
        // Only the last NUL goes: what stands before it is kept, an inner NUL too.
        ValueCase{"text with two NULs", SettingsValueType::Text, std::string("ab\0\0", 4), true,
                  std::string("ab\0", 3)},
        ValueCase{"empty text", SettingsValueType::Text, std::string("\0", 1), true, ""},
        ValueCase{"no bytes at all", SettingsValueType::Text, "", true, ""},
        ValueCase{"text of exactly 1024 bytes", SettingsValueType::Text,
                  std::string(1023, 'x') + '\0', true, std::string(1023, 'x')},
        ValueCase{"text over 1024 bytes", SettingsValueType::Text, std::string(1024, 'x') + '\0',
                  false, ""},
        // A number's bytes stand least significant first; every byte counts in full
        // (0x0105 is 261, not the 21 that dropping a leading zero digit would give).
        ValueCase{"number", SettingsValueType::Number, std::string("\x05\x01\x00\x00", 4), true,
                  "261"},
        ValueCase{"number with high bit", SettingsValueType::Number,
                  std::string("\xff\xff\xff\xff", 4), true, "4294967295"},
        ValueCase{"number zero", SettingsValueType::Number, std::string("\0\0\0\0", 4), true, "0"},
        ValueCase{"other type keeps the text", SettingsValueType::Other, "a\nb", true, "before"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ReadSettingsValue, AMissingKeyEmptiesTheTextAndOpensNothing) {
    FakeSettings registry;
    std::string value = "before";
    EXPECT_FALSE(readSettingsValue(registry, kMachine, kMsinfoKey, "PATH", value));
    EXPECT_EQ(value, "");
    ASSERT_EQ(registry.opens.size(), 1u);
    EXPECT_EQ(registry.opens[0].scope, SettingsScope::System);
    EXPECT_EQ(registry.opens[0].path, kMsinfoKey);
    EXPECT_EQ(registry.opens[0].access, SettingsAccess::Read);
    EXPECT_TRUE(registry.closes.empty());
}

TEST(ReadSettingsValue, AMissingValueEmptiesTheTextAndClosesTheKey) {
    FakeSettings registry;
    registry.addKey(kMachine, kMsinfoKey);
    std::string value = "before";
    EXPECT_FALSE(readSettingsValue(registry, kMachine, kMsinfoKey, "PATH", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(registry.closes.size(), 1u);
    EXPECT_EQ(registry.openKeyCount(), 0u);
}

TEST(ReadSettingsValue, AFailedQueryEmptiesTheTextAndClosesTheKey) {
    FakeSettings registry;
    registry.setString(kMachine, kMsinfoKey, "PATH", "/bin/true");
    registry.failQuery = true;
    std::string value = "before";
    EXPECT_FALSE(readSettingsValue(registry, kMachine, kMsinfoKey, "PATH", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(registry.openKeyCount(), 0u);
}

class StartSystemInfoTest : public ::testing::Test {
protected:
    void Run(const QString& title = QStringLiteral("Tundrex")) {
        startSystemInfo(registry, starter, messages, title);
    }
    void ExpectUnavailableMessage(const QString& title = QStringLiteral("Tundrex")) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "System Information Is Unavailable At This Time");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
        EXPECT_EQ(messages.shown[0].title, title.toStdString());
    }
    bool Tried(const std::string& path) const {
        for (const auto& open : registry.opens)
            if (open.path == path) return true;
        return false;
    }

    FakeSettings registry;
    RecordingStarter starter;
    MessageRecorder messages;
    TempFolder folder;
};

TEST_F(StartSystemInfoTest, APathThatNamesAMissingFileGivesTheMessageAndTheSecondKeyIsNotTried) {
    DetachedProcessStarter realStarter;
    registry.setString(kMachine, kMsinfoKey, "PATH", folder.file("no-such-tool"));
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    startSystemInfo(registry, realStarter, messages, "Tundrex");
    ExpectUnavailableMessage();
    EXPECT_FALSE(Tried(kLocationKey));
}

TEST_F(StartSystemInfoTest, APathIsRunAsItsCommandLine) {
    registry.setString(kMachine, kMsinfoKey, "PATH", "/opt/tools/sysinfo --all");
    Run();
    ASSERT_EQ(starter.commandLines.size(), 1u);
    EXPECT_EQ(starter.commandLines[0], "/opt/tools/sysinfo --all");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(Tried(kLocationKey));
}

TEST_F(StartSystemInfoTest, AFailedStartOfThePathGivesTheMessageWithTheTitleGiven) {
    registry.setString(kMachine, kMsinfoKey, "PATH", "/opt/tools/sysinfo");
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    starter.succeed = false;
    Run("unwanted instance");
    ExpectUnavailableMessage("unwanted instance");
    EXPECT_FALSE(Tried(kLocationKey));
}

TEST_F(StartSystemInfoTest, NoFirstKeyAndAFolderWithoutTheToolGivesTheMessage) {
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    Run();
    ExpectUnavailableMessage();
    EXPECT_TRUE(Tried(kLocationKey));
    EXPECT_TRUE(starter.commandLines.empty());
    EXPECT_TRUE(starter.programs.empty());
}

TEST_F(StartSystemInfoTest, NeitherKeyGivesTheMessage) {
    Run();
    ExpectUnavailableMessage();
    EXPECT_TRUE(Tried(kMsinfoKey));
    EXPECT_TRUE(Tried(kLocationKey));
}

TEST_F(StartSystemInfoTest, TheToolInTheFolderIsStarted) {
    const std::string tool = folder.file("MSINFO32.EXE");
    ASSERT_TRUE(makeExecutable(tool, "#!/bin/sh\nexit 0\n"));
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    Run();
    ASSERT_EQ(starter.programs.size(), 1u);
    EXPECT_EQ(starter.programs[0], QString::fromStdString(tool));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartSystemInfoTest, AFolderWithSpacesIsStartedAsOneProgramPath) {
    const std::string sub = folder.file("Shared Tools");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sub)));
    ASSERT_TRUE(makeExecutable(sub + "/MSINFO32.EXE", "#!/bin/sh\nexit 0\n"));
    registry.setString(kMachine, kLocationKey, "MSINFO", sub);
    Run();
    ASSERT_EQ(starter.programs.size(), 1u);
    EXPECT_EQ(starter.programs[0], QString::fromStdString(sub + "/MSINFO32.EXE"));
}

TEST_F(StartSystemInfoTest, AFolderNamedLikeTheToolIsNotTheTool) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.file("MSINFO32.EXE"))));
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    Run();
    ExpectUnavailableMessage();
    EXPECT_TRUE(starter.programs.empty());
}

TEST_F(StartSystemInfoTest, AFailedStartOfTheToolGivesTheMessage) {
    ASSERT_TRUE(makeExecutable(folder.file("MSINFO32.EXE"), "#!/bin/sh\nexit 0\n"));
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    starter.succeed = false;
    Run();
    ExpectUnavailableMessage();
}

TEST_F(StartSystemInfoTest, ANumberUnderPathIsRunAsItsDecimalTextAndFails) {
    DetachedProcessStarter realStarter;
    registry.setRaw(kMachine, kMsinfoKey, "PATH", SettingsValueType::Number,
                    std::string("\x05\x01\x00\x00", 4));
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    RecordingStarter recorder;
    recorder.succeed = false;
    startSystemInfo(registry, recorder, messages, "Tundrex");
    ASSERT_EQ(recorder.commandLines.size(), 1u);
    EXPECT_EQ(recorder.commandLines[0], "261");
    ExpectUnavailableMessage();
    messages.shown.clear();
    // And for real: no program is named "261".
    startSystemInfo(registry, realStarter, messages, "Tundrex");
    ExpectUnavailableMessage();
}

TEST_F(StartSystemInfoTest, APathNamingARealProgramStartsIt) {
    const QString marker = QString::fromStdString(folder.file("started"));
    const std::string tool = folder.file("sysinfo tool");
    ASSERT_TRUE(makeExecutable(tool, "#!/bin/sh\ntouch \"$1\"\n"));
    // Quoted, because the folder may hold blanks; the marker is the tool's one argument.
    registry.setString(kMachine, kMsinfoKey, "PATH",
                       "\"" + tool + "\" \"" + marker.toStdString() + "\"");
    DetachedProcessStarter realStarter;
    startSystemInfo(registry, realStarter, messages, "Tundrex");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(waitForFile(marker, 10000)) << "the tool did not run";
}

TEST_F(StartSystemInfoTest, TheToolInTheFolderReallyRuns) {
    const QString marker = QString::fromStdString(folder.file("ran"));
    ASSERT_TRUE(makeExecutable(folder.file("MSINFO32.EXE"),
                               "#!/bin/sh\ntouch \"" + marker.toStdString() + "\"\n"));
    registry.setString(kMachine, kLocationKey, "MSINFO", folder.path());
    DetachedProcessStarter realStarter;
    startSystemInfo(registry, realStarter, messages, "Tundrex");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(waitForFile(marker, 10000)) << "the tool did not run";
}

struct SplitCase {
    const char* commandLine;
    std::vector<const char*> parts;
};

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
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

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
