#include "store/SideFiles.h"

#include "core/Files.h"
#include "core/Messages.h"
#include "store/ReplaceFile.h"
#include "store/StandardErrorMessages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace tundrex {

namespace {

const char kExtension[] = ".tundrexPosition";
// The file holds one short line; a longer one is read no further than this.
constexpr std::size_t kReadLimit = 4096;

const char* const kSaveTitle = "Error Saving Position";
const char* const kLoadTitle = "Error Loading Position";

// posSec in its shortest decimal form of at most 15 significant digits, without exponent or
// trailing zeros, "." whatever the locale. Below one second it starts with "0." (0.5, not
// .5). A value that is not finite cannot come from a millisecond count; it is written as 0 so
// that the file stays readable.
std::string formatSeconds(double posSec) {
    if (!std::isfinite(posSec) || posSec == 0) return "0";
    char buffer[32];
    auto end =
        std::to_chars(buffer, buffer + sizeof buffer, posSec, std::chars_format::scientific, 14)
            .ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer)); // -d.ddde-dd
    // At the top of the range, 15 digits round past the largest double; one unit less in the
    // last digit keeps the line readable.
    double check = 0;
    if (std::from_chars(buffer, end, check).ec == std::errc::result_out_of_range)
        --buffer[text.find('e') - 1];
    std::string result;
    if (text.front() == '-') {
        result = "-";
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    std::string digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
    digits.erase(digits.find_last_not_of('0') + 1);
    std::string_view exponentText = text.substr(e + 1);
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    const int integerDigits = exponent + 1;
    const int digitCount = static_cast<int>(digits.size());
    if (integerDigits <= 0)
        result += "0." + std::string(static_cast<std::size_t>(-integerDigits), '0') + digits;
    else if (integerDigits >= digitCount)
        result += digits + std::string(static_cast<std::size_t>(integerDigits - digitCount), '0');
    else
        result += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    return result;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool endsValue(char c) {
    return c == ',' || c == '\r' || c == '\n';
}

// The next value: blanks before it skipped, running to a comma, a line end or the end of the
// text, blanks after it dropped. False at the end of the text or when the value is empty.
bool nextValue(std::string_view& text, std::string_view& value) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !endsValue(text[end]))
        ++end;
    value = text.substr(start, end - start);
    while (!value.empty() && isBlank(value.back()))
        value.remove_suffix(1);
    // A CR LF pair is one line end.
    std::size_t next = end;
    if (next < text.size()) next += text.substr(next, 2) == "\r\n" ? 2 : 1;
    text.remove_prefix(next);
    return !value.empty();
}

// The whole value must be the number: letters or digits beyond the type make it unreadable.
template <typename Number> bool parseValue(std::string_view value, Number& number) {
    const char* end = value.data() + value.size();
    auto [at, error] = std::from_chars(value.data(), end, number);
    return error == std::errc() && at == end;
}

bool parseLine(std::string_view text, std::int16_t& entryNum, double& posSec) {
    std::string_view entryText, positionText;
    if (!nextValue(text, entryText) || !nextValue(text, positionText)) return false;
    return parseValue(entryText, entryNum) && parseValue(positionText, posSec) &&
           std::isfinite(posSec);
}

} // namespace

std::string sideFileLine(std::int16_t entryNum, double posSec) {
    return std::to_string(entryNum) + "," + formatSeconds(posSec) + "\r\n";
}

void writeSideFile(Files& files, Messages& messages, const std::string& key, std::int16_t entryNum,
                   double posSec) {
    const std::string path = key + kExtension;
    // A folder or a device is no side file to write over. The new line replaces the side file
    // whole, so that a crash never leaves it empty, and a symbolic link there is replaced by a
    // plain file, never written through.
    // A side file its owner may not write (by its mode, so that root too leaves it) is the
    // user's to keep as it is.
    constexpr std::uint32_t kOwnerWrite = 0200;
    Files::Kind kind = Files::Kind::Missing;
    ReplaceResult result = ReplaceResult::OpenFailed;
    const auto writable = [&] {
        const std::optional<std::uint32_t> mode = files.permissions(path);
        return !mode || (*mode & kOwnerWrite) != 0;
    };
    if (!key.empty() && files.lookup(path, kind) &&
        (kind == Files::Kind::Missing || (kind == Files::Kind::File && writable()))) {
        const std::string line = sideFileLine(entryNum, posSec);
        result = replaceFile(files, path,
                             [&](int fd) { return files.write(fd, line.data(), line.size()); });
    }
    switch (result) {
    case ReplaceResult::Replaced:
        break;
    case ReplaceResult::OpenFailed:
        messages.show("Error opening the *.tundrexPosition file!", MessageIcon::Error, kSaveTitle);
        break;
    case ReplaceResult::WriteFailed:
        messages.show("Error writing to the *.tundrexPosition file!", MessageIcon::Error,
                      kSaveTitle);
        break;
    case ReplaceResult::FolderNotFlushed:
        // The new line is in place; a crash can at worst bring back the old one.
        std::fprintf(stderr,
                     "Tundrex: %s is written, but its folder could not be flushed to disk\n",
                     path.c_str());
        break;
    }
}

SideFileResult readSideFile(Files& files, Messages& messages, const std::string& key,
                            std::int16_t& entryNum, double& posSec) {
    const std::string path = key + kExtension;
    // Only a regular file is opened: a FIFO would block the read, a folder is no side file.
    Files::Kind kind = Files::Kind::Missing;
    if (key.empty() || !files.lookup(path, kind) || kind != Files::Kind::File)
        return SideFileResult::Missing;
    // Nor is a symbolic link read through (it could name any file).
    int fd = files.open(path, Files::OpenMode::ReadOwnEntry);
    if (fd < 0) return SideFileResult::Missing;

    std::string text(kReadLimit, '\0');
    std::int64_t count = files.read(fd, text.data(), text.size());
    files.close(fd);
    std::int16_t entry = 0;
    double position = 0;
    if (count < 0 || !parseLine(std::string_view(text).substr(0, static_cast<std::size_t>(count)),
                                entry, position)) {
        messages.show("Error reading the *.tundrexPosition file!", MessageIcon::Error, kLoadTitle);
        return SideFileResult::Unreadable;
    }
    entryNum = entry;
    posSec = position;
    return SideFileResult::Found;
}

std::optional<StoredPlace> SideFiles::find(const std::string& key) {
    StoredPlace place;
    if (readSideFile(m_files, m_messages, key, place.entryNumber, place.seconds) !=
        SideFileResult::Found)
        return std::nullopt;
    return place;
}

void SideFiles::record(const std::string& key, const StoredPlace& place) {
    writeSideFile(m_files, m_messages, key, place.entryNumber, place.seconds);
}

void SideFiles::checkpoint(const std::string& key, const StoredPlace& place) {
    // A checkpoint's failure is not shown: the next save reports.
    StandardErrorMessages quiet;
    writeSideFile(m_files, quiet, key, place.entryNumber, place.seconds);
}

void SideFiles::forget(const std::string& key) {
    if (key.empty()) return;
    const std::string path = key + kExtension;
    std::string target;
    Files::Kind kind = Files::Kind::Missing;
    // A link is removed as the entry it is; only a look-up that follows it could miss it.
    const bool isLink = m_files.readLink(path, target) && !target.empty();
    if (!isLink && (!m_files.lookup(path, kind) || kind != Files::Kind::File)) return;
    if (!m_files.remove(path)) {
        std::fprintf(stderr, "tundrex: %s could not be removed\n", path.c_str());
        return;
    }
    if (!m_files.syncDirectory(folderOf(path)))
        std::fprintf(stderr,
                     "Tundrex: %s is removed, but its folder could not be flushed to disk\n",
                     path.c_str());
}

} // namespace tundrex
