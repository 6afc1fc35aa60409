/*
 * Checks how findAppDataFolder() chooses and creates its folder: XDG_DATA_HOME if absolute,
 * otherwise .local/share under HOME, and nothing if neither path is absolute or the folder cannot
 * be made. The tests steer it through these two variables, which ScopedEnv sets. Folders are
 * created inside a TempFolder, declared before the variables that point into it.
 */
#include "platform/AppDataFolder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(AppDataFolder, IsAnAbsoluteXdgDataHomeCreatedWithItsParents) {
    TempFolder temp;
    std::string dataHome = temp.file("a/b/share");
    ScopedEnv xdg("XDG_DATA_HOME", (dataHome + "/").c_str());
    ScopedEnv home("HOME", temp.file("home").c_str());
    EXPECT_EQ(findAppDataFolder(), dataHome); // without the trailing "/"
    EXPECT_TRUE(isDirectory(dataHome));
}

TEST(AppDataFolder, FallsBackToHomeWhenXdgDataHomeIsMissingEmptyOrRelative) {
    // The null pointer stands for an unset variable; the cast gives the list a single element
    // type.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/share"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        TempFolder temp;
        ScopedEnv xdg("XDG_DATA_HOME", value);
        ScopedEnv home("HOME", temp.path().c_str());
        EXPECT_EQ(findAppDataFolder(), temp.path() + "/.local/share");
        EXPECT_TRUE(isDirectory(temp.path() + "/.local/share"));
    }
}

TEST(AppDataFolder, CannotBeFoundWithoutAnAbsolutePath) {
    ScopedEnv xdg("XDG_DATA_HOME", "share");
    ScopedEnv home("HOME", "home/user");
    EXPECT_EQ(findAppDataFolder(), std::nullopt);
}

TEST(AppDataFolder, CannotBeFoundWhenItCannotBeCreated) {
    TempFolder temp;
    // No folder can be created below a plain file, whatever the user's rights.
    WriteWholeFile(temp.file("plain"), "not a folder");
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("plain/share").c_str());
    ScopedEnv home("HOME", temp.path().c_str()); // not consulted: XDG_DATA_HOME is absolute
    EXPECT_EQ(findAppDataFolder(), std::nullopt);
    EXPECT_FALSE(FileExists(temp.file(".local")));
}

TEST(AppDataFolder, APlainFileInItsPlaceIsNotAFolder) {
    TempFolder temp;
    WriteWholeFile(temp.file("share"), "");
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    EXPECT_EQ(findAppDataFolder(), std::nullopt);
}

// The store folder is then "/Mirabont", not "//Mirabont".
TEST(AppDataFolder, TheRootFolderIsTheEmptyPath) {
    // The empty string is a found folder, unlike std::nullopt, so callers must not take it for a
    // failure.
    for (const char* value : {"/", "//"}) {
        SCOPED_TRACE(value);
        ScopedEnv xdg("XDG_DATA_HOME", value);
        EXPECT_EQ(findAppDataFolder(), std::string());
    }
}

} // namespace
} // namespace tundrex::testing
