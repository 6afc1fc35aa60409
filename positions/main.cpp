// tundrex-positions: shows, exports, imports and forgets the places Tundrex remembers.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "positions/PositionsCommand.h"

#include <iostream>
#include <unistd.h>
#include <vector>

// Collects the process's arguments, working folder and host name, then hands them to
// runPositionsCommand, whose result becomes the exit status.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string workingFolder;
    std::vector<char> buffer(4096);
    // Doubles from 4096 bytes to at most 1 MiB, so the loop also ends when getcwd fails for a
    // reason other than length.
    while (!::getcwd(buffer.data(), buffer.size()) && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    workingFolder = buffer.data();
    char host[256] = {};
    // The last byte stays zero, so a truncated name is still terminated.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    tundrex::PosixFiles files;
    std::ios::sync_with_stdio(false);
    return tundrex::runPositionsCommand(arguments, std::cin, std::cout, std::cerr, files,
                                        tundrex::appDataFolderPath(), workingFolder, host);
}
