#include "platform/PosixFiles.h"
#include "playback/Playlist.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <fstream>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(PlaylistParsing, LinesBecomeEntriesResolvedAgainstThePlaylistsFolder) {
    const struct {
        const char* what;
        std::string text;
        Lines entries; // "@" stands for the playlist's folder, /lists/sub
        Lines refused;
    } cases[] = {
        {"relative lines, comments and blanks",
         "#EXTM3U\n#EXTINF:6,One\na.ogg\n\n  b.ogg  \n",
         {"@/a.ogg", "@/b.ogg"},
         {}},
        {"a byte order mark and CRLF line ends",
         "\xEF\xBB\xBF"
         "a.ogg\r\nsub/b.ogg\r\n",
         {"@/a.ogg", "@/sub/b.ogg"},
         {}},
        {"a CR inside a line", "a\r.ogg\n", {"@/a.ogg"}, {}},
        {"a byte order mark only at the start counts",
         "a.ogg\n\xEF\xBB\xBF"
         "b.ogg\n",
         {"@/a.ogg", "@/\xEF\xBB\xBF"
                     "b.ogg"},
         {}},
        {"dot segments", "./x/../a.ogg\n../up.ogg\n", {"@/a.ogg", "/lists/up.ogg"}, {}},
        {"climbing above the root keeps the rest", "../../../../top.ogg\n", {"/../../top.ogg"}, {}},
        {"absolute paths", "/music/a.ogg\n//music//b.ogg\n", {"/music/a.ogg", "/music/b.ogg"}, {}},
        {"file URLs",
         "file:///music/a%20b.ogg\nfile://localhost/music/c.ogg\n",
         {"/music/a b.ogg", "/music/c.ogg"},
         {}},
        {"file URLs: escapes, dot segments, a host in capitals",
         "file:///music/%C3%BC%2fx.ogg\nfile:///music/./x/../d.ogg\nfile://LOCALHOST/e.ogg\n",
         {"/music/\xC3\xBC/x.ogg", "/music/d.ogg", "/e.ogg"},
         {}},
        {"a file URL's stray percent stays",
         "file:///music/100%25%.ogg\n",
         {"/music/100%%.ogg"},
         {}},
        {"a file URL of another host",
         "file://server/music/a.ogg\n",
         {},
         {"file://server/music/a.ogg"}},
        {"a file URL with no path", "file://\n", {}, {"file://"}},
        {"network URLs kept",
         "http://example.org/a.ogg\nhttps://example.org/b\nRTSP://cam/live\n",
         {"http://example.org/a.ogg", "https://example.org/b", "RTSP://cam/live"},
         {}},
        {"engine-internal protocols refused",
         "av://lavfi:sine\nlavfi://x\nedl://a;b\nok.ogg\n",
         {"@/ok.ogg"},
         {"av://lavfi:sine", "lavfi://x", "edl://a;b"}},
        {"a name with a colon is a file", "track:1.ogg\n", {"@/track:1.ogg"}, {}},
        {"UTF-8 names",
         "M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC.ogg\n",
         {"@/M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC.ogg"},
         {}},
        {"only comments", "#EXTM3U\n# nothing\n", {}, {}},
        {"nothing at all", "", {}, {}},
        {"no line end after the last line", "a.ogg", {"@/a.ogg"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlaylistEntries playlist = parsePlaylist(c.text, "/lists/sub", false);
        Lines expected;
        for (const std::string& e : c.entries)
            expected.push_back(e[0] == '@' ? "/lists/sub" + e.substr(1) : e);
        EXPECT_EQ(playlist.entries, expected);
        EXPECT_EQ(playlist.refused, c.refused);
    }
}

TEST(PlaylistParsing, PlsEntriesComeInTheOrderOfTheirNumbers) {
    const struct {
        const char* what;
        std::string text;
        Lines entries;
    } cases[] = {
        {"numbered out of order, any case, other keys ignored",
         "[playlist]\r\nNumberOfEntries=3\r\nFile2=b.ogg\r\nTitle2=Bee\r\nFile10=c.ogg\r\n"
         "file1=/abs/a.ogg\r\nVersion=2\r\n",
         {"/abs/a.ogg", "/pl/b.ogg", "/pl/c.ogg"}},
        {"blanks around the equals sign", "File1 = a.ogg \n", {"/pl/a.ogg"}},
        {"one number twice keeps both in their order",
         "File1=a.ogg\nFile1=b.ogg\n",
         {"/pl/a.ogg", "/pl/b.ogg"}},
        {"no number, or no equals sign", "File=a.ogg\nFile1 a.ogg\nFileX=b.ogg\n", {}},
        {"plain lines are no entries", "a.ogg\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsePlaylist(c.text, "/pl", true).entries, c.entries);
    }
}

TEST(PlaylistPaths, PlaylistsAreKnownByTheirExtension) {
    const struct {
        const char* path;
        bool playlist;
    } cases[] = {{"/a/b.m3u", true},  {"/a/b.M3U8", true}, {"b.pls", true},
                 {"/a/b.ogg", false}, {"/a/m3u", false},   {"/a/b.m3u.ogg", false},
                 {"/a.m3u/b", false}, {"/a/.m3u", true},   {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isPlaylistPath(c.path), c.playlist) << c.path;
}

TEST(FolderOrder, NamesComeInNaturalOrder) {
    // Each row in the order expected; every pair is checked both ways.
    const std::vector<Lines> rows = {
        {"Chapter 2.ogg", "Chapter 10.ogg", "Chapter 100.ogg"},
        {"1.ogg", "2.ogg", "9.ogg", "10.ogg", "11.ogg"},
        {"apple.ogg", "Banana.ogg", "cherry.ogg"},      // case does not order
        {"part 007.ogg", "part 8.ogg", "part 08b.ogg"}, // leading zeros carry no value
        {"a.ogg", "a1.ogg", "ab.ogg"},                  // a shorter name first
        {"x 99999999999999999999.ogg", "x 100000000000000000000.ogg"}, // beyond 64 bits
        {"Disc 1 - 9.ogg", "Disc 1 - 10.ogg", "Disc 2 - 1.ogg"},
        {"Track.ogg", "track.ogg"}, // names equal but for case: by bytes
        {"a01.ogg", "a1.ogg"},      // equal values: by bytes
    };
    for (const Lines& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            for (std::size_t j = 0; j < row.size(); ++j) {
                EXPECT_EQ(naturalLess(row[i], row[j]), i < j) << row[i] << " / " << row[j];
            }
}

TEST(FolderOrder, AFolderListsItsVisibleMediaFilesInNaturalOrder) {
    using Kind = Files::Kind;
    const std::vector<Files::DirectoryEntry> listing = {
        {"Chapter 10.m4b", Kind::File}, {"chapter 2.MP3", Kind::File},
        {"Chapter 1.opus", Kind::File}, {"list.m3u", Kind::File},  // playlists stay out
        {"other.PLS", Kind::File},      {"cover.jpg", Kind::File}, // so does what is no media
        {"notes.txt", Kind::File},      {"README", Kind::File},
        {".hidden.ogg", Kind::File},    {"Extras.ogg", Kind::Directory}, // folders are no entries
        {"pipe.ogg", Kind::Other},      {"Video 3.mkv", Kind::File},
        {"Season.1", Kind::Directory},
    };
    EXPECT_EQ(folderEntries("/b/Book.1", listing),
              (Lines{"/b/Book.1/Chapter 1.opus", "/b/Book.1/chapter 2.MP3",
                     "/b/Book.1/Chapter 10.m4b", "/b/Book.1/Video 3.mkv"}));
    EXPECT_EQ(folderEntries("/", {{"a.ogg", Kind::File}}), Lines{"/a.ogg"});
    EXPECT_EQ(folderEntries("/b//c/", {{"a.ogg", Kind::File}}), Lines{"/b/c/a.ogg"});
    EXPECT_TRUE(folderEntries("/b", {{"a.txt", Kind::File}}).empty());
}

TEST(MediaTypes, TheProgramsTypesAreKnownByTheirExtensionsInAnyCase) {
    const struct {
        const char* path;
        bool media;
        bool playlist;
    } cases[] = {
        {"/a/b.mp3", true, false},       {"/a/b.M4B", true, false},  {"/a/b.opus", true, false},
        {"/a/b.mkv", true, false},       {"/a/b.webm", true, false}, {"/a/b.rm", true, false},
        {"/a/b.m3u8", false, true},      {"/a/b.pls", false, true},  {"/a/b.txt", false, false},
        {"/a/b", false, false},          {"/a.mp3/b", false, false}, {"/a/mp3", false, false},
        {"/a/b.mp3.part", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isMediaPath(c.path), c.media) << c.path;
        EXPECT_EQ(isPlaylistPath(c.path), c.playlist) << c.path;
    }
}

class PlaylistFiles : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempFolder folder;
    PosixFiles files;
    FilePlaylistReader reader{files};
};

TEST_F(PlaylistFiles, AFileIsReadAsItNowStandsAgainstItsOwnFolder) {
    const std::string path = write("list.m3u", "\xEF\xBB\xBF#EXTM3U\r\na.ogg\r\nav://x\r\n");
    ASSERT_TRUE(reader.isPlaylist(path));
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(path, playlist));
    EXPECT_EQ(playlist.entries, Lines{folder.file("a.ogg")});
    EXPECT_EQ(playlist.refused, Lines{"av://x"});

    write("list.m3u", "b.ogg\nc.ogg\n");
    ASSERT_TRUE(reader.read(path, playlist));
    EXPECT_EQ(playlist.entries, (Lines{folder.file("b.ogg"), folder.file("c.ogg")}));
    EXPECT_TRUE(playlist.refused.empty());
}

TEST_F(PlaylistFiles, APlsFileIsReadByItsNumberedLines) {
    const std::string path = write("list.PLS", "[playlist]\nFile2=b.ogg\nFile1=a.ogg\n");
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(path, playlist));
    EXPECT_EQ(playlist.entries, (Lines{folder.file("a.ogg"), folder.file("b.ogg")}));
}

TEST_F(PlaylistFiles, AFileLongerThanOneReadIsReadWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "entry" + std::to_string(i) + ".ogg\n";
    ASSERT_GT(text.size(), 64u * 1024u * 2u);
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(write("long.m3u", text), playlist));
    ASSERT_EQ(playlist.entries.size(), 20000u);
    EXPECT_EQ(playlist.entries.back(), folder.file("entry19999.ogg"));
}

TEST_F(PlaylistFiles, AFolderIsAPlaylistOfItsMediaFilesListedAtEachRead) {
    const std::string book = folder.file("Book.1");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(book + "/Extras")));
    write("Book.1/Part 10.ogg", "");
    write("Book.1/Part 9.ogg", "");
    write("Book.1/Part 9.m3u", "Part 10.ogg\n"); // not expanded
    write("Book.1/Extras/Bonus.ogg", "");        // a folder inside is not entered
    ASSERT_TRUE(reader.isPlaylist(book));
    ASSERT_TRUE(reader.isPlaylist(book + "/")); // as the player reports a folder
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(book + "/", playlist));
    EXPECT_EQ(playlist.entries, (Lines{book + "/Part 9.ogg", book + "/Part 10.ogg"}));
    EXPECT_TRUE(playlist.refused.empty());

    write("Book.1/Part 1.ogg", "");
    ASSERT_TRUE(reader.read(book, playlist));
    EXPECT_EQ(playlist.entries,
              (Lines{book + "/Part 1.ogg", book + "/Part 9.ogg", book + "/Part 10.ogg"}));
    // A file without a playlist's extension is still no playlist.
    EXPECT_FALSE(reader.isPlaylist(book + "/Part 1.ogg"));
}

TEST_F(PlaylistFiles, AnUnreadablePlaylistFailsAndKeepsTheCallersList) {
    PlaylistEntries playlist{{"kept"}, {"kept too"}};
    EXPECT_FALSE(reader.read(folder.file("missing.m3u"), playlist));

    FaultyFiles faulty;
    FilePlaylistReader faultyReader(faulty);
    faulty.failOn(FaultyFiles::Op::List, 1);
    EXPECT_FALSE(faultyReader.read(folder.path(), playlist)) << "a folder that cannot be listed";
    const std::string path = write("list.m3u", "a.ogg\n");
    faulty.failOn(FaultyFiles::Op::Read, 1);
    EXPECT_FALSE(faultyReader.read(path, playlist));
    EXPECT_EQ(faulty.calls(FaultyFiles::Op::Close), 1) << "the file is closed all the same";
    EXPECT_EQ(playlist.entries, Lines{"kept"});
    EXPECT_EQ(playlist.refused, Lines{"kept too"});
}

} // namespace
} // namespace tundrex::testing
