#include "platform/AvPictureReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace tundrex {

namespace {

struct AvFormat {
    decltype(&avformat_version) version = nullptr;
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;
    decltype(&av_dict_get) dictGet = nullptr;
    decltype(&av_dict_free) dictFree = nullptr;
};

template <typename Function> bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once, for the life of the process; nullptr when it cannot be used. The structures read
// below are laid out as the headers built against say: another major version is not used.
const AvFormat* avFormat() {
    static const AvFormat* const loaded = []() -> const AvFormat* {
        const std::string name = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
        void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library) return nullptr;
        static AvFormat table;
        // The dictionary functions are libavutil's, which libavformat brings along.
        if (!lookUp(library, "avformat_version", table.version) ||
            !lookUp(library, "avformat_open_input", table.openInput) ||
            !lookUp(library, "avformat_close_input", table.closeInput) ||
            !lookUp(library, "av_dict_set", table.dictSet) ||
            !lookUp(library, "av_dict_get", table.dictGet) ||
            !lookUp(library, "av_dict_free", table.dictFree) ||
            table.version() >> 16 != LIBAVFORMAT_VERSION_MAJOR)
            return nullptr;
        return &table;
    }();
    return loaded;
}

const char* formatOf(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_MJPEG:
        return "jpg";
    case AV_CODEC_ID_PNG:
        return "png";
    case AV_CODEC_ID_GIF:
        return "gif";
    case AV_CODEC_ID_BMP:
        return "bmp";
    case AV_CODEC_ID_WEBP:
        return "webp";
    default:
        return "";
    }
}

const char* textOf(const AvFormat& av, const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av.dictGet(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// ID3 and FLAC name the picture type in the stream's comment; a Matroska cover is the
// attachment named cover.* (its convention for the front cover).
bool isFrontCover(const AvFormat& av, const AVStream& stream) {
    if (std::strcmp(textOf(av, stream.metadata, "comment"), "Cover (front)") == 0) return true;
    return std::strncmp(textOf(av, stream.metadata, "filename"), "cover.", 6) == 0;
}

} // namespace

bool AvPictureReader::available() {
    return avFormat() != nullptr;
}

std::vector<EmbeddedPicture> AvPictureReader::picturesOf(const std::string& path) {
    std::vector<EmbeddedPicture> pictures;
    const AvFormat* av = avFormat();
    if (!av || path.empty() || path.front() != '/') return pictures;
    // "file:" so that a name with a colon is never taken for another protocol, and only files.
    const std::string url = "file:" + path;
    AVDictionary* options = nullptr;
    av->dictSet(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int opened = av->openInput(&context, url.c_str(), nullptr, &options);
    av->dictFree(&options);
    if (opened < 0) return pictures;
    // The pictures are read with the header: no packet need be read for them.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& stream = *context->streams[i];
        if (!(stream.disposition & AV_DISPOSITION_ATTACHED_PIC) || !stream.attached_pic.data ||
            stream.attached_pic.size <= 0)
            continue;
        EmbeddedPicture picture;
        picture.frontCover = isFrontCover(*av, stream);
        picture.format = formatOf(stream.codecpar->codec_id);
        picture.bytes.assign(reinterpret_cast<const char*>(stream.attached_pic.data),
                             static_cast<std::size_t>(stream.attached_pic.size));
        pictures.push_back(std::move(picture));
    }
    av->closeInput(&context);
    return pictures;
}

} // namespace tundrex
