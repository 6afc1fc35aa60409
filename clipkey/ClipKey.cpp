#include "clipkey/ClipKey.h"

#include <optional>

namespace tundrex {

namespace {

constexpr char kSeparator = '/';

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return 10 + c - 'a';
    if (c >= 'A' && c <= 'F') return 10 + c - 'A';
    return -1;
}

// The escaped path of a file URL as RFC 8089 has it: no host or "localhost", and the path keeps
// its leading "/". Nothing for another host.
std::optional<std::string_view> localEscapedPath(std::string_view url) {
    const std::string_view rest = url.substr(7);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    return slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
}

// Every %XX escape is one byte; nothing when an escape is cut short or holds a character that
// is no hexadecimal digit.
std::optional<std::string> decodeEscapes(std::string_view escaped) {
    std::string path;
    path.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            path.push_back(escaped[i]);
            continue;
        }
        if (escaped.size() - i < 3) return std::nullopt;
        const int high = hexDigitValue(escaped[i + 1]);
        const int low = hexDigitValue(escaped[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return path;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t character = lead;
        char32_t smallest = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0)
                length = 2, character = lead & 0x1F, smallest = 0x80;
            else if ((lead & 0xF0) == 0xE0)
                length = 3, character = lead & 0x0F, smallest = 0x800;
            else if ((lead & 0xF8) == 0xF0)
                length = 4, character = lead & 0x07, smallest = 0x10000;
            else
                return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto trail = static_cast<unsigned char>(text[i + k]);
            if ((trail & 0xC0) != 0x80) return false;
            character = (character << 6) | (trail & 0x3F);
        }
        // Overlong forms, surrogates and codes beyond Unicode are no characters.
        if (character < smallest || character > 0x10FFFF ||
            (character >= 0xD800 && character <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string clipKeyFor(std::string_view source) {
    std::string path;
    if (source.find("://") != std::string_view::npos) {
        if (!source.starts_with("file://")) return {};
        const std::optional<std::string_view> escaped = localEscapedPath(source);
        if (!escaped) return {};
        std::optional<std::string> decoded = decodeEscapes(*escaped);
        if (!decoded) return {};
        // A file name is bytes, whatever their encoding.
        path = std::move(*decoded);
    } else {
        path = std::string(source);
    }

    if (!path.empty() && path.back() == kSeparator) {
        // A folder: its whole path is its key ("Season.1" keeps its ".1"), without the final
        // separator, except the root's own.
        if (path.size() > 1) path.pop_back();
    } else {
        // Only a dot after the last separator starts the extension.
        const std::size_t separator = path.rfind(kSeparator);
        const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
        const std::size_t dot = path.rfind('.');
        if (dot != std::string::npos && dot >= nameStart) path.resize(dot);
    }

    // Every byte but NUL and the separator may stand in a file name on Linux, control
    // characters too; a NUL names no file.
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

} // namespace tundrex
