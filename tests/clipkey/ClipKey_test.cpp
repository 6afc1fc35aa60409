#include "clipkey/ClipKey.h"

#include <QString>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using namespace std::string_view_literals;

// Windows rows run on both ANSI code pages unless they name one.
enum class Style { Linux, Windows, Windows1252, Windows932 };

struct KeyCase {
    Style style;
    std::string_view source; // Windows rows in UTF-8, turned into 16-bit characters below
    std::string_view key;
    const char* behaviour;
};

// Each example as the Windows style has it, followed by the same case on Linux; then the
// cases that only the Linux style has.
const KeyCase kKeyCases[] = {
    {Style::Windows, R"(C:\Music\Talk.rm)", R"(C:\Music\Talk)", "a path loses its extension"},
    {Style::Linux, "/home/u/Music/Talk.rm", "/home/u/Music/Talk", "a path loses its extension"},
    {Style::Windows, R"(C:\Music\Talk)", R"(C:\Music\Talk)", "no extension: the path itself"},
    {Style::Linux, "/home/u/Music/Talk", "/home/u/Music/Talk", "no extension: the path itself"},
    {Style::Windows, R"(C:\Music.2004\Talk)", R"(C:\Music.2004\Talk)", "a dot in a folder"},
    {Style::Linux, "/home/u/Music.2004/Talk", "/home/u/Music.2004/Talk", "a dot in a folder"},
    {Style::Windows, R"(C:\Music\Talk.part1.rm)", R"(C:\Music\Talk.part1)", "last extension"},
    {Style::Linux, "/home/u/Music/Talk.part1.rm", "/home/u/Music/Talk.part1", "last extension"},
    {Style::Windows, R"(C:\Music\Talk.mp3)", R"(C:\Music\Talk)", "extensions share a key"},
    {Style::Linux, "/home/u/Music/Talk.mp3", "/home/u/Music/Talk", "extensions share a key"},
    {Style::Windows, R"(C:\Music\.rm)", R"(C:\Music\)", "a name that is all extension"},
    {Style::Linux, "/home/u/Music/.rm", "/home/u/Music/", "a name that is all extension"},
    {Style::Linux, "/home/u/Season.1/", "/home/u/Season.1", "a folder keeps its whole path"},
    {Style::Linux, "/home/u/Talks/", "/home/u/Talks", "a folder without a dot"},
    {Style::Linux, "file:///home/u/Season.1/", "/home/u/Season.1", "a folder's file URL"},
    {Style::Linux, "/", "/", "the root folder keeps its slash"},
    {Style::Windows, R"(C:\Music.2004\)", R"(C:\Music.2004\)", "Windows: no folder rule"},
    {Style::Windows, "C:/Music/Talk.rm", "C:/Music/Talk", "the other slash stays in a path"},
    {Style::Linux, R"(/home/u/Talk\Part.rm)", R"(/home/u/Talk\Part)", "the other slash stays"},
    {Style::Windows, "C:/Music.2004/Talk", "C:/Music", "the other slash separates nothing"},
    {Style::Linux, R"(/home/u/Music.2004\Talk)", "/home/u/Music",
     "the other slash separates nothing"},
    {Style::Windows, "file:///C:/Music/Talk.rm", R"(C:\Music\Talk)", "a file URL"},
    {Style::Windows, "file://C:/Music/Talk.rm", R"(C:\Music\Talk)", "a file URL, two slashes"},
    {Style::Linux, "file:///home/u/Music/Talk.rm", "/home/u/Music/Talk", "a file URL"},
    {Style::Linux, "file://localhost/home/u/Music/Talk.rm", "/home/u/Music/Talk", "localhost"},
    {Style::Linux, "file://server/home/u/Talk.rm", "", "a file URL of another host"},
    {Style::Linux, "file://localhost", "", "localhost without a path"},
    {Style::Windows, "file:///C:/My%20Music/Talk.rm", R"(C:\My Music\Talk)", "an escape"},
    {Style::Linux, "file:///home/u/My%20Music/Talk.rm", "/home/u/My Music/Talk", "an escape"},
    {Style::Windows, "file:///C:/a%2fb.rm", R"(C:\a/b)", "an escaped slash stays a slash"},
    {Style::Windows, "file:///C:/a%2Fb.rm", R"(C:\a/b)", "an escaped slash, upper case"},
    {Style::Linux, "file:///home/u/a%2fb.rm", "/home/u/a/b", "an escaped slash"},
    {Style::Linux, "file:///home/u/a%5Cb.rm", R"(/home/u/a\b)", "an escaped backslash"},
    {Style::Windows, "file:///C:/%41b.rm", R"(C:\Ab)", "a single-byte escape"},
    {Style::Windows, "file:///C:/Talk%2", "", "the path ends inside an escape"},
    {Style::Windows, "file:///C:/Talk%", "", "the path ends with a %"},
    {Style::Windows, "file:///C:/%G0.rm", "", "no hexadecimal digit"},
    {Style::Windows, "file:///C:/%%41.rm", "", "a % where a digit belongs"},
    {Style::Windows, "file:///C:/% 1.rm", "", "a blank where a digit belongs"},
    {Style::Linux, "file:///home/u/Talk%2", "", "the path ends inside an escape"},
    {Style::Linux, "file:///home/u/Talk%", "", "the path ends with a %"},
    {Style::Linux, "file:///home/u/%G0.rm", "", "no hexadecimal digit"},
    {Style::Linux, "file:///home/u/%%41.rm", "", "a % where a digit belongs"},
    {Style::Linux, "file:///home/u/%4", "", "half an escape"},
    {Style::Windows, "file:///C:/Talk%E9.rm", "", "a lead byte without its trail byte"},
    {Style::Linux, "file:///home/u/Talk%E9.rm", "", "a lone Latin-1 byte is no UTF-8"},
    {Style::Windows932, "file:///C:/%82%A0x.rm", R"(C:\あx)", "a double-byte character"},
    {Style::Windows1252, "file:///C:/%82%A0x.rm", R"(C:\x)", "no double bytes on this page"},
    {Style::Windows932, "file:///C:/%82y%A0.rm", R"(C:\yあ)", "a plain character between"},
    {Style::Windows1252, "file:///C:/%82y%A0.rm", R"(C:\y)", "a plain character between"},
    {Style::Windows932, "file:///C:/a%85%40b.rm", R"(C:\ab)", "a pair the page lacks"},
    {Style::Linux, "file:///home/u/%E3%81%82x.rm", "/home/u/あx", "a three-byte character"},
    {Style::Linux, "file:///home/u/Caf%C3%A9.rm", "/home/u/Café", "a two-byte character"},
    {Style::Linux, "file:///home/u/Caf%c3%a9.rm", "/home/u/Café", "lower-case digits"},
    {Style::Linux, "file:///home/u/%F0%9F%8E%B5.mp3", "/home/u/🎵", "a four-byte character"},
    {Style::Linux, "file:///home/u/Café.rm", "/home/u/Café", "UTF-8 that is not escaped"},
    {Style::Linux, "file:///home/u/%C3.rm", "", "a character cut short"},
    {Style::Linux, "file:///home/u/%80.rm", "", "a trail byte alone"},
    {Style::Linux, "file:///home/u/%C0%AF.rm", "", "an overlong form"},
    {Style::Linux, "file:///home/u/%ED%A0%80.rm", "", "a surrogate"},
    {Style::Linux, "file:///home/u/%F4%90%80%80.rm", "", "beyond Unicode"},
    {Style::Linux, "file:///home/u/%FF.rm", "", "a byte that UTF-8 never uses"},
    {Style::Windows, "rtsp://server/Talk.rm", "", "a stream"},
    {Style::Windows, "FILE:///C:/Talk.rm", "", "the scheme is lower case only"},
    {Style::Linux, "rtsp://server/Talk.rm", "", "a stream"},
    {Style::Linux, "FILE:///home/u/Talk.rm", "", "the scheme is lower case only"},
    {Style::Linux, "/home/u/odd://name.rm", "", ":// anywhere makes a URL"},
    {Style::Windows, "", "", "the empty source"},
    {Style::Linux, "", "", "the empty source"},
    {Style::Linux, "/home/u/My%20Music/Talk.rm", "/home/u/My%20Music/Talk",
     "a path has no escapes"},
    {Style::Linux, "file:/home/u/Talk.rm", "file:/home/u/Talk", "no :// is a path"},
    {Style::Linux, "/home/u/\xff.rm", "/home/u/\xff", "a path keeps its bytes"},
    {Style::Linux, "file:///home/u/a%00b.rm", "", "an escaped NUL"},
    {Style::Linux, "file:///home/u/a%0Ab.rm", "", "an escaped line end"},
    {Style::Linux, "file:///home/u/a%7Fb.rm", "", "an escaped DEL"},
    {Style::Linux, "/home/u/a\0b.rm"sv, "", "a NUL in a path"},
    {Style::Linux, "/home/u/a\nb.rm", "", "a line end in a path"},
    {Style::Linux, "/home/u/a\tb.rm", "", "a tab in a path"},
    {Style::Linux,
     "/home/u/a\xC2\x80"
     "b.rm",
     "", "the first C1 control character"},
    {Style::Linux,
     "/home/u/a\xC2\x85"
     "b.rm",
     "", "NEXT LINE, a C1 control character"},
    {Style::Linux,
     "/home/u/a\xC2\x9F"
     "b.rm",
     "", "the last C1 control character"},
    {Style::Linux, "file:///home/u/a%C2%85b.rm", "", "an escaped C1 control character"},
    {Style::Linux, "file:///home/u/a%c2%9fb.rm", "", "an escaped C1, lower-case digits"},
    {Style::Linux,
     "/home/u/a\xC2\xA0"
     "b.rm",
     "/home/u/a\xC2\xA0"
     "b",
     "a no-break space just past C1"},
    {Style::Linux,
     "/home/u/a\xC2\x7F"
     "b.rm",
     "", "DEL after a lead byte"},
    {Style::Linux,
     "/home/u/\xC3\x85"
     "ngstr\xC3\xB6m.rm",
     "/home/u/\xC3\x85"
     "ngstr\xC3\xB6m",
     "a trail byte of the C1 range after another lead byte"},
    {Style::Linux, "/home/u/\xE2\x80\x85x.rm", "/home/u/\xE2\x80\x85x",
     "a three-byte character ending in 85"},
    {Style::Linux, "/home/u/\x85x.rm", "/home/u/\x85x", "a lone byte 85 is no character"},
    {Style::Windows, "C:\\a\u0085b.rm", "", "NEXT LINE, a C1 control character"},
    {Style::Windows, "C:\\a\u0080b.rm", "", "the first C1 control character"},
    {Style::Windows, "C:\\a\u009Fb.rm", "", "the last C1 control character"},
    {Style::Windows, "C:\\a\u00A0b.rm", "C:\\a\u00A0b", "a no-break space just past C1"},
    {Style::Windows, "C:\\a\u2026b.rm", "C:\\a\u2026b", "an ellipsis is no control character"},
    {Style::Windows, "file:///C:/a%00b.rm", "", "an escaped NUL"},
    {Style::Windows,
     "C:\\a\x01"
     "b.rm",
     "", "a control character in a path"},
};

std::u16string Utf16(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

TEST(ClipKey, EveryCaseGivesItsKey) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(std::string(c.behaviour) + ": " + std::string(c.source));
        switch (c.style) {
        case Style::Linux:
            EXPECT_EQ(clipKeyFor(c.source), c.key);
            break;
        case Style::Windows:
            EXPECT_EQ(clipKeyForWindows(Utf16(c.source), 1252), Utf16(c.key));
            EXPECT_EQ(clipKeyForWindows(Utf16(c.source), 932), Utf16(c.key));
            break;
        case Style::Windows1252:
            EXPECT_EQ(clipKeyForWindows(Utf16(c.source), 1252), Utf16(c.key));
            break;
        case Style::Windows932:
            EXPECT_EQ(clipKeyForWindows(Utf16(c.source), 932), Utf16(c.key));
            break;
        }
    }
}

TEST(ClipKey, AnUnknownCodePageAppendsNothingForAnEscape) {
    EXPECT_EQ(clipKeyForWindows(u"file:///C:/a%41b.rm", 99999), u"C:\\ab");
}

TEST(ClipKey, TheHexDigitErrorNeverLeavesTheDerivation) {
    for (std::string_view source : {"file:///C:/%G0.rm", "file:///C:/%%41", "file:///C:/% 1"}) {
        EXPECT_NO_THROW(EXPECT_EQ(clipKeyFor(source), "")) << source;
        EXPECT_NO_THROW(EXPECT_EQ(clipKeyForWindows(Utf16(source), 932), u"")) << source;
    }
}

struct DigitCase {
    char16_t c;
    int value; // -1: raises error 513
};

TEST(HexDigitValue, DigitsOfBothCasesAndNothingElse) {
    const DigitCase cases[] = {
        {u'0', 0},  {u'9', 9},   {u'A', 10},      {u'a', 10},      {u'F', 15},
        {u'f', 15}, {u'c', 12},  {u'D', 13},      {u'/', -1},      {u':', -1},
        {u'@', -1}, {u'G', -1},  {u'`', -1},      {u'g', -1},      {u' ', -1},
        {u'%', -1}, {u'\0', -1}, {u'\uFF21', -1}, {u'\u00E9', -1},
    };
    for (const DigitCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        if (c.value >= 0) {
            EXPECT_EQ(hexDigitValue(c.c), c.value);
            continue;
        }
        try {
            hexDigitValue(c.c);
            ADD_FAILURE() << "no error raised";
        } catch (const HexDigitError& e) {
            EXPECT_EQ(e.number, 513);
            EXPECT_STREQ(e.text, "Not valid hexadecimal character");
        }
    }
}

TEST(CombineHexDigit, FoldsTheDigitAtItsWeightByExclusiveOr) {
    struct Case {
        std::int32_t code;
        std::int16_t position;
        std::int32_t digit;
        std::int32_t result;
    };
    const Case cases[] = {
        {0, 0, 5, 0x5},         {0, 1, 0xA, 0xA0},        {0, 2, 3, 0x300},
        {0, 3, 8, 0x8000},      {0, 4, 7, 0x7},           {0, -1, 7, 0x7},
        {0x8000, 2, 2, 0x8200}, {0x8200, 1, 0xA, 0x82A0}, {0x82A0, 0, 0, 0x82A0},
        {0xF0, 1, 0xF, 0x0},    {0x13, 0, 0x3, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << " " << c.position << " " << c.digit);
        EXPECT_EQ(combineHexDigit(c.code, c.position, c.digit), c.result);
    }
}

TEST(RaiseHexError, RaisesOnlyError513) {
    for (int number : {0, 1, 512, 514, -513})
        EXPECT_NO_THROW(raiseHexError(number)) << number;
    try {
        raiseHexError(513);
        ADD_FAILURE() << "no error raised";
    } catch (const HexDigitError& e) {
        EXPECT_EQ(e.number, 513);
        EXPECT_STREQ(e.text, "Not valid hexadecimal character");
    }
}

TEST(Utf8, WellFormedTextOnly) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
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
