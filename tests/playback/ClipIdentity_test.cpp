// A clip's identity, made once at its open: the source as the program keeps it, the local file
// or folder, and the key, over real files in a temporary folder.
#include "platform/PosixFiles.h"
#include "playback/ClipIdentity.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

// Checks how a string given to the program becomes a clip's identity, and the text helpers that go
// with it. Relative paths are joined to a working folder and cleaned, while URLs keep their text
// as the source. A file URL of this machine also yields a local path, decoded and cleaned. The key
// comes from that local path: a file loses its last extension and a folder keeps its whole name.
// With no local path the key is empty.
TEST(ClipIdentity, EachSourceIsKnownByOneSourceOnePathAndOneKey) {
    TempFolder home;
    const std::string w = home.path(); // the working folder
    // The folder names end in ".1", which would be cut off as an extension if a folder were taken
    // for a file.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(w + "/Book Vol.1")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(w + "/Season.1")));
    WriteWholeFile(w + "/Talk.ogg", "media");
    WriteWholeFile(w + "/Talk.v2.ogg", "media");
    // The link's own name must stay in the path and key: resolving it would give the clip the name
    // of its target.
    ASSERT_EQ(::symlink((w + "/Book Vol.1").c_str(), (w + "/Linked").c_str()), 0);
    PosixFiles files;

    // For files the key drops one extension, so "Talk.v2.ogg" gives "Talk.v2". Where a file URL
    // names another host or has a broken escape, the source is still kept as given, but the path
    // and key are empty and it is no folder.
    const struct Case {
        const char* what;
        std::string given;
        std::string source;
        std::string localPath;
        bool isFolder;
        std::string key;
    } cases[] = {
        {"a relative path counts from the working folder", "Talk.ogg", w + "/Talk.ogg",
         w + "/Talk.ogg", false, w + "/Talk"},
        {"a relative path is cleaned", "./x/../Talk.ogg", w + "/Talk.ogg", w + "/Talk.ogg", false,
         w + "/Talk"},
        {"an absolute path is cleaned", "/" + w + "//./Talk.ogg", w + "/Talk.ogg", w + "/Talk.ogg",
         false, w + "/Talk"},
        {"only the last extension goes", w + "/Talk.v2.ogg", w + "/Talk.v2.ogg", w + "/Talk.v2.ogg",
         false, w + "/Talk.v2"},
        {"a missing file is a file", "Gone.ogg", w + "/Gone.ogg", w + "/Gone.ogg", false,
         w + "/Gone"},
        {"a folder whose name holds a dot keeps it", "Book Vol.1", w + "/Book Vol.1",
         w + "/Book Vol.1", true, w + "/Book Vol.1"},
        {"a folder given with a final slash loses it", w + "/Season.1/", w + "/Season.1",
         w + "/Season.1", true, w + "/Season.1"},
        {"a link to a folder is a folder under its own name", "Linked", w + "/Linked",
         w + "/Linked", true, w + "/Linked"},
        {"the root folder", "/", "/", "/", true, "/"},
        {"a file URL stays a URL and names its file", "file://" + w + "/Talk.ogg",
         "file://" + w + "/Talk.ogg", w + "/Talk.ogg", false, w + "/Talk"},
        {"a folder's file URL, escaped", "file://" + w + "/Book%20Vol.1",
         "file://" + w + "/Book%20Vol.1", w + "/Book Vol.1", true, w + "/Book Vol.1"},
        {"a file URL of localhost", "file://localhost" + w + "/Season.1",
         "file://localhost" + w + "/Season.1", w + "/Season.1", true, w + "/Season.1"},
        {"a file URL of another host is no local clip", "file://elsewhere" + w + "/Talk.ogg",
         "file://elsewhere" + w + "/Talk.ogg", "", false, ""},
        {"a file URL with a broken escape has no key", "file://" + w + "/Talk%G0.ogg",
         "file://" + w + "/Talk%G0.ogg", "", false, ""},
        {"an upper-case file scheme has no key, as before", "FILE://" + w + "/Talk.ogg",
         "FILE://" + w + "/Talk.ogg", "", false, ""},
        {"a stream", "http://127.0.0.1:9/live.ogg", "http://127.0.0.1:9/live.ogg", "", false, ""},
        {"nothing", "", "", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file layer is passed so that the disk can tell a folder from a file; a name that
        // does not exist counts as a file.
        const ClipIdentity clip = identifyClip(c.given, w, &files);
        EXPECT_EQ(clip.source, c.source);
        EXPECT_EQ(clip.localPath, c.localPath);
        EXPECT_EQ(clip.isFolder, c.isFolder);
        EXPECT_EQ(clip.key, c.key);
        EXPECT_FALSE(clip.fingerprint) << "fingerprinted only by the open that stores a place";
    }
}

TEST(ClipIdentity, WithoutFilesAPathIsAFileAndARelativeOneStaysRelative) {
    // With nothing to ask, even a final slash does not make a folder: the slash is cleaned away
    // and ".1" goes as an extension.
    EXPECT_EQ(identifyClip("/m/Season.1/", "/w", nullptr).key, "/m/Season");
    // An empty working folder leaves nothing to join, so the path is cleaned and stays relative.
    const ClipIdentity relative = identifyClip("a/../Talk.ogg", "", nullptr);
    EXPECT_EQ(relative.source, "Talk.ogg");
    EXPECT_EQ(relative.key, "Talk");
}

TEST(ClipIdentity, AbsoluteSourcesAreMadeAsTheDiskIsNeverAsked) {
    // The folders named here need not exist, because ".." is resolved in the text: "../Talk.ogg"
    // from "/home/u" gives "/home/Talk.ogg". In a URL ".." is left alone, and an empty source
    // stays empty instead of becoming the working folder.
    const struct {
        std::string given, folder, absolute;
    } cases[] = {
        {"Talk.ogg", "/home/u", "/home/u/Talk.ogg"},
        {"../Talk.ogg", "/home/u", "/home/Talk.ogg"},
        {"a//b/./", "/", "/a/b"},
        {"/x/../y", "/home/u", "/y"},
        {"http://h/a/../b", "/home/u", "http://h/a/../b"},
        {"file:///x/../y", "/home/u", "file:///x/../y"},
        {"", "/home/u", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(absoluteSource(c.given, c.folder), c.absolute) << c.given;
}

TEST(ClipIdentity, CleaningIsLexicalAsQtDoesIt) {
    // Chosen for repeated and final slashes, "." and ".." at either end, names that merely begin
    // or end with dots, and paths that climb above their start.
    const char* const paths[] = {
        "/",   "/a/b/c",     "/a//b/",      "/a/./b/.", "/a/../b", "/a/b/../../..",
        "/..", "//music//b", "/a/b/..",     "/a/.b",    "/a/..b",  "/a/b./",
        "/./", "a/b",        "a/../../b",   "./a",      "../a",    "a/..",
        ".",   "/../a",      "/../../a/..", "../..",
    };
    // The expected text is asked of Qt as the test runs, not written out, so the two must agree
    // for the Qt in use.
    for (const char* path : paths)
        EXPECT_EQ(cleanPath(path), QDir::cleanPath(path).toStdString()) << path;
    EXPECT_EQ(cleanPath(""), "");
}

TEST(ClipIdentity, AFileUrlsPathIsDecodedAndCleaned) {
    // The query and fragment are cut off before cleaning: "/m//x/../a.ogg?x#y" becomes "/m/a.ogg".
    // The host may be empty or localhost in either case, even with a port; another host gives an
    // empty path.
    const struct {
        std::string url, path;
    } cases[] = {
        {"file:///m/My%20Talk.ogg", "/m/My Talk.ogg"},
        {"file://localhost/m/a.ogg", "/m/a.ogg"},
        {"file://LOCALHOST:80/m/a.ogg", "/m/a.ogg"},
        {"file:///m//x/../a.ogg?x#y", "/m/a.ogg"},
        {"file://host/m/a.ogg", ""},
        {"file://", ""},
        {"http://localhost/m/a.ogg", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localPathOfFileUrl(c.url), c.path) << c.url;
}

// Where a source must be one line of UTF-8 text, a path that is not goes as its file URL, which
// names the same clip: the same local path and the same key.
TEST(ClipIdentity, ASourceAsTextNamesTheSameClip) {
    // A path that is valid text stays as it is, even with "%41" in it, since a path is not
    // decoded. Once a path must become a URL, its own percent sign has to be escaped too: "100%"
    // turns into "100%25", or decoding would read it as the start of an escape.
    const struct {
        std::string source, text;
    } cases[] = {
        {"/m/Talk.ogg", "/m/Talk.ogg"},
        {"/m/\xc3\x89t\xc3\xa9 %41.ogg", "/m/\xc3\x89t\xc3\xa9 %41.ogg"}, // UTF-8 stays as it is
        {"/m/Caf\xe9 1.ogg", "file:///m/Caf%E9%201.ogg"},
        {"/m/Line\nbreak.ogg", "file:///m/Line%0Abreak.ogg"},
        {"/m/100%\xff/a_b~c-d.ogg", "file:///m/100%25%FF/a_b~c-d.ogg"},
        {"https://h/\xe9", "https://h/\xe9"}, // no path: left to the URL's own rules
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string text = sourceAsText(c.source);
        EXPECT_EQ(text, c.text);
        // Only paths are ever rewritten, so only they need the check that both forms name one
        // clip. Without a file layer both forms are taken as files, and the check rests on the
        // text alone.
        if (c.source.starts_with('/')) {
            const ClipIdentity asPath = identifyClip(c.source, "/", nullptr);
            const ClipIdentity asText = identifyClip(text, "/", nullptr);
            EXPECT_EQ(asText.localPath, asPath.localPath);
            EXPECT_EQ(asText.key, asPath.key);
        }
    }
}

} // namespace
} // namespace tundrex::testing
