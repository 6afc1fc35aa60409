// clipKeyFor in the Linux path style on any source text, checked against a plain reading of
// the rules: a source without "://" loses the extension of its last name, one ending in "/"
// (a folder) only that "/"; a file URL with no
// host (or "localhost") is %-decoded to bytes that must be UTF-8; nothing else has a key; a
// key never holds a control character (C0, DEL or C1).
#include "clipkey/ClipKey.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

using tundrex::clipKeyFor;

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt; // the text ends inside the escape
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

bool IsUtf8(const std::string& bytes) {
    // Qt replaces what is not UTF-8; only valid text comes back byte for byte.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8() ==
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// U+0080 to U+009F, in UTF-8 the lead byte C2 and a trail byte 80 to 9F.
bool HoldsC1Character(std::string_view bytes) {
    for (std::size_t at = bytes.find('\xC2'); at != std::string_view::npos;
         at = bytes.find('\xC2', at + 1))
        if (at + 1 < bytes.size() && static_cast<unsigned char>(bytes[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(bytes[at + 1]) <= 0x9F)
            return true;
    return false;
}

std::string ExpectedKey(std::string_view source) {
    std::string path;
    if (source.find("://") != std::string_view::npos) {
        if (source.substr(0, 7) != "file://") return {};
        std::string_view rest = source.substr(7);
        std::size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return {};
        if (slash == std::string_view::npos) return {};
        std::optional<std::string> decoded = PercentDecode(rest.substr(slash));
        if (!decoded || !IsUtf8(*decoded)) return {};
        path = *decoded;
    } else {
        path = std::string(source);
    }
    std::size_t lastSlash = path.rfind('/');
    std::size_t lastDot = path.rfind('.');
    if (!path.empty() && path.back() == '/') {
        if (path != "/") path.pop_back(); // a folder keeps its whole path
    } else if (lastDot != std::string::npos &&
               (lastSlash == std::string::npos || lastDot > lastSlash)) {
        path.resize(lastDot);
    }
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) return {};
    if (HoldsC1Character(path)) return {};
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const std::string key = clipKeyFor(source);

    for (unsigned char c : key)
        FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    FUZZ_CHECK(!HoldsC1Character(key));
    if (source.find("://") == std::string_view::npos) {
        // A plain path only ever loses its end.
        FUZZ_CHECK(source.substr(0, key.size()) == key);
    } else if (!key.empty()) {
        FUZZ_CHECK(source.substr(0, 7) == "file://");
        FUZZ_CHECK(key.front() == '/');
        FUZZ_CHECK(IsUtf8(key));
    }
    FUZZ_CHECK(key == ExpectedKey(source));
    return 0;
}
