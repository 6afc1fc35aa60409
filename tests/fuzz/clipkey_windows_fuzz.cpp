// clipKeyForWindows on any source text, with the ANSI code page 1252 (single bytes only) or
// 932 (Shift JIS, two-byte characters) as the first input byte chooses. The rest of the input
// is the source: one byte per character, or (as the same byte chooses) UTF-16LE pairs, so that
// both plain ASCII mutations and any 16-bit character are tried. The result is checked against
// a plain reading of the rules.
#include "clipkey/ClipKey.h"
#include "tests/fuzz/FuzzSupport.h"

#include <iconv.h>
#include <optional>
#include <string>

using tundrex::clipKeyForWindows;

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The one UTF-16 character that the bytes form in the code page, if they form exactly one.
std::optional<char16_t> OneCharacter(int page, const char* bytes, std::size_t count) {
    static iconv_t cp1252 = iconv_open("UTF-16LE", "CP1252");
    static iconv_t cp932 = iconv_open("UTF-16LE", "CP932");
    iconv_t converter = page == 932 ? cp932 : cp1252;
    FUZZ_CHECK(converter != reinterpret_cast<iconv_t>(-1));
    char in[2] = {bytes[0], count > 1 ? bytes[1] : '\0'};
    char out[16];
    char* inAt = in;
    char* outAt = out;
    std::size_t inLeft = count, outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 || sizeof out - outLeft != 2)
        return std::nullopt;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                 (static_cast<unsigned char>(out[1]) << 8));
}

std::optional<std::u16string> Decode(std::u16string_view escaped, int page) {
    std::u16string out;
    int lead = -1; // an escaped byte of 0x80 or above waiting for its trail byte
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        char16_t c = escaped[i];
        if (c != u'%') {
            out.push_back(c == u'/' ? u'\\' : c);
            continue;
        }
        if (i + 2 >= escaped.size()) return std::nullopt;
        int high = HexValue(escaped[i + 1]);
        int low = HexValue(escaped[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        i += 2;
        int byte = high * 16 + low;
        std::optional<char16_t> character;
        if (lead >= 0) {
            char pair[2] = {static_cast<char>(lead), static_cast<char>(byte)};
            character = OneCharacter(page, pair, 2);
            lead = -1;
        } else if (byte >= 0x80) {
            lead = byte;
            continue;
        } else {
            char single = static_cast<char>(byte);
            character = OneCharacter(page, &single, 1);
        }
        if (character) out.push_back(*character);
    }
    if (lead >= 0) return std::nullopt;
    return out;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::u16string ExpectedKey(std::u16string_view source, int page) {
    std::u16string path;
    if (source.find(u"://") != std::u16string_view::npos) {
        if (!startsWith(source, u"file://")) return {};
        std::optional<std::u16string> decoded =
            Decode(source.substr(startsWith(source, u"file:///") ? 8 : 7), page);
        if (!decoded) return {};
        path = *decoded;
    } else {
        path = std::u16string(source);
    }
    std::size_t lastSeparator = path.rfind(u'\\');
    std::size_t lastDot = path.rfind(u'.');
    if (lastDot != std::u16string::npos &&
        (lastSeparator == std::u16string::npos || lastDot > lastSeparator))
        path.resize(lastDot);
    for (char16_t c : path)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return {};
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int page = (data[0] & 1) ? 932 : 1252;
    const bool wide = (data[0] & 2) != 0;
    std::u16string source;
    if (wide) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            source.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (std::size_t i = 1; i < size; ++i)
            source.push_back(data[i]);
    }
    if (source.size() > 32767) return 0; // lengths are 16-bit

    const std::u16string key = clipKeyForWindows(source, page);
    for (char16_t c : key)
        FUZZ_CHECK(c >= 0x20 && (c < 0x7F || c >= 0xA0));
    if (source.find(u"://") == std::u16string::npos) {
        FUZZ_CHECK(startsWith(source, key));
    } else if (!key.empty()) {
        FUZZ_CHECK(startsWith(source, u"file://"));
        FUZZ_CHECK(key.find(u'/') == std::u16string::npos ||
                   source.find(u'%') != std::u16string::npos);
    }
    FUZZ_CHECK(key == ExpectedKey(source, page));
    return 0;
}
