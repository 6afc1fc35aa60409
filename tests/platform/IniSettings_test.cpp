// The settings layer on real INI files in temporary configuration folders.
#include "platform/IniSettings.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "Software\\Mirabont\\Tundrex";

class IniSettingsTest : public ::testing::Test {
protected:
    std::string home() const { return m_root.file("home"); }
    std::string systemA() const { return m_root.file("sysA"); }
    std::string systemB() const { return m_root.file("sysB"); }
    std::string userFile() const { return home() + "/Mirabont/Tundrex.conf"; }

    void WriteIni(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        WriteWholeFile(path, text);
    }
    // Every file and folder under the temporary root, to show that nothing was created.
    std::vector<std::string> Tree() const {
        std::vector<std::string> paths;
        for (const auto& e : fs::recursive_directory_iterator(m_root.path()))
            paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    struct Query {
        bool ok;
        std::uint32_t size;
        SettingsValueType type;
        std::string bytes;
    };
    Query QueryValue(Settings::Key key, const std::string& name, std::uint32_t capacity = 20) {
        std::vector<char> buffer(capacity, '\0');
        Query q{false, capacity, SettingsValueType::Other, {}};
        q.ok = settings.queryValue(key, name, buffer.data(), q.size, q.type);
        if (q.ok) q.bytes.assign(buffer.data(), q.size);
        return q;
    }

    TempFolder m_root;
    ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_root.file("home").c_str()};
    ScopedEnv m_configDirs{"XDG_CONFIG_DIRS", (systemA() + ":" + systemB()).c_str()};
    IniSettings settings;
};

TEST_F(IniSettingsTest, AMissingFileIsAMissingKeyAndNothingIsCreated) {
    fs::create_directories(home());
    const auto before = Tree();
    Settings::Key key = 0;
    for (auto scope : {SettingsScope::User, SettingsScope::System})
        for (auto access : {SettingsAccess::Read, SettingsAccess::ReadWrite})
            EXPECT_FALSE(settings.openKey(scope, kKey, access, key));
    EXPECT_EQ(Tree(), before);
}

TEST_F(IniSettingsTest, KeyPathsThatNameNoFileAreRefused) {
    WriteIni(userFile(), "");
    WriteIni(home() + "/Mirabont/x.conf", "");
    Settings::Key key = 0;
    for (const char* path : {"Software\\Mirabont", "Mirabont\\Tundrex", "Software\\\\Tundrex",
                             "Software\\Mirabont\\..\\x", "Software\\Mirabont/x\\Tundrex",
                             "Software\\Mirabont\\Tundrex\\"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(settings.openKey(SettingsScope::User, path, SettingsAccess::Read, key));
    }
    EXPECT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::Read, key));
}

TEST_F(IniSettingsTest, ADeeperKeyIsAGroupThatMustExist) {
    WriteIni(userFile(), "top=1\n[Group]\nvalue=g\nSub\\inner=s\n");
    Settings::Key key = 0;
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey + "\\Group", SettingsAccess::Read, key));
    EXPECT_EQ(QueryValue(key, "value").bytes, std::string("g\0", 2));
    EXPECT_FALSE(QueryValue(key, "top").ok);
    settings.closeKey(key);

    ASSERT_TRUE(
        settings.openKey(SettingsScope::User, kKey + "\\Group\\Sub", SettingsAccess::Read, key));
    EXPECT_EQ(QueryValue(key, "inner").bytes, std::string("s\0", 2));
    settings.closeKey(key);

    const auto before = Tree();
    EXPECT_FALSE(
        settings.openKey(SettingsScope::User, kKey + "\\Missing", SettingsAccess::ReadWrite, key));
    EXPECT_FALSE(settings.openKey(SettingsScope::User, kKey + "\\Group\\Missing",
                                  SettingsAccess::Read, key));
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(ReadWholeFile(userFile()), "top=1\n[Group]\nvalue=g\nSub\\inner=s\n");
}

TEST_F(IniSettingsTest, ValuesHaveTheirTypesAndBytes) {
    WriteIni(userFile(), "[General]\n"
                         "text=12/30/26\n"
                         "digits=42\n"
                         "number=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                         "list=a, b\n"
                         "empty=\n"
                         "nineteen=1234567890123456789\n"
                         "twenty=12345678901234567890\n");
    Settings::Key key = 0;
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::Read, key));

    struct Case {
        const char* name;
        bool ok;
        SettingsValueType type;
        std::uint32_t size;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"text", true, SettingsValueType::Text, 9, std::string("12/30/26\0", 9)},
        {"digits", true, SettingsValueType::Text, 3, std::string("42\0", 3)}, // plain text
        {"number", true, SettingsValueType::Number, 4, std::string("\x5\0\0\0", 4)},
        {"list", true, SettingsValueType::Other, 0, {}},
        {"empty", true, SettingsValueType::Text, 1, std::string("\0", 1)},
        {"nineteen", true, SettingsValueType::Text, 20,
         "1234567890123456789" + std::string(1, '\0')},
        {"twenty", false, SettingsValueType::Text, 21, {}}, // larger than the buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query q = QueryValue(key, c.name);
        EXPECT_EQ(q.ok, c.ok);
        EXPECT_EQ(q.type, c.type);
        if (c.type != SettingsValueType::Other) {
            EXPECT_EQ(q.size, c.size);
            EXPECT_EQ(q.bytes, c.bytes);
        }
    }
    EXPECT_FALSE(QueryValue(key, "absent").ok);
    settings.closeKey(key);
    EXPECT_FALSE(QueryValue(key, "text").ok); // a closed key reads nothing
}

// Qt keeps parsed files for the whole process and reads one again only when its size or its
// modification time (to the millisecond) changed; every real rewrite changes one of them.
TEST_F(IniSettingsTest, EachReadSeesTheFileAsItIsNow) {
    WriteIni(userFile(), "v=aaaa\n");
    Settings::Key key = 0;
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::Read, key));
    EXPECT_EQ(QueryValue(key, "v").bytes, std::string("aaaa\0", 5));

    WriteIni(userFile(), "v=bb\n");
    EXPECT_EQ(QueryValue(key, "v").bytes, std::string("bb\0", 3));

    WriteIni(userFile(), "v=cc\n"); // same size, a later time
    fs::last_write_time(userFile(), fs::last_write_time(userFile()) + std::chrono::seconds(1));
    EXPECT_EQ(QueryValue(key, "v").bytes, std::string("cc\0", 3));

    fs::remove(userFile());
    EXPECT_FALSE(QueryValue(key, "v").ok);
}

TEST_F(IniSettingsTest, WritingAValueKeepsTheRestOfTheFileAndCreatesNothing) {
    WriteIni(userFile(), "other=1\n[Group]\nx=2\n");
    Settings::Key key = 0;
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::ReadWrite, key));
    const auto before = Tree();
    ASSERT_TRUE(settings.setTextValue(key, "LastAutoCleanDate", "30.12.26", 9));

    EXPECT_EQ(Tree(), before); // no lock or temporary file left behind
    EXPECT_EQ(QueryValue(key, "LastAutoCleanDate").bytes, std::string("30.12.26\0", 9));
    EXPECT_EQ(QueryValue(key, "other").bytes, std::string("1\0", 2));
    settings.closeKey(key);
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey + "\\Group", SettingsAccess::Read, key));
    EXPECT_EQ(QueryValue(key, "x").bytes, std::string("2\0", 2));
}

TEST_F(IniSettingsTest, AWriteNeedsSetValueAccessAndAKeyThatIsStillThere) {
    WriteIni(userFile(), "");
    Settings::Key readOnly = 0;
    Settings::Key writable = 0;
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::Read, readOnly));
    ASSERT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::ReadWrite, writable));
    EXPECT_FALSE(settings.setTextValue(readOnly, "v", "x", 2));
    EXPECT_EQ(ReadWholeFile(userFile()), "");

    fs::remove(userFile());
    const auto before = Tree();
    EXPECT_FALSE(settings.setTextValue(writable, "v", "x", 2));
    EXPECT_EQ(Tree(), before);
}

// As root, permission bits stop nothing; an immutable file is a real file that cannot be
// written.
TEST_F(IniSettingsTest, AFileThatCannotBeWrittenRefusesSetValueAccess) {
    WriteIni(userFile(), "v=1\n");
    if (std::system(("chattr +i '" + userFile() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not possible here";
    Settings::Key key = 0;
    EXPECT_FALSE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::ReadWrite, key));
    EXPECT_TRUE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::Read, key));
    // Left immutable, the file could not be removed with the test's folder.
    EXPECT_EQ(std::system(("chattr -i '" + userFile() + "'").c_str()), 0);
}

TEST_F(IniSettingsTest, TheMachineKeyIsTheFirstExistingSystemFile) {
    Settings::Key key = 0;
    WriteIni(systemB() + "/Mirabont/Tundrex.conf", "v=b\n");
    ASSERT_TRUE(settings.openKey(SettingsScope::System, kKey, SettingsAccess::Read, key));
    EXPECT_EQ(QueryValue(key, "v").bytes, std::string("b\0", 2));
    settings.closeKey(key);

    WriteIni(systemA() + "/Mirabont/Tundrex.conf", "v=a\n");
    ASSERT_TRUE(settings.openKey(SettingsScope::System, kKey, SettingsAccess::Read, key));
    EXPECT_EQ(QueryValue(key, "v").bytes, std::string("a\0", 2));
    // The user's file is another key.
    EXPECT_FALSE(settings.openKey(SettingsScope::User, kKey, SettingsAccess::Read, key));
}

TEST_F(IniSettingsTest, WithoutConfigurationVariablesTheUsualFoldersAreUsed) {
    ScopedEnv noHome("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", m_root.file("user").c_str());
    ScopedEnv noDirs("XDG_CONFIG_DIRS", "relative/only");
    EXPECT_EQ(IniSettings::keyFilePath(SettingsScope::User, kKey).toStdString(),
              m_root.file("user") + "/.config/Mirabont/Tundrex.conf");
    EXPECT_EQ(IniSettings::keyFilePath(SettingsScope::System, kKey).toStdString(),
              "/etc/xdg/Mirabont/Tundrex.conf");
}

} // namespace
} // namespace tundrex::testing
