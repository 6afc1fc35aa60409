/*
 * Checks how the source of a clip, a path or a URL, is turned into its key, and which sources get
 * none. clipKeyFor is run over a table of sources and expected keys, then over characters in and
 * around the hexadecimal ranges, placed inside an escape. isValidUtf8 is checked apart from the
 * keys: a key is a string of bytes, and some sequences that the table expects a key to keep are
 * refused as text by the last test.
 */
#include "clipkey/ClipKey.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using namespace std::string_view_literals;

// The views carry a length, which matters because a source may hold a NUL: the case written with
// the sv suffix keeps the bytes after it, where a view made from a plain literal would stop there.
// An empty key means that the source has none.
struct KeyCase {
    std::string_view source;
    std::string_view key;
    const char* behaviour;
};

// A source containing :// is taken as a URL, and only file URLs without a host or with localhost
// get a key. Escapes are decoded in URLs alone. The extension starts at the last dot after the
// last slash: in /home/u/Music.2004\Talk the last slash stands before Music, so the cut falls at
// .2004 and leaves /home/u/Music. Some literals are split after an escape such as \x01 because C++
// would read the b that follows as one more hexadecimal digit.
const KeyCase kKeyCases[] = {
    {"/home/u/Music/Talk.rm", "/home/u/Music/Talk", "a path loses its extension"},
    {"/home/u/Music/Talk", "/home/u/Music/Talk", "no extension: the path itself"},
    {"/home/u/Music.2004/Talk", "/home/u/Music.2004/Talk", "a dot in a folder"},
    {"/home/u/Music/Talk.part1.rm", "/home/u/Music/Talk.part1", "last extension"},
    {"/home/u/Music/Talk.mp3", "/home/u/Music/Talk", "extensions share a key"},
    {"/home/u/Music/.rm", "/home/u/Music/", "a name that is all extension"},
    {"/home/u/Season.1/", "/home/u/Season.1", "a folder keeps its whole path"},
    {"/home/u/Talks/", "/home/u/Talks", "a folder without a dot"},
    {"file:///home/u/Season.1/", "/home/u/Season.1", "a folder's file URL"},
    {"/", "/", "the root folder keeps its slash"},
    {R"(/home/u/Talk\Part.rm)", R"(/home/u/Talk\Part)", "the other slash stays"},
    {R"(/home/u/Music.2004\Talk)", "/home/u/Music", "the other slash separates nothing"},
    {"file:///home/u/Music/Talk.rm", "/home/u/Music/Talk", "a file URL"},
    {"file://localhost/home/u/Music/Talk.rm", "/home/u/Music/Talk", "localhost"},
    {"file://server/home/u/Talk.rm", "", "a file URL of another host"},
    {"file://localhost", "", "localhost without a path"},
    {"file:///home/u/My%20Music/Talk.rm", "/home/u/My Music/Talk", "an escape"},
    {"file:///home/u/a%2fb.rm", "/home/u/a/b", "an escaped slash"},
    {"file:///home/u/a%2Fb.rm", "/home/u/a/b", "an escaped slash, upper case"},
    {"file:///home/u/a%5Cb.rm", R"(/home/u/a\b)", "an escaped backslash"},
    {"file:///home/u/%41b.rm", "/home/u/Ab", "a single-byte escape"},
    {"file:///home/u/Talk%2", "", "the path ends inside an escape"},
    {"file:///home/u/Talk%", "", "the path ends with a %"},
    {"file:///home/u/%G0.rm", "", "no hexadecimal digit"},
    {"file:///home/u/%%41.rm", "", "a % where a digit belongs"},
    {"file:///home/u/% 1.rm", "", "a blank where a digit belongs"},
    {"file:///home/u/%4", "", "half an escape"},
    {"file:///home/u/Talk%E9.rm", "/home/u/Talk\xE9", "a Latin-1 name keeps its bytes"},
    {"file:///home/u/%E3%81%82x.rm", "/home/u/あx", "a three-byte character"},
    {"file:///home/u/Caf%C3%A9.rm", "/home/u/Café", "a two-byte character"},
    {"file:///home/u/Caf%c3%a9.rm", "/home/u/Café", "lower-case digits"},
    {"file:///home/u/%F0%9F%8E%B5.mp3", "/home/u/🎵", "a four-byte character"},
    {"file:///home/u/Café.rm", "/home/u/Café", "UTF-8 that is not escaped"},
    {"file:///home/u/%C3.rm", "/home/u/\xC3", "a character cut short is a byte"},
    {"file:///home/u/%80.rm", "/home/u/\x80", "a trail byte alone"},
    {"file:///home/u/%C0%AF.rm", "/home/u/\xC0\xAF", "an overlong form is two bytes, no slash"},
    {"file:///home/u/%ED%A0%80.rm", "/home/u/\xED\xA0\x80", "a surrogate's bytes"},
    {"file:///home/u/%FF.rm", "/home/u/\xFF", "a byte that UTF-8 never uses"},
    {"rtsp://server/Talk.rm", "", "a stream"},
    {"FILE:///home/u/Talk.rm", "", "the scheme is lower case only"},
    {"/home/u/odd://name.rm", "", ":// anywhere makes a URL"},
    {"", "", "the empty source"},
    {"/home/u/My%20Music/Talk.rm", "/home/u/My%20Music/Talk", "a path has no escapes"},
    {"file:/home/u/Talk.rm", "file:/home/u/Talk", "no :// is a path"},
    {"/home/u/\xff.rm", "/home/u/\xff", "a path keeps its bytes"},
    {"file:///home/u/a%00b.rm", "", "an escaped NUL"},
    {"file:///home/u/a%0Ab.rm", "/home/u/a\nb", "an escaped line end is a byte of the name"},
    {"file:///home/u/a%7Fb.rm", "/home/u/a\x7f" "b", "an escaped DEL"},
    {"/home/u/a\0b.rm"sv, "", "a NUL in a path"},
    {"/home/u/a\nb.rm", "/home/u/a\nb", "a line end in a path"},
    {"/home/u/a\tb.rm", "/home/u/a\tb", "a tab in a path"},
    {"/home/u/a\x01"
     "b.rm",
     "/home/u/a\x01"
     "b",
     "a control character in a path"},
    {"/home/u/a\x1F"
     "b.rm",
     "/home/u/a\x1F"
     "b",
     "the byte that marks a long key's digest"},
    {"/home/u/a\xC2\x85"
     "b.rm",
     "/home/u/a\xC2\x85"
     "b",
     "NEXT LINE, a C1 control character"},
    {"file:///home/u/a%C2%85b.rm", "/home/u/a\xC2\x85" "b", "an escaped C1 control character"},
    {"/home/u/\x85x.rm", "/home/u/\x85x", "a lone byte 85 is no character"},
};

TEST(ClipKey, EveryCaseGivesItsKey) {
    for (const KeyCase& c : kKeyCases)
        EXPECT_EQ(clipKeyFor(c.source), c.key) << c.behaviour << ": " << c.source;
}

// Around each range of digits: "/" and ":" by 0 to 9, "@" and "G" by A to F, "`" and "g" by a
// to f. A digit is taken in either place of an escape, anything else in neither.
TEST(ClipKey, EscapesTakeHexadecimalDigitsOfBothCasesOnly) {
    struct DigitCase {
        char c;
        int value; // -1: no digit
    };
    const DigitCase cases[] = {
        {'0', 0},  {'9', 9},  {'A', 10}, {'a', 10}, {'F', 15},    {'f', 15},
        {'c', 12}, {'D', 13}, {'/', -1}, {':', -1}, {'@', -1},    {'G', -1},
        {'`', -1}, {'g', -1}, {' ', -1}, {'%', -1}, {'\xC3', -1},
    };
    for (const DigitCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.c));
        // 0x40 to 0x4F ("@" and "A" to "O") are printable: a digit in the second place gives a key.
        const std::string second = "file:///home/u/%4" + std::string(1, c.c) + ".rm";
        // The digit's value is added to 0x40 to give the expected byte: F is 15, so %4F must
        // become 0x4F, the letter O, and the key /home/u/O. With a character that is no digit the
        // whole source loses its key; the broken escape is not kept as plain text.
        EXPECT_EQ(clipKeyFor(second),
                  c.value < 0 ? "" : "/home/u/" + std::string(1, char(0x40 + c.value)));
        if (c.value < 0) {
            // Only characters that are no digit are tried in the first place here; digits in that
            // place occur in kKeyCases, as in %41 and %E3.
            EXPECT_EQ(clipKeyFor("file:///home/u/%" + std::string(1, c.c) + "1"), "");
        }
    }
}

TEST(Utf8, WellFormedTextOnly) {
    struct Case {
        const char* what;
        // A std::string carries its length, so the NUL case is built with a count of 3; from the
        // literal alone it would end after the a.
        std::string bytes;
        bool valid;
    };
    // Several cases sit at the limits of UTF-8. F4 8F BF BF is U+10FFFF, and F4 90 80 80 would be
    // U+110000. C0 AF and E0 80 AF both spell the slash, 2F, in more bytes than it needs, and ED
    // A0 80 would be D800, the first surrogate. clipKeyFor keeps C0 AF in a key all the same, so a
    // key must not be assumed to pass this check.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "Talk 1.ogg", true},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", true},
        {"the highest character", "\xF4\x8F\xBF\xBF", true},
        {"a NUL is a character", std::string("a\0b", 3), true},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"a stray continuation byte", "a\x80", false},
        {"a cut sequence at the end", "a\xE2\x82", false},
        {"a lead byte without continuation",
         "\xC3"
         "a",
         false},
        {"a byte no sequence starts with", "\xFF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
}

} // namespace
} // namespace tundrex::testing
