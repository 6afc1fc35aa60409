#pragma once

#include <cstdint>
#include <iconv.h>
#include <string>

namespace tundrex {

// Turns one- and two-byte codes of a Windows ANSI code page (1252, 932, ...) into characters,
// through glibc's iconv converter "CP<page>".
class AnsiCodePage {
public:
    explicit AnsiCodePage(int page);
    ~AnsiCodePage();
    AnsiCodePage(const AnsiCodePage&) = delete;
    AnsiCodePage& operator=(const AnsiCodePage&) = delete;

    // Appends the one character that code forms (a single byte below 0x100, otherwise the
    // lead byte in bits 8 to 15 and the trail byte in bits 0 to 7). Appends nothing and returns
    // false when the page has no such character, or when the bytes make more than one.
    bool appendCharacter(std::u16string& out, std::int32_t code);

private:
    iconv_t m_converter;
};

} // namespace tundrex
