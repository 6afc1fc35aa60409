/*
 * Keeps one iconv descriptor open for the object's lifetime and converts one code at a time to
 * UTF-16LE, accepting only a result of a single 16-bit unit.
 */
#include "clipkey/AnsiCodePage.h"

#include <string>

namespace tundrex {

namespace {
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
}

// A page that iconv doesn't know leaves kNoConverter here, and appendCharacter then returns false
// for every code.
AnsiCodePage::AnsiCodePage(int page)
    : m_converter(iconv_open("UTF-16LE", ("CP" + std::to_string(page)).c_str())) {}

AnsiCodePage::~AnsiCodePage() {
    if (m_converter != kNoConverter) iconv_close(m_converter);
}

bool AnsiCodePage::appendCharacter(std::u16string& out, std::int32_t code) {
    if (m_converter == kNoConverter || code < 0 || code > 0xFFFF) return false;
    char bytes[2];
    std::size_t byteCount = 0;
    if (code > 0xFF) bytes[byteCount++] = static_cast<char>(code >> 8);
    bytes[byteCount++] = static_cast<char>(code & 0xFF);

    // Room for two characters, so that a pair of bytes that makes two of them is seen.
    unsigned char units[8];
    char* in = bytes;
    std::size_t inLeft = byteCount;
    char* outAt = reinterpret_cast<char*>(units);
    std::size_t outLeft = sizeof units;
    iconv(m_converter, nullptr, nullptr, nullptr, nullptr); // fresh shift state
    // Two bytes out are one UTF-16 unit; a surrogate pair or two characters would fill four and
    // are refused.
    bool converted =
        iconv(m_converter, &in, &inLeft, &outAt, &outLeft) != static_cast<size_t>(-1) &&
        inLeft == 0 && sizeof units - outLeft == 2;
    if (!converted) return false;
    // Low byte first: 0x82A0 in page 932 gives 0x42, 0x30, so 0x3042.
    out.push_back(static_cast<char16_t>(units[0] | (units[1] << 8)));
    return true;
}

} // namespace tundrex
