#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

class Files;

// What "tundrex-positions" prints for --help.
extern const char* const kPositionsHelp;

// Runs "tundrex-positions" with its arguments (without the program name) on the store under
// the application-data folder (none when there is none): 0 on success, 1 with a message on bad
// input or a store it cannot read or write, 2 on a usage error. Relative paths are taken from
// workingFolder. host: this computer's name, which the sync folder's files show; without it a
// forget is not carried to the sync folder.
int runPositionsCommand(const std::vector<std::string>& arguments, std::istream& in,
                        std::ostream& out, std::ostream& err, Files& files,
                        const std::optional<std::string>& appDataFolder,
                        const std::string& workingFolder, const std::string& host = {});

// A stored position as h:mm:ss.mmm, as the resume would take it.
std::string formatPosition(double seconds);

} // namespace tundrex
