/*
 * Reads and writes a table of names and values per clip as escaped text, and applies journal
 * records to such a table in memory. Both readers take the file's text whole from readDetailsText,
 * split it at raw line breaks, tabs and equals signs, and only then undo the escapes. The writer
 * escapes those same characters inside texts, which keeps the splitting unambiguous. The first
 * line that does not parse ends a reading with false. Applying records touches the table alone, so
 * the change reaches the disk only when the table is written.
 */
#include "store/ClipDetails.h"

#include "core/Files.h"
#include "store/ReplaceFile.h"

#include <algorithm>
#include <cstdio>

namespace tundrex {

namespace {

// The whole first line has to equal this, so a changed text here makes the readers refuse files
// written before.
const char* const kHeader = "Tundrex details 1";
// A details file larger than this is not read: no clip needs that much.
constexpr std::int64_t kMostBytes = 64 << 20;

// A break, tab, '=' or backslash inside a text must not look like a separator: the key a=b is
// written as a\x3Db.
void putEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative, fall below 0x20 and be
        // escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '=') {
            // Backslash, x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
}

// Takes both letter cases, though putEscaped writes capitals; -1 marks any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// False on a bare '\' or a bad escape, or a byte that is always escaped.
bool unescape(std::string_view text, std::string& out) {
    // Most texts hold nothing escaped: taken whole.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return c == '\\' || c == '=' || c == '\t'; })) {
        out.assign(text);
        return true;
    }
    out.clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '=' || c == '\t') return false;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // Three characters must follow the backslash: \x3D has them, while \x3 at the end of a
        // text is refused before anything past it is read.
        if (at + 3 >= text.size()) return false;
        if (text[at + 1] != 'x') return false;
        const int high = hexDigit(text[at + 2]), low = hexDigit(text[at + 3]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        at += 3;
    }
    return true;
}

// Without a tab the whole line is the key, and the clip gets an entry with no details. An empty
// line has no key and is refused. A key met again adds to its earlier entry, and a repeated name
// takes the later value. On false, the details stored before the bad part stay in the table.
bool parseLine(std::string_view line, DetailsTable& table) {
    std::size_t tab = line.find('\t');
    std::string key;
    if (!unescape(line.substr(0, tab), key) || key.empty()) return false;
    ClipDetails& details = table[key];
    while (tab != std::string_view::npos) {
        const std::size_t from = tab + 1;
        tab = line.find('\t', from);
        const std::string_view pair =
            line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
        // The first raw '=' divides name from value; a second one falls into the value, where
        // unescape refuses it. A value may be empty, a name may not.
        const std::size_t equals = pair.find('=');
        std::string name, value;
        if (equals == std::string_view::npos || !unescape(pair.substr(0, equals), name) ||
            name.empty() || !unescape(pair.substr(equals + 1), value))
            return false;
        details[name] = value;
    }
    return true;
}

} // namespace

namespace {

// The file's text after its header line; none when it is missing (an empty text), cannot be
// read or is no details file.
bool readDetailsText(Files& files, const std::string& path, std::string& text, std::size_t& at) {
    text.clear();
    at = 0;
    Files::Kind kind;
    if (!files.lookup(path, kind)) return false;
    // The text is empty and at is 0, so forEachLine finds no line and the readers succeed with
    // nothing.
    if (kind == Files::Kind::Missing) return true;
    const int fd = files.open(path, Files::OpenMode::ReadRegularFile);
    if (fd < 0) return false;
    const std::int64_t size = files.size(fd);
    // Tested before the resize, so that neither a failed size nor a huge file decides how much
    // memory is taken.
    bool ok = size >= 0 && size <= kMostBytes;
    if (ok) {
        text.resize(static_cast<std::size_t>(size));
        const std::int64_t got = files.readAt(fd, text.data(), text.size(), 0);
        ok = got == size;
    }
    files.close(fd); // read only: a failed close loses nothing
    if (!ok) return false;
    at = text.find('\n');
    // The whole stretch up to the break is compared, so a longer first line fails as a shorter one
    // does. A file that exists but is empty has no break and is refused, unlike a missing one.
    if (at == std::string::npos || text.compare(0, at, kHeader) != 0) return false;
    ++at;
    return true;
}

// Each line from `at` on, to `take`; false at the first it refuses.
template <typename Take> bool forEachLine(const std::string& text, std::size_t at, Take take) {
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size(); // a last line without its break
        if (!take(std::string_view(text).substr(at, end - at))) return false;
        // After a last line without its break this is one past the size, which ends the loop as
        // well.
        at = end + 1;
    }
    return true;
}

} // namespace

// On false the table may hold the lines before the bad one, so it must not be taken for the whole
// file.
bool readDetailsFile(Files& files, const std::string& path, DetailsTable& table) {
    table.clear();
    std::string text;
    std::size_t at = 0;
    if (!readDetailsText(files, path, text, at)) return false;
    return forEachLine(text, at,
                       [&table](std::string_view line) { return parseLine(line, table); });
}

// Makes the same checks as parseLine without building a table, so a change of the line format has
// to be made in both. A key without details is checked but brings no call, and a name given twice
// is visited twice.
bool visitDetailsFile(Files& files, const std::string& path,
                      const std::function<void(const std::string& key, const std::string& name,
                                               const std::string& value)>& visit) {
    std::string text;
    std::size_t at = 0;
    if (!readDetailsText(files, path, text, at)) return false;
    // One buffer of each for every line: no allocation but for the longest texts.
    std::string key, name, value;
    return forEachLine(text, at, [&](std::string_view line) {
        std::size_t tab = line.find('\t');
        if (!unescape(line.substr(0, tab), key) || key.empty()) return false;
        while (tab != std::string_view::npos) {
            const std::size_t from = tab + 1;
            tab = line.find('\t', from);
            const std::string_view pair = line.substr(
                from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos || !unescape(pair.substr(0, equals), name) ||
                name.empty() || !unescape(pair.substr(equals + 1), value))
                return false;
            visit(key, name, value);
        }
        return true;
    });
}

// Clips without details get no line. The key a=b with speed 1.5 becomes a\x3Db, a tab and
// speed=1.5.
bool writeDetailsFile(Files& files, const std::string& path, const DetailsTable& table) {
    std::string text = kHeader;
    text += '\n';
    for (const auto& [key, details] : table) {
        if (details.empty()) continue;
        putEscaped(text, key);
        for (const auto& [name, value] : details) {
            text += '\t';
            putEscaped(text, name);
            text += '=';
            putEscaped(text, value);
        }
        text += '\n';
    }
    auto write = [&](int fd) { return files.write(fd, text.data(), text.size()); };
    return isInPlace(replaceFile(files, path, write));
}

// The order of the records matters: details set on a key and then re-keyed end up under the new
// key, while the reverse order leaves them under the old one.
bool applyDetailsRecords(const std::vector<JournalRecord>& records, DetailsTable& table) {
    bool changed = false;
    for (const JournalRecord& record : records) {
        switch (record.kind) {
        case JournalRecord::Kind::Details: {
            // Makes an entry when the clip has none; if the record leaves it empty, it is taken
            // out again below.
            ClipDetails& details = table[record.key];
            for (const auto& [name, value] : record.details) {
                if (value.empty())
                    details.erase(name);
                else
                    details[name] = value;
            }
            if (details.empty()) table.erase(record.key);
            // Counts as a change even when the values were the same before.
            changed = true;
            break;
        }
        case JournalRecord::Kind::Forget:
            // The erase has to stand first: after changed, the || would skip it once an earlier
            // record had changed something.
            changed = table.erase(record.key) != 0 || changed;
            if (!record.details.empty()) {
                table[record.key].insert(record.details.begin(), record.details.end());
                changed = true;
            }
            break;
        case JournalRecord::Kind::Rekey:
            if (auto it = table.find(record.key); it != table.end()) {
                // Inserting into a map keeps its iterators valid, so it still points at the old
                // entry here. Details already under the new key are replaced, not merged.
                table[record.newKey] = std::move(it->second);
                table.erase(record.key);
                changed = true;
            }
            break;
        default:
            break;
        }
    }
    return changed;
}

} // namespace tundrex
