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

// The two groups differ in scope alone. Their empty path means the top of the file, outside any
// named section.
const SettingsGroup kUser{SettingsScope::User, "Mirabont", "Tundrex", {}};
const SettingsGroup kSystem{SettingsScope::System, "Mirabont", "Tundrex", {}};

SettingsGroup inGroup(const SettingsGroup& file, const std::string& path) {
    SettingsGroup group = file;
    group.path = path;
    return group;
}

// The settings layer with its user folder and two system folders moved under one temporary root,
// so that a test can list everything a call created.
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
        // The list holds paths and no contents. A test that must show a file unchanged reads the
        // file as well.
        std::vector<std::string> paths;
        for (const auto& e : fs::recursive_directory_iterator(m_root.path()))
            paths.push_back(e.path().string());
        // Folders are walked in no fixed order, so two lists can be compared only once they are
        // sorted.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // The value when it is a text.
    std::optional<std::string> Text(const SettingsGroup& group, const std::string& name) {
        // A missing value and a value of another type both give no text, so a comparison with an
        // expected text fails for either.
        const std::optional<SettingsValue> value = settings.value(group, name);
        if (!value || value->type != SettingsValue::Type::Text) return std::nullopt;
        return value->text;
    }

    // Members are built in the order they are declared: the folder first, because the variables
    // name paths in it, and the settings last, when both variables are set.
    TempFolder m_root;
    ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_root.file("home").c_str()};
    ScopedEnv m_configDirs{"XDG_CONFIG_DIRS", (systemA() + ":" + systemB()).c_str()};
    IniSettings settings;
};

TEST_F(IniSettingsTest, AMissingFileIsAMissingGroupAndNothingIsCreated) {
    // The configuration folder itself is there, so a write that made its own file would succeed
    // and show up in the tree.
    fs::create_directories(home());
    const auto before = Tree();
    for (const SettingsGroup& group : {kUser, kSystem}) {
        EXPECT_FALSE(settings.isWritable(group));
        EXPECT_FALSE(settings.value(group, "v"));
        EXPECT_FALSE(settings.setValue(group, "v", "x"));
    }
    EXPECT_EQ(Tree(), before);
}

// Each refused name would otherwise reach one of these files.
TEST_F(IniSettingsTest, NamesThatAreNoPlainNamesAreRefused) {
    WriteIni(userFile(), "v=1\n");
    // These files hold v=2 and the user's own file v=1, so a read that got through would find a
    // value. For example, the organization ".." with the application "Tundrex" joins to
    // home/../Tundrex.conf, which is the Tundrex.conf in the root.
    for (const char* file : {"Tundrex.conf", "home/Tundrex.conf", "home/Mirabont/.conf",
                             "home/Mirabont\\x/Tundrex.conf"})
        WriteIni(m_root.file(file), "v=2\n");
    const SettingsGroup refused[] = {
        {SettingsScope::User, "Mirabont", "", {}},
        {SettingsScope::User, "", "Tundrex", {}},
        {SettingsScope::User, "..", "Tundrex", {}},
        {SettingsScope::User, "Mirabont/.", "Tundrex", {}},
        {SettingsScope::User, ".", "Mirabont/Tundrex", {}},
        {SettingsScope::User, "Mirabont\\x", "Tundrex", {}},
    };
    const auto before = Tree();
    for (const SettingsGroup& group : refused) {
        SCOPED_TRACE(group.organization + "|" + group.application);
        EXPECT_FALSE(settings.isWritable(group));
        EXPECT_FALSE(settings.value(group, "v"));
        EXPECT_FALSE(settings.setValue(group, "v", "x"));
    }
    EXPECT_EQ(Tree(), before);
    // Two of the refused names, "Mirabont/." with "Tundrex" and "." with "Mirabont/Tundrex", lead
    // to the user's own file. The tree would not show a write there, so the content is compared
    // too.
    EXPECT_EQ(ReadWholeFile(userFile()), "v=1\n");
    EXPECT_EQ(Text(kUser, "v"), "1");
}

TEST_F(IniSettingsTest, AGroupPathNamesGroupsThatMustExist) {
    // In the INI text a backslash parts a subgroup from its key, so Sub\inner under [Group] is the
    // value "inner" of the group path "Group/Sub".
    const std::string content = "top=1\n[Group]\nvalue=g\nSub\\inner=s\n";
    WriteIni(userFile(), content);
    EXPECT_EQ(Text(inGroup(kUser, "Group"), "value"), "g");
    // A value at the top of the file is not found from inside a group: the lookup does not fall
    // back to the outer level.
    EXPECT_FALSE(settings.value(inGroup(kUser, "Group"), "top"));
    EXPECT_EQ(Text(inGroup(kUser, "Group/Sub"), "inner"), "s");
    EXPECT_TRUE(settings.isWritable(inGroup(kUser, "Group/Sub")));

    const auto before = Tree();
    for (const char* path : {"Missing", "Group/Missing"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(settings.isWritable(inGroup(kUser, path)));
        EXPECT_FALSE(settings.value(inGroup(kUser, path), "value"));
        EXPECT_FALSE(settings.setValue(inGroup(kUser, path), "value", "x"));
    }
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(ReadWholeFile(userFile()), content);
}

TEST_F(IniSettingsTest, ValuesHaveTheirTypes) {
    WriteIni(userFile(), "[General]\n"
                         "text=12/30/26\n"
                         "digits=42\n"
                         "number=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                         "negative=@Variant(\\0\\0\\0\\x2\\xff\\xff\\xff\\xfb)\n"
                         "long=@Variant(\\0\\0\\0\\x4\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfb)\n"
                         "list=a, b\n"
                         "bytes=@ByteArray(abc)\n"
                         "empty=\n"
                         "nul=a\\0b\n"
                         "twenty=12345678901234567890\n");
    using Type = SettingsValue::Type;
    struct Case {
        const char* name;
        Type type;
        std::string text;
        std::uint64_t number;
    };
    // The numbers are the stored bits read without a sign: minus 5 in 32 bits is 4294967296 - 5 =
    // 4294967291, and in 64 bits it is 18446744073709551616 - 5. Digits written as plain text stay
    // a text. The byte array is of type Other yet still gives its text, while the list gives none.
    // The text with a zero byte is built with its length of 3, as the literal alone would end at
    // the zero.
    const std::vector<Case> cases = {
        {"text", Type::Text, "12/30/26", 0},
        {"digits", Type::Text, "42", 0}, // plain text
        {"number", Type::Number, "", 5},
        {"negative", Type::Number, "", 4294967291u}, // 32 bits without a sign
        {"long", Type::Number, "", 18446744073709551611u},
        {"list", Type::Other, "", 0},
        {"bytes", Type::Other, "abc", 0},
        {"empty", Type::Text, "", 0},
        {"nul", Type::Text, std::string("a\0b", 3), 0},
        {"twenty", Type::Text, "12345678901234567890", 0}, // the layer cuts nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SettingsValue> value = settings.value(kUser, c.name);
        // An empty optional must end the test here, before the lines below look into it.
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->text, c.text);
        EXPECT_EQ(value->number, c.number);
    }
    EXPECT_FALSE(settings.value(kUser, "absent"));
}

// Qt keeps parsed files for the whole process and reads one again only when its size or its
// modification time (to the millisecond) changed; every real rewrite changes one of them.
TEST_F(IniSettingsTest, EachReadSeesTheFileAsItIsNow) {
    WriteIni(userFile(), "v=aaaa\n");
    EXPECT_EQ(Text(kUser, "v"), "aaaa");

    // Two characters fewer change the size, so this rewrite is noticed even when it falls in the
    // same millisecond as the first.
    WriteIni(userFile(), "v=bb\n");
    EXPECT_EQ(Text(kUser, "v"), "bb");

    WriteIni(userFile(), "v=cc\n"); // same size, a later time
    // The two writes can fall in one millisecond, and the size is the same, so the time is moved
    // on by hand to make the change one that Qt can see.
    fs::last_write_time(userFile(), fs::last_write_time(userFile()) + std::chrono::seconds(1));
    EXPECT_EQ(Text(kUser, "v"), "cc");

    // Once the file is gone, the values parsed earlier must not answer for it.
    fs::remove(userFile());
    EXPECT_FALSE(settings.value(kUser, "v"));
}

TEST_F(IniSettingsTest, WritingAValueKeepsTheRestOfTheFileAndCreatesNothing) {
    WriteIni(userFile(), "other=1\n[Group]\nx=2\n");
    ASSERT_TRUE(settings.isWritable(kUser));
    const auto before = Tree();
    // One write goes to the top of the file and one into a group, so both kinds of place are shown
    // to keep their neighbours.
    ASSERT_TRUE(settings.setValue(kUser, "LastAutoCleanDate", "30.12.26"));
    ASSERT_TRUE(settings.setValue(inGroup(kUser, "Group"), "y", "3"));

    EXPECT_EQ(Tree(), before); // no lock or temporary file left behind
    EXPECT_EQ(Text(kUser, "LastAutoCleanDate"), "30.12.26");
    EXPECT_EQ(Text(kUser, "other"), "1");
    EXPECT_EQ(Text(inGroup(kUser, "Group"), "x"), "2");
    EXPECT_EQ(Text(inGroup(kUser, "Group"), "y"), "3");
}

TEST_F(IniSettingsTest, AWriteNeedsAFileAndAGroupThatAreStillThere) {
    WriteIni(userFile(), "[Group]\nx=1\n");
    ASSERT_TRUE(settings.isWritable(inGroup(kUser, "Group")));
    // The group disappears between the question and the write, as when another program rewrites
    // the file. The earlier answer no longer counts: setValue has to look again, and must not
    // bring the group back.
    WriteIni(userFile(), "x=1\n");
    EXPECT_FALSE(settings.setValue(inGroup(kUser, "Group"), "v", "x"));
    EXPECT_EQ(ReadWholeFile(userFile()), "x=1\n");

    ASSERT_TRUE(settings.isWritable(kUser));
    // Only the file is removed. Its folder stays, so nothing but the check in setValue keeps a new
    // file from being created.
    fs::remove(userFile());
    const auto before = Tree();
    EXPECT_FALSE(settings.setValue(kUser, "v", "x"));
    EXPECT_EQ(Tree(), before);
}

// As root, permission bits stop nothing; an immutable file is a real file that cannot be
// written.
TEST_F(IniSettingsTest, AFileThatCannotBeWrittenIsReadOnly) {
    WriteIni(userFile(), "v=1\n");
    // Setting the flag needs privileges and a file system that supports it, so a failure skips the
    // test. The path is quoted for the shell.
    if (std::system(("chattr +i '" + userFile() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not possible here";
    // These checks do not stop the test when they fail, so the command that clears the flag is
    // still reached.
    EXPECT_FALSE(settings.isWritable(kUser));
    EXPECT_FALSE(settings.setValue(kUser, "v", "2"));
    EXPECT_EQ(Text(kUser, "v"), "1");
    // Left immutable, the file could not be removed with the test's folder.
    EXPECT_EQ(std::system(("chattr -i '" + userFile() + "'").c_str()), 0);
}

TEST_F(IniSettingsTest, TheSystemScopeIsTheFirstExistingSystemFile) {
    // The second folder of the list answers as long as the first has no such file. Once the first
    // has one, its value "a" hides "b".
    WriteIni(systemB() + "/Mirabont/Tundrex.conf", "v=b\n");
    EXPECT_EQ(Text(kSystem, "v"), "b");

    WriteIni(systemA() + "/Mirabont/Tundrex.conf", "v=a\n");
    EXPECT_EQ(Text(kSystem, "v"), "a");
    // The user's file is another one.
    EXPECT_FALSE(settings.value(kUser, "v"));
    EXPECT_FALSE(settings.isWritable(kUser));
}

TEST_F(IniSettingsTest, WithoutConfigurationVariablesTheUsualFoldersAreUsed) {
    ScopedEnv noHome("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", m_root.file("user").c_str());
    // A list with nothing but a relative folder counts as no list, so the system path falls back
    // to /etc/xdg.
    ScopedEnv noDirs("XDG_CONFIG_DIRS", "relative/only");
    // Only the paths are compared, since the system one lies outside the temporary root and the
    // test must not write there.
    EXPECT_EQ(IniSettings::filePath(kUser).toStdString(),
              m_root.file("user") + "/.config/Mirabont/Tundrex.conf");
    EXPECT_EQ(IniSettings::filePath(kSystem).toStdString(), "/etc/xdg/Mirabont/Tundrex.conf");
}

} // namespace
} // namespace tundrex::testing
