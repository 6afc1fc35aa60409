// The pictures embedded in real media files that ffmpeg makes, read with libavformat.
#include "platform/AvPictureReader.h"
#include "tests/support/ClipMaker.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

// A file that cannot be opened gives the same empty string as an empty file, so a wrong cover path
// shows up below as a mismatch in the bytes. The conversion goes by length, so zero bytes inside
// an image are kept.
std::string contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(EmbeddedPictures, EachContainersPicturesAreReadWithTheirKindAndFormat) {
    const TaggedClip& tagged = ClipMaker::taggedClip();
    ASSERT_TRUE(tagged.ok) << tagged.error;
    ASSERT_TRUE(AvPictureReader::available());
    const QString front = QString::fromStdString(tagged.frontCover);
    const QString back = QString::fromStdString(tagged.backCover);
    const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=400:duration=2"};
    std::string error;
    // The image stream is copied, not encoded again, so the bytes read back can be compared with
    // the cover file itself. The comment "Cover (front)" is what gives the picture its kind: the
    // MP3 made below from the same image has no such comment, and its picture is expected not to
    // be a front cover.
    const std::string flac = ClipMaker::makeWithFfmpeg(
        "pictures/with cover.flac",
        tone + QStringList{"-i", front, "-map", "0:a", "-map", "1", "-c:a", "flac", "-c:v", "copy",
                           "-metadata:s:v", "comment=Cover (front)", "-disposition:v",
                           "attached_pic"},
        error);
    ASSERT_FALSE(flac.empty()) << error;
    const std::string m4a = ClipMaker::makeWithFfmpeg(
        "pictures/with cover.m4a",
        tone + QStringList{"-i", back, "-map", "0:a", "-map", "1", "-c:a", "aac", "-c:v", "copy",
                           "-disposition:v", "attached_pic"},
        error);
    ASSERT_FALSE(m4a.empty()) << error;
    // A name with a colon is a file, not a protocol's address.
    const std::string colon = ClipMaker::makeWithFfmpeg(
        "pictures/http:odd name.mp3",
        tone + QStringList{"-i", front, "-map", "0:a", "-map", "1", "-c:a", "libmp3lame", "-c:v",
                           "copy", "-disposition:v", "attached_pic"},
        error);
    ASSERT_FALSE(colon.empty()) << error;
    // The name ends in .mp3 but the content is plain text, so only a look at the content can tell
    // that there is no media in it.
    const std::string text = ClipMaker::writeFile("pictures/notes.mp3", "no media at all\n");

    const struct Picture {
        bool front;
        const char* format;
        std::string bytes;
    } frontJpg{true, "jpg", contents(tagged.frontCover)},
        backPng{false, "png", contents(tagged.backCover)},
        plainJpg{false, "jpg", contents(tagged.frontCover)};
    // A file that is missing, is not media or is not local has the same expected result as one
    // without pictures: an empty list.
    const struct {
        const char* what;
        std::string path;
        std::vector<Picture> pictures;
    } cases[] = {
        {"ID3: a back and a front cover, in the file's order", tagged.path, {backPng, frontJpg}},
        {"FLAC", flac, {frontJpg}},
        {"an MP4 cover, of no kind", m4a, {{false, "png", contents(tagged.backCover)}}},
        {"a colon in the name", colon, {plainJpg}},
        {"no pictures", tagged.untagged, {}},
        {"not media", text, {}},
        {"missing", tagged.path + ".missing", {}},
        {"not a local path", "http://127.0.0.1:9/a.mp3", {}},
    };
    // One reader serves all the rows, so each read must also be free of pictures left from the
    // file before.
    AvPictureReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<EmbeddedPicture> read = reader.picturesOf(c.path);
        // This stops the test on a wrong count, because the loop uses the positions of the read
        // list to index the expected one.
        ASSERT_EQ(read.size(), c.pictures.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].frontCover, c.pictures[i].front) << i;
            EXPECT_EQ(read[i].format, c.pictures[i].format) << i;
            EXPECT_EQ(read[i].bytes, c.pictures[i].bytes) << i;
        }
    }
}

} // namespace
} // namespace tundrex::testing
