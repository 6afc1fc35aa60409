/*
 * Checks how playlist files become lists of things to play: which lines count, how relative names
 * turn into full paths, and what is refused. The fixture writes real files into a temporary
 * folder, the static parser reads them, and the results are compared as lists of text. The last
 * test makes no files and looks at path names alone.
 */
#include "platform/MpvPlayer.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& s : list)
        result.push_back(s.toStdString());
    return result;
}

class PlaylistParsing : public ::testing::Test {
protected:
    QString write(const std::string& name, const QByteArray& content) {
        const QString path = QString::fromStdString(folder.file(name));
        QFile file(path);
        // EXPECT, since ASSERT_TRUE needs a function that returns void. QFile does not create
        // missing folders, so the parent must exist already.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Leaving the scope closes the file, so its content is flushed before the parser opens it.
        return path;
    }
    QString at(const std::string& name) const { return QString::fromStdString(folder.file(name)); }

    TempFolder folder;
};

TEST_F(PlaylistParsing, LinesBecomeEntriesResolvedAgainstThePlaylistsFolder) {
    const struct {
        const char* what;
        // The byte order mark is a literal of its own: joined to a.ogg, the hex escape \xBF would
        // swallow the letter a.
        QByteArray content;
        QStringList entries; // "@" stands for the playlist's folder
        QStringList refused;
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
        {"dot segments", "./x/../a.ogg\n../up.ogg\n", {"@/a.ogg", "@UP/up.ogg"}, {}},
        {"absolute paths", "/music/a.ogg\n//music//b.ogg\n", {"/music/a.ogg", "/music/b.ogg"}, {}},
        {"file URLs",
         "file:///music/a%20b.ogg\nfile://localhost/music/c.ogg\n",
         {"/music/a b.ogg", "/music/c.ogg"},
         {}},
        {"a file URL of another host",
         "file://server/music/a.ogg\n",
         {},
         {"file://server/music/a.ogg"}},
        {"network URLs kept",
         "http://example.org/a.ogg\nhttps://example.org/b\n",
         {"http://example.org/a.ogg", "https://example.org/b"},
         {}},
        {"engine-internal protocols refused",
         "av://lavfi:sine\nlavfi://x\nedl://a;b\nok.ogg\n",
         {"@/ok.ogg"},
         {"av://lavfi:sine", "lavfi://x", "edl://a;b"}},
        {"a name with a colon is a file", "track:1.ogg\n", {"@/track:1.ogg"}, {}},
        {"UTF-8 names",
         "M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC.ogg\n",
         {QString::fromUtf8("@/M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC.ogg")},
         {}},
        {"only comments", "#EXTM3U\n# nothing\n", {}, {}},
    };
    ASSERT_TRUE(QDir().mkpath(at("lists")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write("lists/list.m3u", c.content);
        // A successful parse must replace what the list held, whereas a failed one leaves it
        // alone.
        QStringList entries{"stale"};
        QStringList refused;
        ASSERT_TRUE(MpvPlayer::ParsePlaylist(path, entries, &refused));
        QStringList expected;
        // A copy, as replace() edits in place. "@UP" goes first, or "@UP/up.ogg" would become
        // ".../listsUP/up.ogg"; cleanPath then removes doubled slashes.
        for (QString e : c.entries)
            expected << (e.startsWith('@')
                             ? QDir::cleanPath(e.replace("@UP", at("")).replace("@", at("lists")))
                             : e);
        EXPECT_EQ(texts(entries), texts(expected));
        EXPECT_EQ(texts(refused), texts(c.refused));
    }
}

// Numbers 1, 2 and 10 are sorted as numbers; as text, File10 would come before File2. The
// lower-case "file1" key counts too, and the title and version lines add no entries.
TEST_F(PlaylistParsing, PlsEntriesComeInTheOrderOfTheirNumbers) {
    const QString path = write("list.pls", "[playlist]\r\nNumberOfEntries=3\r\nFile2=b.ogg\r\n"
                                           "Title2=Bee\r\nFile10=c.ogg\r\nfile1=/abs/a.ogg\r\n"
                                           "Version=2\r\n");
    QStringList entries;
    ASSERT_TRUE(MpvPlayer::ParsePlaylist(path, entries));
    EXPECT_EQ(texts(entries), texts({"/abs/a.ogg", at("b.ogg"), at("c.ogg")}));
}

TEST_F(PlaylistParsing, AnUnreadablePlaylistFailsAndKeepsTheCallersList) {
    QStringList entries{"kept"};
    EXPECT_FALSE(MpvPlayer::ParsePlaylist(at("missing.m3u"), entries));
    EXPECT_EQ(texts(entries), texts({"kept"}));
}

// The last suffix decides, in either case: "b.m3u.ogg" is no playlist, nor is a file named "m3u"
// without a dot.
TEST(PlaylistNames, PlaylistsAreKnownByTheirExtension) {
    const struct {
        const char* path;
        bool playlist;
    } cases[] = {{"/a/b.m3u", true},  {"/a/b.M3U8", true}, {"b.pls", true},
                 {"/a/b.ogg", false}, {"/a/m3u", false},   {"/a/b.m3u.ogg", false}};
    for (const auto& c : cases)
        EXPECT_EQ(MpvPlayer::IsPlaylistPath(c.path), c.playlist) << c.path;
}

} // namespace
} // namespace tundrex::testing
