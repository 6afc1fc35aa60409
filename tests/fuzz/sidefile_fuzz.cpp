// readSideFile on a side file holding any bytes, and the written line read back. A read either
// gives an entry and a finite position that are exactly what the file's first two values say,
// or reports the file as unreadable with its one message and changes nothing; every line the
// program writes reads back as the values it was written from.
#include "platform/PosixFiles.h"
#include "store/SideFiles.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MessageRecorder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>

using namespace tundrex;
using namespace tundrex::fuzzing;
using tundrex::testing::MessageRecorder;

namespace {

const std::string& SideFolder() {
    static const std::string folder = [] {
        std::string path = ScratchFolder() + "/side";
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The file's value texts as the format has them: blanks skipped, ended by a comma or a line end.
std::string_view NextValue(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    std::size_t end = text.find_first_of(",\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(start, end - start);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    text.remove_prefix(end == text.size() ? end : end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    return value;
}

void CheckFound(std::string_view text, std::int16_t entry, double position) {
    FUZZ_CHECK(std::isfinite(position));
    std::string entryText(NextValue(text));
    std::string positionText(NextValue(text));
    // The entry is a plain decimal integer; strtoll reads the same number.
    FUZZ_CHECK(!entryText.empty());
    for (std::size_t i = 0; i < entryText.size(); ++i)
        FUZZ_CHECK((entryText[i] >= '0' && entryText[i] <= '9') || (i == 0 && entryText[i] == '-'));
    errno = 0;
    char* end = nullptr;
    long long entryValue = std::strtoll(entryText.c_str(), &end, 10);
    FUZZ_CHECK(errno == 0 && *end == '\0' && entryValue == entry);
    // The position is a decimal number; strtod, correctly rounded too, reads the same double.
    FUZZ_CHECK(!positionText.empty() &&
               positionText.find_first_not_of("0123456789.eE+-") == std::string::npos);
    FUZZ_CHECK(positionText[0] != '+');
    double positionValue = std::strtod(positionText.c_str(), &end);
    FUZZ_CHECK(*end == '\0');
    FUZZ_CHECK(positionValue == position && std::signbit(positionValue) == std::signbit(position));
}

// What the writer promises of a line: "<entry>,<seconds>\r\n", digits, "-" and "." only, no
// exponent, no trailing zero after a decimal point, at most 15 significant digits.
void CheckLineForm(const std::string& line) {
    FUZZ_CHECK(line.size() >= 5 && line.compare(line.size() - 2, 2, "\r\n") == 0);
    FUZZ_CHECK(line.find_first_not_of("0123456789-.,\r\n") == std::string::npos);
    std::size_t comma = line.find(',');
    FUZZ_CHECK(comma != std::string::npos && line.find(',', comma + 1) == std::string::npos);
    std::string seconds = line.substr(comma + 1, line.size() - comma - 3);
    FUZZ_CHECK(!seconds.empty());
    std::size_t point = seconds.find('.');
    if (point != std::string::npos) {
        FUZZ_CHECK(seconds.back() != '0' && seconds.back() != '.');
        FUZZ_CHECK(point > 0 && seconds[point - 1] >= '0' && seconds[point - 1] <= '9');
    }
    std::string digits;
    for (char c : seconds)
        if (c >= '0' && c <= '9') digits.push_back(c);
    std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos) {
        std::size_t last = digits.find_last_not_of('0');
        FUZZ_CHECK(last - first + 1 <= 15);
    }
}

void CheckRoundTrip(PosixFiles& files, std::int16_t entry, double position) {
    const std::string key = SideFolder() + "/written";
    MessageRecorder messages;
    writeSideFile(files, messages, key, entry, position);
    FUZZ_CHECK(messages.shown.empty());
    const std::string line = ReadWholeFile(key + ".tundrexPosition");
    FUZZ_CHECK(line == sideFileLine(entry, position));
    CheckLineForm(line);

    std::int16_t readEntry = 0;
    double readPosition = 0;
    FUZZ_CHECK(readSideFile(files, messages, key, readEntry, readPosition) ==
               SideFileResult::Found);
    FUZZ_CHECK(messages.shown.empty());
    FUZZ_CHECK(readEntry == entry);
    // A position that is no finite number is written as the start of the entry.
    const double expected = std::isfinite(position) ? position : 0.0;
    const double tolerance =
        std::max(std::fabs(expected) * 1e-14, std::numeric_limits<double>::denorm_min());
    FUZZ_CHECK(std::fabs(readPosition - expected) <= tolerance);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const std::string key = SideFolder() + "/clip";
    WriteWholeFile(key + ".tundrexPosition", data, size);

    MessageRecorder messages;
    std::int16_t entry = 12345;
    double position = -7.25;
    const SideFileResult result = readSideFile(files, messages, key, entry, position);
    FUZZ_CHECK(result != SideFileResult::Missing); // the file is there and readable
    if (result == SideFileResult::Found) {
        FUZZ_CHECK(messages.shown.empty());
        CheckFound(std::string_view(reinterpret_cast<const char*>(data),
                                    std::min<std::size_t>(size, 4096)),
                   entry, position);
        CheckRoundTrip(files, entry, position);
    } else {
        FUZZ_CHECK(messages.shown.size() == 1);
        FUZZ_CHECK(messages.shown[0].text == "Error reading the *.tundrexPosition file!");
        FUZZ_CHECK(messages.shown[0].icon == MessageIcon::Error);
        FUZZ_CHECK(messages.shown[0].title == "Error Loading Position");
        FUZZ_CHECK(entry == 12345 && position == -7.25); // nothing given back
    }

    // Any entry and any double, NaN and infinities included, as the writer gets them.
    InputReader reader(data, size);
    const auto rawEntry = reader.little<std::int16_t>();
    const auto rawPosition = reader.little<double>();
    CheckRoundTrip(files, rawEntry, rawPosition);
    return 0;
}
