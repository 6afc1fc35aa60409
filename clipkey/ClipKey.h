#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tundrex {

// The clip key (path title): the clip's local path without its extension, or the empty key
// when the source is a URL other than a decodable local file URL. A source that ends in the
// folder separator names a folder (the player reports folders so): its key is the whole path
// without that separator, no extension cut.
//
// Linux style, which the program uses: keys and sources are bytes (UTF-8), "/" separates
// folders, file URLs follow RFC 8089 (file:///path, file://localhost/path; any other host is
// no local file), %XX escapes decode to bytes and the result must be valid UTF-8. A key that
// would hold a NUL or another control character (C0, DEL or C1, U+0080 to U+009F) is empty.
std::string clipKeyFor(std::string_view source);

// True when the bytes are UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view text);

// Windows style: 16-bit characters, "\" separates folders, file URLs lose "file:///" or
// "file://", "/" becomes "\", and escapes of 0x80 and above start a two-byte character of the
// given ANSI code page (for example 1252 or 932); a code the page has no character for adds
// nothing. As in the Linux style, a key with a control character is empty.
std::u16string clipKeyForWindows(std::u16string_view source, int ansiCodePage);

// The hexadecimal-digit helpers of the escape decoder.
constexpr int kHexDigitError = 513;
struct HexDigitError {
    int number;
    const char* text;
};
void raiseHexError(int errorNumber);    // throws HexDigitError for 513 only
std::int16_t hexDigitValue(char16_t c); // 0..15, or raiseHexError(513)
std::int32_t combineHexDigit(std::int32_t code, std::int16_t position, std::int32_t digit);

} // namespace tundrex
