#include "clipkey/ClipKey.h"

#include "clipkey/AnsiCodePage.h"

#include <type_traits>

namespace tundrex {

namespace {

template <typename View> bool startsWith(View text, std::string_view ascii) {
    if (text.size() < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (text[i] != static_cast<typename View::value_type>(ascii[i])) return false;
    return true;
}

template <typename View> bool contains(View text, std::string_view ascii) {
    for (std::size_t i = 0; i + ascii.size() <= text.size(); ++i)
        if (startsWith(text.substr(i), ascii)) return true;
    return false;
}

template <typename Char> char16_t CodeUnit(Char c) {
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c));
}

// C0 (with NUL), DEL and C1 (U+0080 to U+009F).
bool isControlCharacter(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The two path styles differ only in what follows; clipKeyOf below is the derivation
// for both.

// Windows: 16-bit characters, "\" separates folders, a file URL loses "file:///" or "file://"
// whatever follows, and a pair of escapes from 0x80 up forms one two-byte ANSI character.
struct WindowsStyle {
    using View = std::u16string_view;
    using String = std::u16string;
    static constexpr char16_t kSeparator = u'\\';
    static constexpr char16_t kUrlSlash = u'\\';
    static constexpr bool kPairedEscapes = true;
    static constexpr bool kFolderKeys = false; // a trailing separator stays in the key

    static bool localPath(View url, View& escapedPath) {
        escapedPath = url.substr(startsWith(url, "file:///") ? 8 : 7);
        return true;
    }
    void appendCode(String& path, std::int32_t code) { page.appendCharacter(path, code); }
    static bool isWellFormed(const String&) { return true; }
    // An escape has been turned into its character by now, so the code page's own bytes
    // (0x85 is "…" in 1252) are judged by what they stand for.
    static bool holdsControlCharacter(const String& path) {
        for (char16_t c : path)
            if (isControlCharacter(c)) return true;
        return false;
    }

    AnsiCodePage page;
};

// Linux: bytes, "/" separates folders, file URLs as RFC 8089 has them (no host or
// "localhost"; the path keeps its leading "/"), every escape is one byte, and the decoded
// bytes must be UTF-8, the locale's encoding of file names.
struct LinuxStyle {
    using View = std::string_view;
    using String = std::string;
    static constexpr char kSeparator = '/';
    static constexpr char kUrlSlash = '/';
    static constexpr bool kPairedEscapes = false;
    static constexpr bool kFolderKeys = true; // a source ending in "/" is a folder

    static bool localPath(View url, View& escapedPath) {
        View rest = url.substr(7);
        std::size_t slash = rest.find('/');
        View host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return false;
        escapedPath = slash == View::npos ? View() : rest.substr(slash);
        return true;
    }
    static void appendCode(String& path, std::int32_t code) {
        path.push_back(static_cast<char>(code));
    }
    static bool isWellFormed(const String& path) { return isValidUtf8(path); }
    // C1 characters are two bytes in UTF-8: C2 80 to C2 9F.
    static bool holdsControlCharacter(const String& path) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            const char16_t c = CodeUnit(path[i]);
            if (c < 0x80 && isControlCharacter(c)) return true;
            if (c == 0xC2 && i + 1 < path.size() && isControlCharacter(CodeUnit(path[i + 1])))
                return true;
        }
        return false;
    }
};

// Decodes the %-escapes of a file URL's path; false when it ends inside an escape or after a
// lead byte without its trail byte. A digit that is no hexadecimal digit throws HexDigitError.
template <typename Style>
bool decodeEscapedPath(typename Style::View escaped, Style& style, typename Style::String& path) {
    bool inEscape = false, firstDigit = false, twoByte = false, leadByte = false;
    std::int32_t code = 0;
    for (auto c : escaped) {
        if (!inEscape) {
            if (c == '%')
                inEscape = firstDigit = true;
            else if (c == '/')
                path.push_back(Style::kUrlSlash);
            else
                path.push_back(c);
        } else if (firstDigit) {
            std::int16_t digit = hexDigitValue(CodeUnit(c));
            // The trail byte of a two-byte character may have any value.
            if (Style::kPairedEscapes && !twoByte && digit >= 8) twoByte = leadByte = true;
            code = combineHexDigit(code, twoByte && leadByte ? 3 : 1, digit);
            firstDigit = false;
        } else {
            std::int16_t digit = hexDigitValue(CodeUnit(c));
            if (twoByte && leadByte) {
                code = combineHexDigit(code, 2, digit);
                leadByte = false;
            } else {
                code = combineHexDigit(code, 0, digit);
                style.appendCode(path, code);
                code = 0;
                twoByte = false;
            }
            inEscape = false;
        }
    }
    return !inEscape && !twoByte;
}

template <typename Style>
typename Style::String clipKeyOf(typename Style::View source, Style& style) {
    using String = typename Style::String;
    String path;
    if (contains(source, "://")) {
        typename Style::View escaped;
        if (!startsWith(source, "file://") || !Style::localPath(source, escaped)) return {};
        try {
            if (!decodeEscapedPath(escaped, style, path)) return {};
        } catch (const HexDigitError&) {
            return {};
        }
        if (!Style::isWellFormed(path)) return {};
    } else {
        path = String(source);
    }

    if (Style::kFolderKeys && !path.empty() && path.back() == Style::kSeparator) {
        // A folder: its whole path is its key ("Season.1" keeps its ".1"), without the final
        // separator, except the root's own.
        if (path.size() > 1) path.pop_back();
    } else {
        // Only a dot after the last separator starts the extension.
        std::size_t separator = path.rfind(Style::kSeparator);
        std::size_t nameStart = separator == String::npos ? 0 : separator + 1;
        std::size_t dot = path.rfind('.');
        if (dot != String::npos && dot >= nameStart) path.resize(dot);
    }

    // A control character (NUL above all) must never reach a file name.
    if (Style::holdsControlCharacter(path)) return {};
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
    LinuxStyle style;
    return clipKeyOf(source, style);
}

std::u16string clipKeyForWindows(std::u16string_view source, int ansiCodePage) {
    WindowsStyle style{AnsiCodePage(ansiCodePage)};
    return clipKeyOf(source, style);
}

void raiseHexError(int errorNumber) {
    if (errorNumber == kHexDigitError)
        throw HexDigitError{kHexDigitError, "Not valid hexadecimal character"};
}

std::int16_t hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return static_cast<std::int16_t>(c - u'0');
    char16_t upper = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    if (upper >= u'A' && upper <= u'F') return static_cast<std::int16_t>(10 + upper - u'A');
    raiseHexError(kHexDigitError);
    return 0; // not reached: raiseHexError throws for 513
}

std::int32_t combineHexDigit(std::int32_t code, std::int16_t position, std::int32_t digit) {
    std::uint32_t weight = 1;
    switch (position) {
    case 1:
        weight = 16;
        break;
    case 2:
        weight = 256;
        break;
    case 3:
        weight = 4096;
        break;
    default:
        break;
    }
    // Unsigned arithmetic: a digit out of range wraps instead of overflowing.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(code) ^
                                     (static_cast<std::uint32_t>(digit) * weight));
}

} // namespace tundrex
