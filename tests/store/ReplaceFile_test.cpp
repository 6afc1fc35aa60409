// Replacing a file whole through a temporary sibling: every step's failure, links planted in
// the way, and the folder flush, through the file seam.
#include "platform/PosixFiles.h"
#include "store/ReplaceFile.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFiles::Op;

// The callable returned keeps its own copy of the text but only a reference to files, so files has
// to outlive it. It passes back what write reports, which is how a failed write reaches
// replaceFile.
std::function<bool(int)> writing(Files& files, const std::string& text) {
    return [&files, text](int fd) { return files.write(fd, text.data(), text.size()); };
}

// A directory_iterator gives entries in no set order, so the names are sorted before they are
// compared with a fixed list. A sibling left behind shows up here as one name too many.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, AFailureAtAnyStepLeavesTheOldFileAndNoSibling) {
    struct Case {
        const char* what;
        // When this is empty no call is made to fail, and the row can only fail through what its
        // two callbacks report.
        std::optional<Op> failing; // the first call of that step fails
        bool contentWritten;       // what the write step itself reports
        bool beforeRename;         // what the step before the rename reports
        ReplaceResult result;
    };
    const Case cases[] = {
        {"no fault", {}, true, true, ReplaceResult::Replaced},
        {"the sibling cannot be made", Op::Open, true, true, ReplaceResult::OpenFailed},
        {"a write fails", Op::Write, true, true, ReplaceResult::WriteFailed},
        {"the content's writer fails", {}, false, true, ReplaceResult::WriteFailed},
        {"the flush fails", Op::Sync, true, true, ReplaceResult::WriteFailed},
        {"the close fails", Op::Close, true, true, ReplaceResult::WriteFailed},
        {"the step before the rename fails", {}, true, false, ReplaceResult::WriteFailed},
        {"the rename fails", Op::Rename, true, true, ReplaceResult::WriteFailed},
        {"the folder flush fails", Op::SyncDirectory, true, true, ReplaceResult::FolderNotFlushed},
    };
    // Each of the nine rows runs twice, 18 runs in all, because a failure has to leave different
    // things behind: the old content if there was a file, and nothing at all if there was none.
    for (const bool oldFileThere : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (oldFileThere ? ", over a file" : ", no file yet"));
            // The folder and the file layer are made anew for each run, so neither a leftover file
            // nor a fault that was not used up can reach the next one.
            TempFolder folder;
            const std::string path = folder.file("list");
            if (oldFileThere) WriteWholeFile(path, "old content");
            FaultyFiles files;
            if (c.failing) files.failOn(*c.failing, 1);

            // The writer writes before it looks at contentWritten, so in the row where it reports
            // failure the sibling already holds all 11 bytes and still has to be removed.
            const ReplaceResult result = replaceFile(
                files, path,
                [&](int fd) { return files.write(fd, "new content", 11) && c.contentWritten; },
                [&](const std::string&) { return c.beforeRename; });

            EXPECT_EQ(result, c.result);
            // What should be on disk follows from isInPlace of the expected result. The folder
            // flush comes after the rename, so FolderNotFlushed has to count as in place: the new
            // content is already at the path by then.
            const bool inPlace = isInPlace(c.result);
            EXPECT_EQ(isInPlace(result), inPlace);
            if (inPlace) {
                EXPECT_EQ(ReadWholeFile(path), "new content");
            } else if (oldFileThere) {
                EXPECT_EQ(ReadWholeFile(path), "old content");
            } else {
                EXPECT_FALSE(FileExists(path));
            }
            // Without an old file a failed run must leave the folder empty; otherwise "list" must
            // be the only entry. A sibling that was not cleaned up fails either comparison.
            EXPECT_EQ(FolderNames(folder.path()), (inPlace || oldFileThere)
                                                      ? std::vector<std::string>{"list"}
                                                      : std::vector<std::string>{});
        }
    }
}

// The real files, except that whatever the test says is planted at the path of the first new
// file just before it is made, as another user sharing the folder could.
class PlantingFiles final : public PosixFiles {
public:
    // Runs once, with the sibling's path, and is cleared only after it returns. A plant that
    // itself made a new file through this same object would therefore be called again from within;
    // the test below writes past the object instead.
    std::function<void(const std::string&)> plant;
    int open(const std::string& path, OpenMode mode) override {
        if (mode == OpenMode::CreateNew && plant) {
            plant(path);
            plant = nullptr;
        }
        return PosixFiles::open(path, mode);
    }
};

// The sibling has to be made in a way that fails if the name is taken, by a link as much as by a
// file. An open that accepted an existing name would write the new content through the link into
// the victim.
TEST(ReplaceFile, WhatIsPlantedAtTheSiblingsNameIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        bool link; // a symbolic link to the victim, or a file of the victim's content
    };
    for (const Case c : {Case{"a link to another file", true}, Case{"a file", false}}) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.file("backup.jsonl");
        const std::string victim = folder.file("victim");
        WriteWholeFile(path, "old content");
        WriteWholeFile(victim, "the victim's own");
        std::string planted;
        PlantingFiles files;
        files.plant = [&](const std::string& sibling) {
            planted = sibling;
            if (c.link)
                ASSERT_EQ(::symlink(victim.c_str(), sibling.c_str()), 0);
            else
                WriteWholeFile(sibling, "the victim's own");
        };

        EXPECT_EQ(replaceFile(files, path, writing(files, "new content")),
                  ReplaceResult::OpenFailed);

        EXPECT_EQ(ReadWholeFile(victim), "the victim's own");
        // Holds for both rows: reading a planted link gives the victim's text through it, and the
        // planted file was given the same text.
        EXPECT_EQ(ReadWholeFile(planted), "the victim's own");
        EXPECT_EQ(ReadWholeFile(path), "old content");
        // What was planted must still be there after the failure. Cleaning up may remove only a
        // sibling that this replacement made itself.
        EXPECT_EQ(fs::is_symlink(planted), c.link);

        // The next replacement picks another name and succeeds.
        EXPECT_EQ(replaceFile(files, path, writing(files, "new content")), ReplaceResult::Replaced);
        EXPECT_EQ(ReadWholeFile(path), "new content");
        EXPECT_EQ(ReadWholeFile(victim), "the victim's own");
    }
}

// The real files, with the steps that matter to durability written down in their order.
class RecordingFiles final : public PosixFiles {
public:
    // Each step is noted before the real call is made, so a step that fails is listed too.
    std::vector<std::string> steps;
    int open(const std::string& path, OpenMode mode) override {
        // The tests cut the path out again with substr(5), the length of "make " with its space,
        // so the two have to change together.
        if (mode == OpenMode::CreateNew) steps.push_back("make " + path);
        return PosixFiles::open(path, mode);
    }
    bool syncFile(int fd) override {
        steps.push_back("flush the file");
        return PosixFiles::syncFile(fd);
    }
    bool rename(const std::string& from, const std::string& to) override {
        steps.push_back("rename " + from + " to " + to);
        return PosixFiles::rename(from, to);
    }
    bool syncDirectory(const std::string& path) override {
        steps.push_back("flush the folder " + path);
        return PosixFiles::syncDirectory(path);
    }
};

TEST(ReplaceFile, TheContentIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
    TempFolder folder;
    const std::string path = folder.file("Tundrex.recent");
    RecordingFiles files;
    std::string seenBeforeRename;
    // The last callback runs between the flush and the rename, and gets the sibling's path.
    // Reading the file there by name shows that the whole content is in place before anything is
    // renamed.
    ASSERT_EQ(replaceFile(files, path, writing(files, "a\nb\n"),
                          [&](const std::string& sibling) {
                              seenBeforeRename = ReadWholeFile(sibling);
                              return true;
                          }),
              ReplaceResult::Replaced);
    // An ASSERT, because the lines below index the steps and would read past the end of a shorter
    // list.
    ASSERT_EQ(files.steps.size(), 4u);
    const std::string sibling = files.steps[0].substr(5);
    EXPECT_EQ(files.steps[1], "flush the file");
    EXPECT_EQ(files.steps[2], "rename " + sibling + " to " + path);
    EXPECT_EQ(files.steps[3], "flush the folder " + folder.path());
    EXPECT_EQ(seenBeforeRename, "a\nb\n");
    // Beside the file, named after it and this process.
    const std::string prefix = path + ".new." + std::to_string(::getpid()) + ".";
    // Only the start of the name is compared. For process 4242 it must begin with the full path
    // followed by ".new.4242."; what comes after the last point is left open.
    EXPECT_EQ(sibling.compare(0, prefix.size(), prefix), 0) << sibling;

    // Every replacement takes a name of its own.
    files.steps.clear();
    ASSERT_EQ(replaceFile(files, path, writing(files, "c\n")), ReplaceResult::Replaced);
    // Both replacements run in one process on one path, so the prefix is the same and only the
    // tail can tell the two names apart.
    EXPECT_NE(files.steps[0].substr(5), sibling);
}

TEST(ReplaceFile, AFileInTheWorkingFolderFlushesTheWorkingFolder) {
    TempFolder folder;
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    RecordingFiles files;
    const ReplaceResult result = replaceFile(files, "bare", writing(files, "x"));
    // The working folder belongs to the whole process. It is put back before the first ASSERT,
    // which would otherwise leave the test early with later tests running in a folder that is
    // removed.
    fs::current_path(before);
    ASSERT_EQ(result, ReplaceResult::Replaced);
    // "bare" has no folder part to cut off, so the folder to flush has to be given as "." and not
    // as an empty path.
    EXPECT_EQ(files.steps.back(), "flush the folder .");
    EXPECT_EQ(ReadWholeFile(folder.file("bare")), "x");
}

TEST(ReplaceFile, ALinkAtThePathIsReplacedAsTheEntryItIs) {
    TempFolder folder;
    const std::string path = folder.file("side");
    const std::string pointedTo = folder.file("elsewhere");
    WriteWholeFile(pointedTo, "not ours");
    ASSERT_EQ(::symlink(pointedTo.c_str(), path.c_str()), 0);
    PosixFiles files;
    // A rename replaces the directory entry itself, so the link goes and the file it named is
    // untouched. Resolving a link first is the work of followLinks, not of replaceFile.
    ASSERT_EQ(replaceFile(files, path, writing(files, "ours")), ReplaceResult::Replaced);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(ReadWholeFile(path), "ours");
    EXPECT_EQ(ReadWholeFile(pointedTo), "not ours");
}

// The new file takes the permissions of the one it replaces; a file new to the folder, or one
// that replaces a link, is private to its owner.
TEST(ReplaceFile, TheReplacedFilesPermissionsAreKept) {
    TempFolder folder;
    PosixFiles files;
    // Uses lstat so that a link would show its own mode and not its target's. The mask drops the
    // file type bits and keeps the permissions with the set-id and sticky bits.
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    const std::string path = folder.file("shared");
    ASSERT_EQ(replaceFile(files, path, writing(files, "first")), ReplaceResult::Replaced);
    EXPECT_EQ(modeOf(path), 0600u);
    for (const mode_t mode : {0644, 0640, 0604, 0600}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(replaceFile(files, path, writing(files, "again")), ReplaceResult::Replaced);
        EXPECT_EQ(modeOf(path), mode);
    }
    const std::string link = folder.file("link");
    // The link's target is made 0644 so that the two outcomes differ: 0600 at the end shows that
    // the mode was not taken from the file behind the link.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(replaceFile(files, link, writing(files, "ours")), ReplaceResult::Replaced);
    EXPECT_EQ(modeOf(link), 0600u);
}

TEST(FollowLinks, EndsAtTheFileTheLinksName) {
    TempFolder folder;
    fs::create_directories(folder.file("synced"));
    WriteWholeFile(folder.file("synced/Tundrex.dat"), "");
    struct Case {
        const char* what;
        // The second string goes into the link as it stands. A relative one counts from the folder
        // the link is in: synced/hop holding "Tundrex.dat" leads to synced/Tundrex.dat, not to a
        // file beside "store".
        std::vector<std::pair<std::string, std::string>> links; // name, what it holds
        std::string expected;
    };
    const Case cases[] = {
        {"no link", {}, "plain"},
        {"absolute", {{"store", folder.file("synced/Tundrex.dat")}}, "synced/Tundrex.dat"},
        {"relative", {{"store", "synced/Tundrex.dat"}}, "synced/Tundrex.dat"},
        {"two hops",
         {{"store", "synced/hop"}, {"synced/hop", "Tundrex.dat"}},
         "synced/Tundrex.dat"},
        {"to nothing", {{"store", "synced/gone"}}, "synced/gone"},
    };
    PosixFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(::symlink(target.c_str(), folder.file(name).c_str()), 0);
        const std::string start = c.links.empty() ? folder.file("plain") : folder.file("store");
        // lexically_normal works on the text alone and never asks the disk, so the comparison also
        // works for "plain" and "synced/gone", which do not exist.
        EXPECT_EQ(fs::path(followLinks(files, start)).lexically_normal(),
                  fs::path(folder.file(c.expected)).lexically_normal());
        // The rows reuse the name "store", and symlink fails on a name that is taken, so each row
        // removes its links.
        for (const auto& link : c.links)
            fs::remove(folder.file(link.first));
    }
    // A loop ends, as the system ends it.
    ASSERT_EQ(::symlink("b", folder.file("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", folder.file("b").c_str()), 0);
    // The two links name each other, so there is no file to end at. Either name is accepted, since
    // which one it stops on depends only on how many hops are followed.
    const std::string end = followLinks(files, folder.file("a"));
    EXPECT_TRUE(end == folder.file("a") || end == folder.file("b")) << end;
}

} // namespace
} // namespace tundrex::testing
