// Which picture is a media file's cover, where it is written and when: with the pictures given
// at the reader's seam, on the real disk (and the file seam made to fail).
#include "platform/PosixFiles.h"
#include "playback/ClipFingerprint.h"
#include "playback/CoverArt.h"
#include "playback/Playlist.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

// The pictures a test gives each media file, and how often they were asked for.
class GivenPictures final : public PictureReader {
public:
    // The map's operator[] adds an empty list for a path it does not hold, so a file a test gave
    // nothing reads as one with no pictures. The count goes up either way, before the lookup.
    std::vector<EmbeddedPicture> picturesOf(const std::string& path) override {
        ++reads;
        return pictures[path];
    }
    std::map<std::string, std::vector<EmbeddedPicture>> pictures;
    int reads = 0;
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CoverArt : public ::testing::Test {
protected:
    // Writing to a name that is there already replaces its content, which one test uses to mark a
    // cached cover. The stream is a temporary that closes at the end of its statement, so the
    // bytes are written out before the path is returned.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The files the cache folder holds.
    std::vector<std::string> cached() const {
        std::vector<std::string> names;
        // Hidden names are listed as well, so a temporary file whose name starts with a dot would
        // show up. A folder that does not exist lists as empty.
        for (const QString& name :
             QDir(QString::fromStdString(cache)).entryList(QDir::Files | QDir::Hidden))
            names.push_back(name.toStdString());
        return names;
    }
    CoverFinder finder(Files& using_) { return CoverFinder(using_, fingerprints, pictures, cache); }

    // The members are built in the order they are declared, and the later ones lean on the
    // earlier: playlists is given files, fingerprints is given both, and the cache path is made
    // from folder. Moving one above what it uses would hand it an object not built yet.
    TempFolder folder;
    PosixFiles files;
    FilePlaylistReader playlists{files};
    FileFingerprinter fingerprints{files, playlists};
    GivenPictures pictures;
    // Two levels that do not exist yet.
    const std::string cache = folder.file("cache/Mirabont/Tundrex/covers");
};

TEST(CoverChoice, TheFrontCoverElseTheFirstPictureThatCanBeShown) {
    const EmbeddedPicture back{false, "png", "back"};
    const EmbeddedPicture front{true, "jpg", "front"};
    const EmbeddedPicture other{false, "jpg", "other"};
    const EmbeddedPicture unknownFront{true, "", "tiff?"};
    const EmbeddedPicture emptyFront{true, "jpg", ""};
    const EmbeddedPicture hugeFront{true, "jpg",
                                    std::string(CoverFinder::kMaxPictureBytes + 1, 'x')};
    // The third case puts three refused front covers ahead of a plain picture: each must be passed
    // over, not end the search, and the plain one wins although it is no front cover.
    const struct {
        const char* what;
        std::vector<EmbeddedPicture> pictures;
        const char* chosen; // its bytes; nullptr for none
    } cases[] = {
        {"the front cover wherever it comes", {back, other, front}, "front"},
        {"without one, the first", {back, other}, "back"},
        {"a front cover in a format not known, empty or too large does not count",
         {unknownFront, emptyFront, hugeFront, other},
         "other"},
        {"nothing that can be shown", {unknownFront, emptyFront}, nullptr},
        {"no pictures", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EmbeddedPicture* chosen = CoverFinder::coverAmong(c.pictures);
        if (!c.chosen) {
            EXPECT_EQ(chosen, nullptr);
            continue;
        }
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->bytes, c.chosen);
    }
}

TEST(CoverChoice, TheCacheNameIsTheFingerprintsWithTheFormatsExtension) {
    // Both halves are written as 16 lower-case hex digits padded with zeros: 5000 is 1388 in hex,
    // and 0xABCDEF fills the last six digits of the second half.
    EXPECT_EQ(CoverFinder::cacheName({5000, 0xABCDEFull}, "jpg"),
              "0000000000001388-0000000000abcdef.jpg");
    // Each half alone must change the name, or two different media would share one cover file:
    // first only the second number differs, then only the first.
    EXPECT_NE(CoverFinder::cacheName({5000, 1}, "jpg"), CoverFinder::cacheName({5000, 2}, "jpg"));
    EXPECT_NE(CoverFinder::cacheName({5000, 1}, "jpg"), CoverFinder::cacheName({5001, 1}, "jpg"));
}

TEST_F(CoverArt, AnEmbeddedCoverIsWrittenOncePrivatelyUnderTheMediasFingerprint) {
    const std::string media = write("Book/01.mp3", "media bytes");
    pictures.pictures[media] = {{false, "png", "back"}, {true, "jpg", "front picture"}};
    CoverFinder covers = finder(files);

    const std::optional<std::string> cover = covers.coverOf(media);
    const std::optional<Fingerprint> fingerprint = fingerprints.fingerprintOf(media);
    ASSERT_TRUE(cover && fingerprint);
    EXPECT_EQ(*cover, cache + "/" + CoverFinder::cacheName(*fingerprint, "jpg"));
    EXPECT_EQ(contents(*cover), "front picture");
    struct stat st {};
    ASSERT_EQ(::stat(cover->c_str(), &st), 0);
    // The mask keeps the permission bits alone, as st_mode also holds the kind of file. A folder
    // needs the execute bit to be entered, hence 0700 below where the file has 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(cached(), std::vector<std::string>{CoverFinder::cacheName(*fingerprint, "jpg")})
        << "no temporary file is left";

    // Found again without reading the media, and never written over.
    write(cover->substr(folder.path().size() + 1), "kept");
    // The cached file now holds other bytes than the embedded picture, so a second write would
    // show as "front picture" here, and a second look at the media as a count of 2.
    EXPECT_EQ(covers.coverOf(media), cover);
    EXPECT_EQ(pictures.reads, 1);
    EXPECT_EQ(contents(*cover), "kept");

    // A copy of the media elsewhere is the same media: the same cover, not read again.
    const std::string copy = write("Elsewhere/copy.mp3", "media bytes");
    // A new finder remembers nothing from the first, so the cover must be found on the disk by the
    // fingerprint's name. The copy was given no pictures: reading it would find none.
    EXPECT_EQ(CoverFinder(files, fingerprints, pictures, cache).coverOf(copy), cover);
    EXPECT_EQ(pictures.reads, 1);
    // Other media gets a cover of its own.
    const std::string other = write("Book/02.mp3", "other media");
    pictures.pictures[other] = {{true, "png", "second"}};
    const std::optional<std::string> second = covers.coverOf(other);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *cover);
    EXPECT_EQ(contents(*second), "second");
}

TEST_F(CoverArt, WithoutAnEmbeddedCoverThePictureBesideTheFileIsTheCover) {
    const struct {
        const char* what;
        std::vector<std::string> beside;
        std::vector<EmbeddedPicture> embedded;
        const char* cover; // the name beside it, "(cache)" for the written one, "" for none
    } cases[] = {
        {"cover.jpg", {"cover.jpg", "notes.txt"}, {}, "cover.jpg"},
        {"folder.jpg in any case", {"Folder.JPG"}, {}, "Folder.JPG"},
        {"cover before folder", {"folder.jpg", "cover.png"}, {}, "cover.png"},
        {"another picture is no cover", {"back.jpg", "scan.png"}, {}, ""},
        {"nothing at all", {}, {}, ""},
        {"the embedded one first", {"cover.jpg"}, {{true, "jpg", "embedded"}}, "(cache)"},
        {"a picture that cannot be shown leaves the one beside",
         {"cover.jpg"},
         {{true, "", "odd"}},
         "cover.jpg"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one cache folder, and media with equal bytes share a cover. The album's
        // number goes into the media's content so that each case has its own fingerprint and no
        // case finds another's cover.
        const std::string album = "Album " + std::to_string(++n);
        const std::string media = write(album + "/track.mp3", "media of " + album);
        for (const std::string& name : c.beside)
            write(album + "/" + name, "picture");
        pictures.pictures[media] = c.embedded;
        const std::optional<std::string> cover = finder(files).coverOf(media);
        if (std::string(c.cover).empty()) {
            EXPECT_FALSE(cover) << *cover;
        } else if (std::string(c.cover) == "(cache)") {
            ASSERT_TRUE(cover);
            EXPECT_EQ(cover->substr(0, cache.size()), cache);
        } else {
            EXPECT_EQ(cover, folder.file(album + "/" + c.cover));
        }
    }
}

TEST_F(CoverArt, NoCacheFolderOrAFailedWriteLeavesThePictureBesideAndNoFile) {
    const std::string media = write("Album/track.mp3", "media bytes");
    const std::string beside = write("Album/cover.jpg", "picture");
    pictures.pictures[media] = {{true, "jpg", "embedded"}};

    EXPECT_EQ(CoverFinder(files, fingerprints, pictures, "").coverOf(media), beside);
    EXPECT_EQ(pictures.reads, 0) << "no cache folder: the media is not read for pictures";

    for (const FaultyFiles::Op op :
         {FaultyFiles::Op::MakeDirectory, FaultyFiles::Op::Write, FaultyFiles::Op::Rename}) {
        // A new seam for each round, so that one kind of operation fails at a time; the
        // fingerprinter is built over the same seam. The cache folder may still be absent when its
        // files are listed, which counts as empty.
        FaultyFiles faulty;
        faulty.failOnEvery(op);
        FileFingerprinter faultyPrints(faulty, playlists);
        EXPECT_EQ(CoverFinder(faulty, faultyPrints, pictures, cache).coverOf(media), beside)
            << static_cast<int>(op);
        EXPECT_TRUE(cached().empty()) << "a failed write leaves nothing behind";
    }
    // It is written once the disk lets it.
    const std::optional<std::string> cover = finder(files).coverOf(media);
    ASSERT_TRUE(cover);
    EXPECT_EQ(contents(*cover), "embedded");
}

TEST_F(CoverArt, OnlyALocalFileThatCanBeReadHasACover) {
    CoverFinder covers = finder(files);
    for (const std::string& source :
         {std::string("http://radio.example/live.mp3"), std::string("relative/track.mp3"),
          std::string(), folder.file("missing.mp3")})
        EXPECT_FALSE(covers.coverOf(source)) << source;
    // All four sources are turned down before the pictures are asked for: a stream, a path that is
    // not absolute, an empty one and a file that is not there.
    EXPECT_EQ(pictures.reads, 0);
}

} // namespace
} // namespace tundrex::testing
