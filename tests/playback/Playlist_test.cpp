/*
 * Checks how playlist text, playlist files and folders turn into the ordered list of entries the
 * player is given. The first tests call the pure functions for decoding, parsing, name order and
 * file types with tables of cases and touch no disk. The later ones write real files into a
 * temporary folder and read them through FilePlaylistReader, which adds nesting, loops, limits and
 * special files to the parsing. Throughout, a result has entries, the titles that run parallel to
 * them, and the refused lines. Reads that could block on a FIFO or an endless device run on a
 * thread of their own with a time limit.
 */
#include "platform/PosixFiles.h"
#include "playback/Playlist.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

using Lines = std::vector<std::string>;

// A text as UTF-16 after its byte order mark, as some editors save playlists.
std::string utf16Le(const std::u16string& text) {
    // The mark is itself written low byte first, which is how a reader tells the byte order.
    std::string bytes = "\xFF\xFE";
    // Goes by code units, not characters, so a surrogate pair gives four bytes and a lone
    // surrogate is written as it stands.
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        // U+65E5 becomes the bytes E5 65 here, and 65 E5 in utf16Be.
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The counterpart of utf16Le with the high byte first, in the mark as well as in each unit.
std::string utf16Be(const std::u16string& text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

// Paths are resolved as text alone, since /lists/sub need not exist. Climbing shows the
// arithmetic: of the four ".." in "../../../../top.ogg" two are used up by "lists" and "sub", and
// the two left over are kept, giving "/../../top.ogg".
TEST(PlaylistParsing, LinesBecomeEntriesResolvedAgainstThePlaylistsFolder) {
    // Some literals below are split after \xBF because a hex escape takes in every hex digit that
    // follows: "\xBFa.ogg" would read the "a" as part of the escape.
    const struct {
        const char* what;
        // A std::string, so that a case can hold a NUL. Such a case passes its length, because a
        // plain literal would end at the NUL: "a\0b.ogg" and its line end are 8 bytes, "c.ogg" and
        // its line end 6, together 14.
        std::string text;
        Lines entries; // "@" stands for the playlist's folder, /lists/sub
        // Refused lines are expected as they were written, not resolved against the folder, so "@"
        // has no meaning here.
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
        {"a CR inside a file URL's escape", "file:///m/a%\r20b.ogg\n", {"/m/a b.ogg"}, {}},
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
        // A name may hold a line break; a NUL would cut the path short at the engine.
        {"a file URL's escaped line break is a byte of the name, an escaped NUL names nothing",
         "file:///music/a%0Ab.ogg\nfile:///music/a%00b.ogg\n",
         {"/music/a\nb.ogg"},
         {"file:///music/a%00b.ogg"}},
        {"a line holding a NUL names nothing",
         std::string("a\0b.ogg\nc.ogg\n", 14),
         {"@/c.ogg"},
         {std::string("a\0b.ogg", 7)}},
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
        const PlaylistEntries playlist = parsePlaylist(c.text, "/lists/sub");
        Lines expected;
        // Only a leading "@" is replaced: "@/a.ogg" becomes "/lists/sub/a.ogg". Indexing the first
        // character needs every expected entry to be non-empty.
        for (const std::string& e : c.entries)
            expected.push_back(e[0] == '@' ? "/lists/sub" + e.substr(1) : e);
        EXPECT_EQ(playlist.entries, expected);
        EXPECT_EQ(playlist.refused, c.refused);
    }
}

// FileN lines are sorted by the value of N, not as text: File10 comes after File2, though "10"
// sorts before "2" as a string. Lines with equal numbers keep their order in the file. An empty
// value, as in File3="", gives no entry. The [playlist] header decides the format: without it, or
// with an entry line before it, the same FileN lines are taken as M3U file names.
TEST(PlaylistParsing, PlsEntriesComeInTheOrderOfTheirNumbers) {
    const struct {
        const char* what;
        std::string text;
        // Full paths here, with the folder /pl written out; nothing is substituted.
        Lines entries;
    } cases[] = {
        {"numbered out of order, any case, other keys ignored",
         "[playlist]\r\nNumberOfEntries=3\r\nFile2=b.ogg\r\nTitle2=Bee\r\nFile10=c.ogg\r\n"
         "file1=/abs/a.ogg\r\nVersion=2\r\n",
         {"/abs/a.ogg", "/pl/b.ogg", "/pl/c.ogg"}},
        {"blanks around the equals sign", "[playlist]\nFile1 = a.ogg \n", {"/pl/a.ogg"}},
        {"one number twice keeps both in their order",
         "[playlist]\nFile1=a.ogg\nFile1=b.ogg\n",
         {"/pl/a.ogg", "/pl/b.ogg"}},
        {"no number, or no equals sign", "[playlist]\nFile=a.ogg\nFile1 a.ogg\nFileX=b.ogg\n", {}},
        {"plain lines are no entries", "[playlist]\na.ogg\n", {}},
        {"values in double quotes lose them",
         "[playlist]\nFile10=\"ten.ogg\"\nFile2=\"/abs/two words.ogg\"\nFile3=\"\"\n",
         {"/abs/two words.ogg", "/pl/ten.ogg"}},
        {"a lone quote stays", "[playlist]\nFile1=\"odd.ogg\n", {"/pl/\"odd.ogg"}},
        {"a value may start with #", "[playlist]\nFile1=#1.ogg\n", {"/pl/#1.ogg"}},
        {"the header in any case", "[PlayList]\nFILE1=a.ogg\n", {"/pl/a.ogg"}},
        {"blanks and comments before the header",
         "\n# written by hand\n  [playlist]  \nFile1=a.ogg\n",
         {"/pl/a.ogg"}},
        {"a MIME type line before the header",
         "audio/x-scpls\n[playlist]\nFile1=a.ogg\n",
         {"/pl/a.ogg"}},
        {"a Content-Type line before the header",
         "Content-Type: audio/x-scpls\r\n[playlist]\r\nFile1=a.ogg\r\n",
         {"/pl/a.ogg"}},
        {"a header after an entry line is M3U",
         "a.ogg\n[playlist]\nFile1=b.ogg\n",
         {"/pl/a.ogg", "/pl/[playlist]", "/pl/File1=b.ogg"}},
        {"FileN lines without a header are M3U", "File1=a.ogg\n", {"/pl/File1=a.ogg"}},
        {"a header in UTF-16", utf16Le(u"[playlist]\nFile1=a.ogg\n"), {"/pl/a.ogg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsePlaylist(c.text, "/pl").entries, c.entries);
    }
}

// A title waits for the next entry line and is used up by it, whether that line is accepted or
// refused. In the first case "Chapter One" goes to a.ogg, b.ogg gets an empty title, and "Two"
// goes to c.ogg. Were a refused line to leave its title waiting, the entry after it would be given
// the wrong name.
TEST(PlaylistParsing, EachEntryKeepsTheTitleThePlaylistGivesIt) {
    const struct {
        const char* what;
        std::string text;
        Lines entries;
        // One title for each entry at the same index, with an empty string where the playlist
        // gives none.
        Lines titles;
    } cases[] = {
        {"an #EXTINF line titles the entry after it",
         "#EXTM3U\n#EXTINF:123,Chapter One\na.ogg\nb.ogg\n#EXTINF:-1,Two\nc.ogg\n",
         {"/pl/a.ogg", "/pl/b.ogg", "/pl/c.ogg"},
         {"Chapter One", "", "Two"}},
        {"other tags between the title and its entry, CRs and blanks",
         "#EXTINF:5 , Spaced Title \r\n#EXTGRP:Book\r\n\r\na.ogg\r\n",
         {"/pl/a.ogg"},
         {"Spaced Title"}},
        {"a comma inside the attributes' quotes is not the title's",
         "#EXTINF:-1 tvg-name=\"Ann, Bo\" group=\"x\",The Show, Part 1\nhttp://h/s\n",
         {"http://h/s"},
         {"The Show, Part 1"}},
        {"the tag in any case; no comma gives no title",
         "#extinf:3,Low\na.ogg\n#EXTINF:3\nb.ogg\n",
         {"/pl/a.ogg", "/pl/b.ogg"},
         {"Low", ""}},
        {"a refused line takes its title with it",
         "#EXTINF:1,Refused\nav://lavfi:sine\n#EXTINF:1,Kept\nk.ogg\n",
         {"/pl/k.ogg"},
         {"Kept"}},
        {"a title without an entry after it titles nothing",
         "a.ogg\n#EXTINF:1,Last\n",
         {"/pl/a.ogg"},
         {""}},
        {"a PLS's TitleN goes with its FileN",
         "[playlist]\nTitle2=\"Bee\"\nFile2=b.ogg\nFile1=a.ogg\nTitle3=Orphan\n",
         {"/pl/a.ogg", "/pl/b.ogg"},
         {"", "Bee"}},
    };
    // Entries and titles are both compared, because a shift by one between the two lists would
    // show in neither alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlaylistEntries playlist = parsePlaylist(c.text, "/pl");
        EXPECT_EQ(playlist.entries, c.entries);
        EXPECT_EQ(playlist.titles, c.titles);
    }
}

// A byte order mark selects the decoding and is dropped. Without one the bytes pass through
// unchanged, even when they are not valid UTF-8, because a name on disk may hold those very bytes.
TEST(PlaylistParsing, TextInUtf8OrUtf16BecomesUtf8AndOtherBytesStayAsTheyAre) {
    const struct {
        const char* what;
        // U+1F3B5 is stored as the pair D83C DFB5 and must come out as one character of four
        // bytes, F0 9F 8E B5. A lone surrogate has no UTF-8 form and becomes U+FFFD, EF BF BD. In
        // the odd case the bytes after the mark are 61 00 78: the first two give "a", and the
        // last, half a unit, is dropped.
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "a.ogg\n",
         "a.ogg\n"},
        {"UTF-8 without one", "M\xC3\xBCller.ogg\n", "M\xC3\xBCller.ogg\n"},
        {"UTF-16 little endian", utf16Le(u"#EXTM3U\r\nM\u00fcller.ogg\r\n"),
         "#EXTM3U\r\nM\xC3\xBCller.ogg\r\n"},
        {"UTF-16 big endian", utf16Be(u"a.ogg\n\u65e5.ogg\n"), "a.ogg\n\xE6\x97\xA5.ogg\n"},
        {"UTF-16 beyond the basic plane", utf16Le(u"\U0001F3B5.ogg"), "\xF0\x9F\x8E\xB5.ogg"},
        {"a lone surrogate",
         utf16Le(u"a\xD800"
                 u"b"),
         "a\xEF\xBF\xBD"
         "b"},
        {"an odd last byte", utf16Le(u"a") + "x", "a"},
        {"Latin-1 bytes kept", "Caf\xE9.ogg\n", "Caf\xE9.ogg\n"},
        {"a mark only at the start counts",
         "a\n\xEF\xBB\xBF"
         "b",
         "a\n\xEF\xBB\xBF"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistText(c.bytes), c.text) << c.what;
}

// The tag must open the line and be followed at once by its colon, so neither
// "#EXT-X-TARGETDURATIONS" nor "#EXT-X-TARGETDURATION.ogg" counts. #EXTINF decides nothing, since
// ordinary extended M3U files have it too, and neither does #EXT-X-VERSION.
TEST(PlaylistParsing, AnHlsIndexIsToldByItsSegmentTags) {
    const struct {
        const char* what;
        const char* text;
        // True for lists of segments and for master lists of variants alike; neither may be split
        // into entries.
        bool hls;
    } cases[] = {
        {"a recording",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n"
         "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\nindex0.ts\n",
         true},
        {"the sequence alone", "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE:7\r\na.ts\r\n", true},
        {"a master list", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000\nlow/index.m3u8\n", true},
        {"a plain extended M3U", "#EXTM3U\n#EXTINF:6,One\na.ogg\n", false},
        {"other tags only", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATIONS\na.ts\n", false},
        {"a tag as an entry's name", "#EXT-X-TARGETDURATION.ogg\n", false},
        {"a tag inside a line", "a #EXT-X-TARGETDURATION:4\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isHlsIndex(c.text), c.hls) << c.what;
}

// Only the last path component counts, so "/a.m3u/b" is no playlist. The dot is needed, which
// rules out "/a/m3u", yet nothing has to stand before it: "/a/.m3u" is one.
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

// Runs of digits compare by value and other characters without regard to case; bytes decide only
// when all else is equal. For "part 8.ogg" and "part 08b.ogg" the numbers are both 8, so "."
// against "b" settles it. The long numbers do not fit in 64 bits, so a comparison that converted
// them to integers would overflow.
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
                // j runs over the whole row, so each pair is asked in both directions and each
                // name against itself, where the answer must be false. A sort needs exactly that
                // of its comparison.
                EXPECT_EQ(naturalLess(row[i], row[j]), i < j) << row[i] << " / " << row[j];
            }
}

// The kind is looked at as well as the name: "Extras.ogg" is a folder and "pipe.ogg" neither file
// nor folder, so both stay out despite their extension.
TEST(FolderOrder, AFolderListsItsVisibleMediaFilesInNaturalOrder) {
    using Kind = Files::Kind;
    // Given out of order on purpose, as a directory listing promises none.
    const std::vector<Files::DirectoryEntry> listing = {
        {"Chapter 10.m4b", Kind::File}, {"chapter 2.MP3", Kind::File},
        {"Chapter 1.opus", Kind::File}, {"list.m3u", Kind::File},  // playlists stay out
        {"other.PLS", Kind::File},      {"cover.jpg", Kind::File}, // so does what is no media
        {"notes.txt", Kind::File},      {"README", Kind::File},
        {".hidden.ogg", Kind::File},    {"Extras.ogg", Kind::Directory}, // folders are no entries
        {"pipe.ogg", Kind::Other},      {"Video 3.mkv", Kind::File},
        {"Season.1", Kind::Directory},
    };
    // The folder's own name has a dot in it, which must not be mistaken for an extension of the
    // entries.
    EXPECT_EQ(folderEntries("/b/Book.1", listing),
              (Lines{"/b/Book.1/Chapter 1.opus", "/b/Book.1/chapter 2.MP3",
                     "/b/Book.1/Chapter 10.m4b", "/b/Book.1/Video 3.mkv"}));
    // Joining must not double the slash at the root. The next check does the same for a folder
    // given with doubled and trailing slashes.
    EXPECT_EQ(folderEntries("/", {{"a.ogg", Kind::File}}), Lines{"/a.ogg"});
    EXPECT_EQ(folderEntries("/b//c/", {{"a.ogg", Kind::File}}), Lines{"/b/c/a.ogg"});
    EXPECT_TRUE(folderEntries("/b", {{"a.txt", Kind::File}}).empty());
}

// No path here is both media and playlist. A folder relies on that split: it lists its media files
// and leaves its playlists out. The extension is what follows the last dot, so "b.mp3.part" is
// neither.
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

// googletest builds a new fixture for each test, so every test starts with an empty folder. reader
// works through files and must therefore stay declared after it.
class PlaylistFiles : public ::testing::Test {
protected:
    // Replaces a file of the same name, which tests use to change a playlist between two reads.
    // The stream is a temporary, so the content is flushed and closed before the path is returned.
    // It creates no folders: a name such as "Part B/b1.ogg" needs its folder made first.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempFolder folder;
    PosixFiles files;
    FilePlaylistReader reader{files};
};

// Nothing may be remembered between reads, neither the content of the file nor what the caller's
// object held.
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

// Four lines become six entries: the folder gives two and the inner list two. Titles must be
// spread in step, or "Last" would end up on the fourth entry instead of on z.ogg.
TEST_F(PlaylistFiles, NestedListsAndFoldersKeepEachEntrysTitleAtItsNumber) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.file("Part B"))));
    // Written in reverse, so that b1 before b2 in the result comes from sorting and not from the
    // order of creation.
    write("Part B/b2.ogg", "");
    write("Part B/b1.ogg", "");
    write("inner.m3u", "#EXTINF:1,Inner One\nx.ogg\ny.ogg\n");
    const std::string path = write("outer.m3u", "#EXTINF:1,First\na.ogg\n#EXTINF:1,The Part\n"
                                                "Part B\n#EXTINF:1,The List\ninner.m3u\n"
                                                "#EXTINF:1,Last\nz.ogg\n");
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(path, playlist));
    EXPECT_EQ(playlist.entries, (Lines{folder.file("a.ogg"), folder.file("Part B/b1.ogg"),
                                       folder.file("Part B/b2.ogg"), folder.file("x.ogg"),
                                       folder.file("y.ogg"), folder.file("z.ogg")}));
    // A folder's files and a list's own lines have their own titles, not the line's that named
    // them.
    EXPECT_EQ(playlist.titles, (Lines{"First", "", "", "Inner One", "", "Last"}));
}

TEST_F(PlaylistFiles, APlsFileIsReadByItsNumberedLines) {
    // The extension is in capitals and the lines are out of order, so both the lookup by name and
    // the sorting by number are used on a real file.
    const std::string path = write("list.PLS", "[playlist]\nFile2=b.ogg\nFile1=a.ogg\n");
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(path, playlist));
    EXPECT_EQ(playlist.entries, (Lines{folder.file("a.ogg"), folder.file("b.ogg")}));
}

// The text is 288890 bytes long: ten fixed characters for each of 20000 lines, plus 88890 digits.
// A line cut in two where one read ends and the next begins would change the count or a name.
TEST_F(PlaylistFiles, AFileLongerThanOneReadIsReadWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "entry" + std::to_string(i) + ".ogg\n";
    // Guards the test itself: with a shorter text it would pass without needing a second read.
    ASSERT_GT(text.size(), 64u * 1024u * 2u);
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(write("long.m3u", text), playlist));
    ASSERT_EQ(playlist.entries.size(), 20000u);
    EXPECT_EQ(playlist.entries.back(), folder.file("entry19999.ogg"));
}

// The folder is listed afresh each time. The playlist inside it is ignored instead of expanded, so
// Part 10.ogg appears once and not twice.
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
    // The final slash must not show in the entries, which are expected with a single slash after
    // the folder.
    ASSERT_TRUE(reader.read(book + "/", playlist));
    EXPECT_EQ(playlist.entries, (Lines{book + "/Part 9.ogg", book + "/Part 10.ogg"}));
    EXPECT_TRUE(playlist.refused.empty());

    // Part 1 is written after the first read and must sort to the front, which a remembered
    // listing could not show.
    write("Book.1/Part 1.ogg", "");
    ASSERT_TRUE(reader.read(book, playlist));
    EXPECT_EQ(playlist.entries,
              (Lines{book + "/Part 1.ogg", book + "/Part 9.ogg", book + "/Part 10.ogg"}));
    // A file without a playlist's extension is still no playlist.
    EXPECT_FALSE(reader.isPlaylist(book + "/Part 1.ogg"));
}

// A read fills the caller's object only once it has succeeded, so a player that keeps its list on
// failure does not lose it.
TEST_F(PlaylistFiles, AnUnreadablePlaylistFailsAndKeepsTheCallersList) {
    // The fields are entries, refused and titles, in that order.
    PlaylistEntries playlist{{"kept"}, {"kept too"}, {"kept title"}};
    EXPECT_FALSE(reader.read(folder.file("missing.m3u"), playlist));

    FaultyFiles faulty;
    FilePlaylistReader faultyReader(faulty);
    faulty.failOn(FaultyFiles::Op::List, 1);
    EXPECT_FALSE(faultyReader.read(folder.path(), playlist)) << "a folder that cannot be listed";
    const std::string path = write("list.m3u", "a.ogg\n");
    // The failure comes after the file has been opened, so there is a descriptor that has to be
    // given back on the error path.
    faulty.failOn(FaultyFiles::Op::Read, 1);
    EXPECT_FALSE(faultyReader.read(path, playlist));
    EXPECT_EQ(faulty.calls(FaultyFiles::Op::Close), 1) << "the file is closed all the same";
    // All three failed reads were handed the same object, so this one check covers each of them.
    EXPECT_EQ(playlist.entries, Lines{"kept"});
    EXPECT_EQ(playlist.refused, Lines{"kept too"});
}

// What a case puts on the disk before its playlist is read.
struct Node {
    enum class Kind { File, Folder, Fifo, Link };
    // May contain slashes; makeNodes creates the folders on the way.
    std::string name; // below the case's folder
    Kind kind = Kind::File;
    std::string content; // a file's bytes, or a link's target; "@" stands for the case's folder
};

std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        // Skips what was just inserted. A folder whose own path holds an "@" would otherwise be
        // found and replaced again without end.
        at += folder.size();
    }
    return text;
}

// Builds the nodes in the order given. The ASSERT macros leave only this function, which must
// return void for them to compile; the calling test is marked as failed but goes on.
void makeNodes(const std::string& folder, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        const std::string path = folder + "/" + node.name;
        // The slash added in the line above means rfind finds one. For "sub/inner.m3u" the parent
        // is the folder's "sub"; for a plain name it is the folder itself, which mkpath accepts as
        // already there.
        const std::string parent = path.substr(0, path.rfind('/'));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(parent))) << parent;
        switch (node.kind) {
        case Node::Kind::File:
            std::ofstream(path, std::ios::binary) << withFolder(node.content, folder);
            break;
        case Node::Kind::Folder:
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path))) << path;
            break;
        case Node::Kind::Fifo:
            // Opening a FIFO for reading normally blocks until someone opens it for writing, and
            // nobody does in these cases. That is what makes it a trap for a careless reader.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
            break;
        case Node::Kind::Link:
            // The target is stored as text and need not exist. A relative one such as "outer.m3u"
            // is resolved from the folder the link is in, a "/dev/zero" is taken as it is.
            ASSERT_EQ(::symlink(withFolder(node.content, folder).c_str(), path.c_str()), 0) << path;
            break;
        }
    }
}

// Runs `step` on a thread of its own and fails the test when it has not finished after a long
// while; a reader that waits on one of `fifos` is then let go by opening it for writing.
void finishesWithoutWaiting(const std::function<void()>& step,
                            const std::vector<std::string>& fifos) {
    // launch::async forces a real thread; the default policy could put the step off until wait()
    // and run it on this one. The future's destructor waits for the thread, so a blocked step has
    // to be released before this function can return.
    std::future<void> done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
    ADD_FAILURE() << "the read waits on a special file";
    for (const std::string& fifo : fifos) {
        // With O_NONBLOCK this open succeeds only if a reader has the FIFO open, and otherwise
        // fails at once instead of blocking the test as well. Closing the descriptor again gives
        // the reader its end of file.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // The step writes to the caller's locals by reference, so it must be over before they go out
    // of scope.
    done.wait();
}

// A nested list or folder is replaced by its entries at the place where it was named, and what it
// refused is passed up too. A loop is told by the lists that are open at that moment, not by those
// seen before: naming inner.m3u twice in a row expands it twice, while outer.m3u named from inside
// two.m3u is refused. The file itself is compared and not its name, which is how alias.m3u is
// caught.
TEST(PlaylistFileCases, EachPlaylistGivesTheEntriesTheEngineWouldPlayUnderOneNumbering) {
    using K = Node::Kind;
    const struct {
        const char* what;
        std::vector<Node> nodes;
        Lines entries; // "@" stands for the case's folder
        Lines refused;
        // The playlist that is read. Cases that need a .pls name theirs at the end; the others
        // leave this default.
        std::string open = "outer.m3u";
    } cases[] = {
        {"a playlist and a folder among the entries play in place",
         {{"outer.m3u", K::File, "a.ogg\ninner.m3u\nPart C\nd.ogg\n"},
          {"inner.m3u", K::File, "b1.ogg\nb2.ogg\n"},
          {"Part C/c2.ogg", K::File, ""},
          {"Part C/c1.ogg", K::File, ""},
          {"Part C/cover.jpg", K::File, ""},
          {"Part C/list.m3u", K::File, "x.ogg\n"},
          {"Part C/Extras", K::Folder, ""}},
         {"@/a.ogg", "@/b1.ogg", "@/b2.ogg", "@/Part C/c1.ogg", "@/Part C/c2.ogg", "@/d.ogg"},
         {}},
        {"a nested playlist's lines count from its own folder",
         {{"outer.m3u", K::File, "sub/inner.m3u\n"},
          {"sub/inner.m3u", K::File, "x.ogg\n../y.ogg\n/abs/z.ogg\n"}},
         {"@/sub/x.ogg", "@/y.ogg", "/abs/z.ogg"},
         {}},
        {"a nested PLS, a playlist by file URL, a folder with a final slash",
         {{"outer.m3u", K::File, "inner.pls\nfile://@/other.m3u\nBook/\n"},
          {"inner.pls", K::File, "[playlist]\nFile1=p.ogg\n"},
          {"other.m3u", K::File, "\xEF\xBB\xBFq.ogg\n"},
          {"Book/Part 10.ogg", K::File, ""},
          {"Book/Part 9.ogg", K::File, ""}},
         {"@/p.ogg", "@/q.ogg", "@/Book/Part 9.ogg", "@/Book/Part 10.ogg"},
         {}},
        {"a playlist naming itself",
         {{"outer.m3u", K::File, "a.ogg\nouter.m3u\n./sub/../outer.m3u\nb.ogg\n"}},
         {"@/a.ogg", "@/b.ogg"},
         {"@/outer.m3u", "@/outer.m3u"}},
        {"two playlists naming each other",
         {{"outer.m3u", K::File, "a.ogg\ntwo.m3u\nc.ogg\n"},
          {"two.m3u", K::File, "b.ogg\nouter.m3u\n"}},
         {"@/a.ogg", "@/b.ogg", "@/c.ogg"},
         {"@/outer.m3u"}},
        {"a loop through another name for the same file",
         {{"outer.m3u", K::File, "a.ogg\nalias.m3u\n"}, {"alias.m3u", K::Link, "outer.m3u"}},
         {"@/a.ogg"},
         {"@/alias.m3u"}},
        {"the same playlist twice is no loop",
         {{"outer.m3u", K::File, "inner.m3u\ninner.m3u\n"}, {"inner.m3u", K::File, "x.ogg\n"}},
         {"@/x.ogg", "@/x.ogg"},
         {}},
        {"what cannot be expanded stays one entry; an empty folder gives none",
         {{"outer.m3u", K::File, "missing.m3u\nMissing Folder\nEmpty\nrefuses.m3u\nz.ogg\n"},
          {"Empty", K::Folder, ""},
          {"refuses.m3u", K::File, "av://lavfi:sine\n"}},
         {"@/missing.m3u", "@/Missing Folder", "@/z.ogg"},
         {"av://lavfi:sine"}},
        {"a nested HLS recording is one entry",
         {{"outer.m3u", K::File, "rec/index.m3u8\n"},
          {"rec/index.m3u8", K::File,
           "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nindex0.ts\n"}},
         {"@/rec/index.m3u8"},
         {}},
        {"FIFOs and a link to an endless device are refused",
         {{"outer.m3u", K::File, "a.ogg\npipe.ogg\npipe.m3u\nzero.m3u\nb.ogg\n"},
          {"pipe.ogg", K::Fifo, ""},
          {"pipe.m3u", K::Fifo, ""},
          {"zero.m3u", K::Link, "/dev/zero"}},
         {"@/a.ogg", "@/b.ogg"},
         {"@/pipe.ogg", "@/pipe.m3u", "@/zero.m3u"}},
        {"UTF-16 little endian with nested lists",
         {{"outer.m3u", K::File, utf16Le(u"#EXTM3U\r\nM\u00fcller.ogg\r\ninner.m3u\r\n")},
          {"inner.m3u", K::File, utf16Be(u"\u65e5\u672c.ogg\n")}},
         {"@/M\xC3\xBCller.ogg", "@/\xE6\x97\xA5\xE6\x9C\xAC.ogg"},
         {}},
        {"an 8-bit line names the bytes on disk",
         {{"outer.m3u", K::File, "Caf\xE9.ogg\nM\xC3\xBCller.ogg\n"}},
         {"@/Caf\xE9.ogg", "@/M\xC3\xBCller.ogg"},
         {}},
        {"PLS text in an .m3u",
         {{"outer.m3u", K::File, "[playlist]\nFile2=b.ogg\nFile1=\"a.ogg\"\n"}},
         {"@/a.ogg", "@/b.ogg"},
         {}},
        {"M3U text in a .pls",
         {{"list.pls", K::File, "#EXTM3U\na.ogg\nb.ogg\n"}},
         {"@/a.ogg", "@/b.ogg"},
         {},
         "list.pls"},
        {"a MIME line before the header",
         {{"list.pls", K::File, "audio/x-scpls\r\n[Playlist]\r\nfile1=a.ogg\r\n"}},
         {"@/a.ogg"},
         {},
         "list.pls"},
    };
    PosixFiles files;
    FilePlaylistReader reader(files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, since most cases use the same file names and leftovers would
        // turn a missing file into a present one.
        TempFolder folder;
        makeNodes(folder.path(), c.nodes);
        // Needed only if the read blocks: these are the pipes the helper opens to let it go.
        std::vector<std::string> fifos;
        for (const Node& node : c.nodes)
            if (node.kind == Node::Kind::Fifo) fifos.push_back(folder.file(node.name));
        const std::string path = folder.file(c.open);
        bool playlist = false, read = false;
        PlaylistEntries got;
        // Both calls go into the step, because isPlaylist could block on a special file just as
        // read could.
        finishesWithoutWaiting(
            [&] {
                playlist = reader.isPlaylist(path);
                read = reader.read(path, got);
            },
            fifos);
        EXPECT_TRUE(playlist);
        // Without a successful read the comparisons below would only look at an empty result.
        ASSERT_TRUE(read);
        Lines entries, refused;
        // The temporary folder's path is known only at run time, so the expected lists are
        // completed here with the same function that filled in the files.
        for (const std::string& e : c.entries)
            entries.push_back(withFolder(e, folder.path()));
        for (const std::string& e : c.refused)
            refused.push_back(withFolder(e, folder.path()));
        EXPECT_EQ(got.entries, entries);
        EXPECT_EQ(got.refused, refused);
    }
}

// Level i names x<i>.ogg and then level i+1. With a limit of N, the lists 0 to N-1 are expanded,
// the outermost being the first of them, and the line naming level N is refused. Everything found
// up to that point is kept and the read as a whole succeeds.
TEST_F(PlaylistFiles, NestingDeeperThanTheLimitIsRefused) {
    // The extra levels make sure the refused list really exists. A missing one would stay in the
    // entries as a name that cannot be expanded, and the depth would not be tested.
    const int levels = FilePlaylistReader::kMaxPlaylistNesting + 4;
    for (int i = 0; i < levels; ++i)
        write("level" + std::to_string(i) + ".m3u",
              "x" + std::to_string(i) + ".ogg\nlevel" + std::to_string(i + 1) + ".m3u\n");
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(folder.file("level0.m3u"), playlist));
    Lines entries;
    for (int i = 0; i < FilePlaylistReader::kMaxPlaylistNesting; ++i)
        entries.push_back(folder.file("x" + std::to_string(i) + ".ogg"));
    EXPECT_EQ(playlist.entries, entries);
    EXPECT_EQ(playlist.refused,
              Lines{folder.file("level" + std::to_string(FilePlaylistReader::kMaxPlaylistNesting) +
                                ".m3u")});
}

// A hundred lines naming a list of a thousand ask for 100000 entries. Each file is small by
// itself, so only a count kept across all nested lists can stop the growth.
TEST_F(PlaylistFiles, NestedListsStopGrowingAtTheEntryLimit) {
    std::string thousand, hundred;
    for (int i = 0; i < 1000; ++i)
        thousand += "e" + std::to_string(i) + ".ogg\n";
    for (int i = 0; i < 100; ++i)
        hundred += "thousand.m3u\n";
    write("thousand.m3u", thousand);
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(write("hundred.m3u", hundred), playlist));
    EXPECT_EQ(playlist.entries.size(), FilePlaylistReader::kMaxEntries);
    // The limit falls inside one of the repeated lists, which is cut after its 536th line, e0 to
    // e535, and not left out whole.
    EXPECT_EQ(playlist.entries.back(), folder.file("e535.ogg"));
    // What no longer fits is reported as refused, so the caller can tell that the list was cut.
    EXPECT_FALSE(playlist.refused.empty());
}

// The .m3u8 extension alone would make this a playlist, so the reader has to look at the content
// to say no. Reading it all the same succeeds and gives the file itself as the single entry; its
// segments index0.ts and index1.ts must not show up as clips.
TEST_F(PlaylistFiles, AnHlsRecordingIsOneMediaClipNoPlaylist) {
    const std::string path =
        write("index.m3u8",
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXTINF:4.8,\nindex0.ts\n#EXTINF:4.8,\nindex1.ts\n#EXT-X-ENDLIST\n");
    EXPECT_FALSE(reader.isPlaylist(path));
    PlaylistEntries playlist;
    ASSERT_TRUE(reader.read(path, playlist));
    EXPECT_EQ(playlist.entries, Lines{path});
}

// A file that is refused here still counts as a playlist by its name, but reading it fails and
// leaves the caller's list alone.
TEST_F(PlaylistFiles, OnlyRegularFilesUpToTheCapAreRead) {
    const std::string fifo = folder.file("pipe.m3u");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.m3u");
    // The link has a playlist's name but leads to a device that delivers bytes without end, so
    // neither the name nor waiting for the end of the file is of any use.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    // Fills one long comment line, so the size changes while a.ogg stays the only entry. With the
    // "#" and the 7 bytes of "\na.ogg\n", under.m3u is 92 bytes below the cap; the 200 bytes added
    // for over.m3u put it 108 above.
    const std::string cap(FilePlaylistReader::kMaxPlaylistBytes - 100, 'x');
    const std::string underCap = write("under.m3u", "#" + cap + "\na.ogg\n");
    const std::string overCap = write("over.m3u", "#" + cap + std::string(200, 'x') + "\na.ogg\n");
    const struct {
        std::string path;
        bool read;
    } cases[] = {{fifo, false}, {zero, false}, {overCap, false}, {underCap, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PlaylistEntries playlist{{"kept"}, {}, {}};
        // Both start out as the opposite of what the refused cases expect, so a step that did not
        // run cannot pass for one that did.
        bool read = true, isPlaylist = false;
        finishesWithoutWaiting(
            [&] {
                isPlaylist = reader.isPlaylist(c.path);
                read = reader.read(c.path, playlist);
            },
            {fifo});
        EXPECT_TRUE(isPlaylist) << "a playlist by its name, which the engine is given as it is";
        EXPECT_EQ(read, c.read);
        // On failure the entry put in beforehand must still be there; on success it must be gone.
        EXPECT_EQ(playlist.entries, c.read ? Lines{folder.file("a.ogg")} : Lines{"kept"});
    }
}

} // namespace
} // namespace tundrex::testing
