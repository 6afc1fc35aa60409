/*
 * Turns changes and file headers into single text lines and back, refusing a line that is damaged
 * or malformed. Going out, the fields are joined with tabs, free text is escaped so that it cannot
 * hold a tab or a newline, and sealed() puts a checksum in front and a newline behind. Coming in,
 * the order is reversed: bodyOf() checks the checksum, splitTabs() cuts the body, and only then is
 * each field unescaped or parsed. Decoding gives a whole result or nothing, never a partly filled
 * one. No state is kept between calls.
 */
#include "sync/SyncChange.h"

#include <charconv>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace tundrex {

namespace {

// Compared whole by decodeHeader, so a header with any other text here is refused.
constexpr std::string_view kHeaderMagic = "Tundrex sync 1";

// The bytes are taken as unsigned: a signed char of 0x80 or more would be sign-extended and change
// the upper bits of the hash, making checksums differ between platforms.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // Tabs and newlines separate fields and lines, '=' separates a detail's name from its
        // value, and a backslash starts an escape, so none may stand as itself: "a=b" becomes
        // "a\x3Db". Bytes from 0x80 up pass unchanged, which keeps UTF-8 text as it is.
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '=') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes appendEscaped: "\x3D" gives 3 * 16 + 13 = 61, which is '='. A backslash that does not
// start a complete \xHH makes the whole text fail. Lower-case digits are taken too, though none
// are written.
std::optional<std::string> unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // The last digit is at i + 3, so that index must lie inside the text: "\x3" at the end is
        // refused.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const int high = hexDigit(text[i + 2]);
        const int low = hexDigit(text[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return out;
}

template <typename Number> bool parseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<Number>)
        result = std::from_chars(text.data(), text.data() + text.size(), value);
    else
        result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must fill the whole text: "12a" fails although 12 was read, and so does a value
    // too large for its type.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Numbers in the shortest form that reads back exactly, in the C locale's form.
template <typename Number> void appendNumber(std::string& out, Number value, int base = 10) {
    // Room enough for a 64-bit integer in base 10 (at most 20 characters) or a double in its
    // shortest form (at most 24), so the result's error code is not looked at.
    char buffer[32];
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<Number>)
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    out.append(buffer, result.ptr);
}

// The fields of a line, without allocating for the usual ones.
struct Fields {
    // Field 16 is the first to go to the vector, as more[0]. The views point into the text that
    // was split, which must outlive them, and operator[] checks no range: callers look at size()
    // first.
    static constexpr std::size_t kInline = 16;
    std::string_view inlined[kInline];
    std::vector<std::string_view> more;
    std::size_t count = 0;

    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t i) const {
        return i < kInline ? inlined[i] : more[i - kInline];
    }
    void push_back(std::string_view field) {
        if (count < kInline)
            inlined[count] = field;
        else
            more.push_back(field);
        ++count;
    }
};

// Gives at least one field, even for empty text. Empty fields are kept, so a tab at the end adds
// one and the strict counts in the decoders notice it.
Fields splitTabs(std::string_view text) {
    Fields fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// "<checksum>\t<body>\n": the checksum is 16 hexadecimal digits of the body's FNV-1a.
std::string sealed(const std::string& body) {
    // One byte more than the digits, for the terminating null that snprintf writes; only the 16
    // digits go into the line.
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(fnv1a(body)));
    std::string line(checksum, 16);
    line += '\t';
    line += body;
    line += '\n';
    return line;
}

// Takes the line without its newline: left on, it would be hashed as part of the body and the
// checksum would not match. The result is a view into the line.
std::optional<std::string_view> bodyOf(std::string_view line) {
    if (line.size() < 17 || line[16] != '\t') return std::nullopt;
    std::uint64_t checksum = 0;
    if (!parseNumber(line.substr(0, 16), checksum, 16)) return std::nullopt;
    const std::string_view body = line.substr(17);
    if (fnv1a(body) != checksum) return std::nullopt;
    return body;
}

char kindLetter(SyncChange::Kind kind) {
    switch (kind) {
    case SyncChange::Kind::Place:
        return 'P';
    case SyncChange::Kind::Details:
        return 'D';
    case SyncChange::Kind::Forget:
        return 'F';
    }
    // A letter that decodeChange refuses.
    return '?';
}

} // namespace

// Orders by time, then computer, then sequence, so readers of the same changes agree on the winner
// whatever order they meet them in. At equal times, computer "b" with sequence 1 is newer than "a"
// with sequence 9. When all three are equal, neither is newer.
bool isNewer(const SyncChange& a, const SyncChange& b) {
    if (a.timeMs != b.timeMs) return a.timeMs > b.timeMs;
    if (a.computer != b.computer) return a.computer > b.computer;
    return a.sequence > b.sequence;
}

// Fields 0 to 6 are the same for every kind: "C", computer, time, sequence, kind letter, key,
// fingerprint. A place adds two more, details add one per pair, a forget adds none. The computer
// and the key must not be empty, or decodeChange will refuse the line.
std::string encodeChange(const SyncChange& change) {
    std::string body = "C\t";
    appendEscaped(body, change.computer);
    body += '\t';
    appendNumber(body, change.timeMs);
    body += '\t';
    appendNumber(body, change.sequence);
    body += '\t';
    body += kindLetter(change.kind);
    body += '\t';
    appendEscaped(body, change.key);
    body += '\t';
    // Written as size in decimal, a colon, and hash in hexadecimal: size 1024 and hash 255 give
    // "1024:ff". A lone "-" means none and cannot be mistaken for one, as it has no colon.
    if (change.fingerprint) {
        appendNumber(body, change.fingerprint->size);
        body += ':';
        appendNumber(body, change.fingerprint->hash, 16);
    } else {
        body += '-';
    }
    if (change.kind == SyncChange::Kind::Place) {
        body += '\t';
        appendNumber(body, change.place.entryNumber);
        body += '\t';
        appendNumber(body, change.place.seconds);
    } else if (change.kind == SyncChange::Kind::Details) {
        for (const auto& [name, value] : change.details) {
            body += '\t';
            appendEscaped(body, name);
            body += '=';
            appendEscaped(body, value);
        }
    }
    return sealed(body);
}

std::optional<SyncChange> decodeChange(std::string_view line) {
    const std::optional<std::string_view> body = bodyOf(line);
    if (!body) return std::nullopt;
    const Fields fields = splitTabs(*body);
    // The count is checked before any field is indexed, and the kind must be exactly one character
    // because the switch below reads its first.
    if (fields.size() < 7 || fields[0] != "C" || fields[4].size() != 1) return std::nullopt;
    SyncChange change;
    std::optional<std::string> computer = unescaped(fields[1]);
    std::optional<std::string> key = unescaped(fields[5]);
    if (!computer || computer->empty() || !key || key->empty()) return std::nullopt;
    change.computer = std::move(*computer);
    change.key = std::move(*key);
    if (!parseNumber(fields[2], change.timeMs) || !parseNumber(fields[3], change.sequence))
        return std::nullopt;
    if (fields[6] != "-") {
        const std::size_t colon = fields[6].find(':');
        Fingerprint fingerprint;
        if (colon == std::string_view::npos ||
            !parseNumber(fields[6].substr(0, colon), fingerprint.size) ||
            !parseNumber(fields[6].substr(colon + 1), fingerprint.hash, 16))
            return std::nullopt;
        change.fingerprint = fingerprint;
    }
    switch (fields[4][0]) {
    case 'P':
        change.kind = SyncChange::Kind::Place;
        if (fields.size() != 9 || !parseNumber(fields[7], change.place.entryNumber) ||
            !parseNumber(fields[8], change.place.seconds))
            return std::nullopt;
        break;
    case 'D':
        change.kind = SyncChange::Kind::Details;
        // No pairs at all is valid. The first '=' is the separator, since one inside a name or
        // value was escaped. A value may be empty, a name may not, and of two pairs with the same
        // name the later one stays.
        for (std::size_t i = 7; i < fields.size(); ++i) {
            const std::size_t equals = fields[i].find('=');
            if (equals == std::string_view::npos) return std::nullopt;
            std::optional<std::string> name = unescaped(fields[i].substr(0, equals));
            std::optional<std::string> value = unescaped(fields[i].substr(equals + 1));
            if (!name || name->empty() || !value) return std::nullopt;
            change.details[std::move(*name)] = std::move(*value);
        }
        break;
    case 'F':
        change.kind = SyncChange::Kind::Forget;
        // Nothing may follow the fingerprint; extra fields refuse the line rather than being
        // ignored.
        if (fields.size() != 7) return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    return change;
}

std::string encodeHeader(const SyncFileHeader& header) {
    std::string body = "H\t";
    body += kHeaderMagic;
    body += '\t';
    appendEscaped(body, header.computer);
    body += '\t';
    appendEscaped(body, header.host);
    return sealed(body);
}

// Needs exactly four fields. The host may be empty, the computer may not.
std::optional<SyncFileHeader> decodeHeader(std::string_view line) {
    const std::optional<std::string_view> body = bodyOf(line);
    if (!body) return std::nullopt;
    const Fields fields = splitTabs(*body);
    if (fields.size() != 4 || fields[0] != "H" || fields[1] != kHeaderMagic) return std::nullopt;
    std::optional<std::string> computer = unescaped(fields[2]);
    std::optional<std::string> host = unescaped(fields[3]);
    if (!computer || computer->empty() || !host) return std::nullopt;
    return SyncFileHeader{std::move(*computer), std::move(*host)};
}

} // namespace tundrex
