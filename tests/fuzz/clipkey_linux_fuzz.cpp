// clipKeyFor in the Linux path style on any source text, checked against a plain reading of
// the rules: a source without "://" loses the extension of its last name, one ending in "/"
// (a folder) only that "/"; a file URL with no
// host (or "localhost") is %-decoded to bytes; nothing else has a key; a key never holds a NUL.
#include "clipkey/ClipKey.h"
#include "tests/fuzz/FuzzSupport.h"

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
        if (!decoded) return {};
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
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const std::string key = clipKeyFor(source);

    FUZZ_CHECK(key.find('\0') == std::string::npos);
    if (source.find("://") == std::string_view::npos) {
        // A plain path only ever loses its end.
        FUZZ_CHECK(source.substr(0, key.size()) == key);
    } else if (!key.empty()) {
        FUZZ_CHECK(source.substr(0, 7) == "file://");
        FUZZ_CHECK(key.front() == '/');
    }
    FUZZ_CHECK(key == ExpectedKey(source));
    return 0;
}
