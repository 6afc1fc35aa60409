// File > Recent's list and its file beside the store: order, cap, round trip, two copies
// sharing it, and writes that never leave a broken file.
#include "store/RecentClips.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Lines = std::vector<std::string>;

class RecentClipsTest : public ::testing::Test {
protected:
    std::string listFile() const { return folder.file("Tundrex.recent"); }
    Lines namesInFolder() const {
        Lines names;
        for (const QString& name : QDir(QString::fromStdString(folder.path()))
                                       .entryList(QDir::Files | QDir::Hidden | QDir::System))
            names.push_back(name.toStdString());
        return names;
    }

    TempFolder folder;
    FaultyFiles files;
};

TEST_F(RecentClipsTest, NewestFirstEachOnceAtMostTenAndKeptAcrossRuns) {
    RecentClips recent(files);
    recent.setFile(listFile());
    EXPECT_TRUE(recent.clips().empty()) << "no file yet: an empty list";
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(recent.add("/m/clip " + std::to_string(i) + ".ogg"));
    ASSERT_TRUE(recent.add("/m/clip 5.ogg")); // opened again: it moves to the top
    ASSERT_TRUE(recent.add("https://radio.example/live"));
    const Lines expected = {"https://radio.example/live",
                            "/m/clip 5.ogg",
                            "/m/clip 12.ogg",
                            "/m/clip 11.ogg",
                            "/m/clip 10.ogg",
                            "/m/clip 9.ogg",
                            "/m/clip 8.ogg",
                            "/m/clip 7.ogg",
                            "/m/clip 6.ogg",
                            "/m/clip 4.ogg"};
    EXPECT_EQ(recent.clips(), expected);

    std::string text;
    for (const std::string& clip : expected)
        text += clip + "\n";
    EXPECT_EQ(ReadWholeFile(listFile()), text);
    EXPECT_EQ(namesInFolder(), Lines{"Tundrex.recent"}) << "no temporary file is left";

    RecentClips nextRun(files);
    nextRun.setFile(listFile());
    EXPECT_EQ(nextRun.clips(), expected);
}

TEST_F(RecentClipsTest, TwoCopiesShareTheList) {
    RecentClips first(files), second(files);
    first.setFile(listFile());
    second.setFile(listFile());
    ASSERT_TRUE(first.add("/m/a.ogg"));
    ASSERT_TRUE(second.add("/m/b.ogg"));
    ASSERT_TRUE(first.add("/m/c.ogg"));
    EXPECT_EQ(first.clips(), (Lines{"/m/c.ogg", "/m/b.ogg", "/m/a.ogg"}));
}

TEST_F(RecentClipsTest, AFileFromOutsideIsReadWithCareAndWrittenClean) {
    // CR LF ends, blank lines, a repeat, and more than ten lines.
    std::string text = "/m/a.ogg\r\n\n/m/b.ogg\n/m/a.ogg\n";
    for (int i = 0; i < 20; ++i)
        text += "/m/more " + std::to_string(i) + ".ogg\n";
    WriteWholeFile(listFile(), text);
    RecentClips recent(files);
    recent.setFile(listFile());
    ASSERT_EQ(recent.clips().size(), RecentClips::kLimit);
    EXPECT_EQ(recent.clips()[0], "/m/a.ogg");
    EXPECT_EQ(recent.clips()[1], "/m/b.ogg");
    EXPECT_EQ(recent.clips()[2], "/m/more 0.ogg");

    // A folder in the file's place is no list; nothing is read from it, nor written over it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.file("folder.recent"))));
    RecentClips odd(files);
    odd.setFile(folder.file("folder.recent"));
    EXPECT_TRUE(odd.clips().empty());
    EXPECT_FALSE(odd.add("/m/a.ogg"));
    EXPECT_EQ(odd.clips(), Lines{"/m/a.ogg"}) << "kept for the run all the same";
}

TEST_F(RecentClipsTest, ASourceNoLineCanHoldIsNotListed) {
    RecentClips recent(files);
    recent.setFile(listFile());
    ASSERT_TRUE(recent.add("/m/a.ogg"));
    EXPECT_TRUE(recent.add("/m/two\nlines.ogg"));
    EXPECT_TRUE(recent.add("/m/cr\r.ogg"));
    EXPECT_TRUE(recent.add(""));
    EXPECT_EQ(recent.clips(), Lines{"/m/a.ogg"});
    EXPECT_EQ(ReadWholeFile(listFile()), "/m/a.ogg\n");
}

TEST_F(RecentClipsTest, AFailedWriteLeavesTheFormerFileWhole) {
    RecentClips recent(files);
    recent.setFile(listFile());
    ASSERT_TRUE(recent.add("/m/a.ogg"));
    // Each step of the write, after the file was read (its open and close come first).
    const std::pair<FaultyFiles::Op, int> steps[] = {
        {FaultyFiles::Op::Open, 2},  {FaultyFiles::Op::Write, 1},  {FaultyFiles::Op::Sync, 1},
        {FaultyFiles::Op::Close, 2}, {FaultyFiles::Op::Rename, 1},
    };
    for (const auto& [op, n] : steps) {
        files.reset();
        files.failOn(op, n);
        EXPECT_FALSE(recent.add("/m/b.ogg"));
        EXPECT_EQ(ReadWholeFile(listFile()), "/m/a.ogg\n") << int(op);
        EXPECT_EQ(namesInFolder(), Lines{"Tundrex.recent"}) << int(op);
    }
    files.reset();
    // A failed flush of the folder after the rename is a success.
    files.failOn(FaultyFiles::Op::SyncDirectory, 1);
    EXPECT_TRUE(recent.add("/m/b.ogg"));
    EXPECT_EQ(ReadWholeFile(listFile()), "/m/b.ogg\n/m/a.ogg\n");
}

TEST_F(RecentClipsTest, WithoutAFileTheListLastsForTheRun) {
    RecentClips recent(files);
    recent.setFile(std::nullopt);
    ASSERT_TRUE(recent.add("/m/a.ogg"));
    ASSERT_TRUE(recent.add("/m/b.ogg"));
    EXPECT_EQ(recent.clips(), (Lines{"/m/b.ogg", "/m/a.ogg"}));
    EXPECT_TRUE(namesInFolder().empty());
}

// A moved clip takes its old line's place (not the top), once; a list that does not name it is
// left as it was, file and all.
TEST_F(RecentClipsTest, AMovedClipTakesTheLineOfItsOldPlace) {
    RecentClips recent(files);
    recent.setFile(listFile());
    for (const char* clip : {"/old/Talk.ogg", "/m/b.ogg", "/new/Talk.ogg", "/m/a.ogg"})
        ASSERT_TRUE(recent.add(clip));
    const auto oldTalk = [](const std::string& clip) { return clip == "/old/Talk.ogg"; };
    ASSERT_TRUE(recent.replace(oldTalk, "/new/Talk.ogg"));
    EXPECT_EQ(recent.clips(), (Lines{"/m/a.ogg", "/m/b.ogg", "/new/Talk.ogg"}));
    EXPECT_EQ(ReadWholeFile(listFile()), "/m/a.ogg\n/m/b.ogg\n/new/Talk.ogg\n");
    const std::string before = ReadWholeFile(listFile());
    ASSERT_TRUE(recent.replace(oldTalk, "/elsewhere/Talk.ogg"));
    EXPECT_EQ(recent.clips(), (Lines{"/m/a.ogg", "/m/b.ogg", "/new/Talk.ogg"}));
    EXPECT_EQ(ReadWholeFile(listFile()), before);
}

} // namespace
} // namespace tundrex::testing
