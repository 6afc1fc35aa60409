// A playlist file of any bytes, read as the program reads it, in a folder where it can name
// itself, a second list that names it back, and a folder: the read ends, and every entry is an
// absolute path or a network URL on one line, never the playlist itself; a title, one line, is
// never given to more entries than there are.
#include "platform/PosixFiles.h"
#include "playback/Playlist.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringDecoder>
#include <cctype>
#include <string>
#include <sys/stat.h>

namespace {

struct Folder {
    Folder() : root(tundrex::fuzzing::ScratchFolder() + "/lists") {
        ::mkdir(root.c_str(), 0700);
        ::mkdir((root + "/Book").c_str(), 0700);
        tundrex::fuzzing::WriteWholeFile(root + "/Book/Part 1.ogg", std::string());
        tundrex::fuzzing::WriteWholeFile(root + "/other.m3u", "list.m3u\nPart 9.ogg\n");
    }
    std::string root;
};

bool isUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

// As the reader sees the lines: without their CRs, wherever they are ("%\r0A" is an escape).
bool hasEscapedLineBreak(const std::string& bytes) {
    std::string lower;
    for (const char c : bytes)
        if (c != '\r') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("%0a") != std::string::npos || lower.find("%0d") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    const std::string list = folder.root + "/list.m3u";
    tundrex::fuzzing::WriteWholeFile(list, data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // UTF-16 always comes out as UTF-8.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        FUZZ_CHECK(isUtf8(tundrex::playlistText(bytes)));

    tundrex::PosixFiles files;
    tundrex::FilePlaylistReader reader(files);
    tundrex::PlaylistEntries playlist;
    if (!reader.read(list, playlist)) return 0;
    FUZZ_CHECK(playlist.entries.size() <= tundrex::FilePlaylistReader::kMaxEntries);
    FUZZ_CHECK(playlist.titles.size() <= playlist.entries.size());
    for (const std::string& title : playlist.titles)
        FUZZ_CHECK(title.find_first_of("\r\n") == std::string::npos);
    const bool hls = tundrex::isHlsIndex(tundrex::playlistText(bytes));
    for (const std::string& entry : playlist.entries) {
        FUZZ_CHECK(!entry.empty());
        FUZZ_CHECK(entry.find('\0') == std::string::npos);
        // A line break only where a file URL's escapes name one.
        if (entry.find_first_of("\r\n") != std::string::npos)
            FUZZ_CHECK(hasEscapedLineBreak(tundrex::playlistText(bytes)));
        FUZZ_CHECK(entry.front() == '/' || entry.find("://") != std::string::npos);
        FUZZ_CHECK(hls || entry != list);
        FUZZ_CHECK(entry != folder.root + "/other.m3u");
        FUZZ_CHECK(entry != folder.root + "/Book");
    }
    return 0;
}
