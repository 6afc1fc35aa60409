#pragma once

#include <cstdint>
#include <string>

namespace tundrex {

class Files;
class Messages;

// Side files: "<clip key>.tundrexPosition" beside the clip, used when there is no
// application-data folder. One line: entry (from 1), a comma, seconds, CR LF.
enum class SideFileResult { Missing, Unreadable, Found };

void WriteSideFile(Files& files, Messages& messages, const std::string& key, std::int16_t entryNum,
                   double posSec);
SideFileResult ReadSideFile(Files& files, Messages& messages, const std::string& key,
                            std::int16_t& entryNum, double& posSec);

// The line as it is written, locale-independent: "2,754.213\r\n".
std::string SideFileLine(std::int16_t entryNum, double posSec);

} // namespace tundrex
