#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tundrex {

class Files;

// What the arguments after the program's name ask for. They are bytes, as the shell or the
// file manager gave them, so a name that is not UTF-8 reaches the clip unchanged.
struct CommandLine {
    enum class Request { Run, Help, Version, UsageError };
    Request request = Request::Run;
    std::string clip;                   // the clip to open; empty when none is named
    std::vector<std::string> notOpened; // the clips after it: one clip at a time
    std::string problem;                // what is wrong, for a usage error
};

// Takes the arguments one by one. "--help" or "-h", and "--version", win wherever they stand
// among the options; otherwise an unknown option or an empty argument is a usage error. After
// "--" every argument is a clip. A clip that begins and ends with a double quote loses the
// two, unless a file or folder of that very name exists (looked up from the working folder).
CommandLine readCommandLine(const std::vector<std::string>& arguments, Files& files);

// How many arguments come before "--" (all of them without one): the only ones that Qt may
// take its own options from.
std::size_t optionsEnd(const std::vector<std::string>& arguments);

// Answers what needs no window: the usage text or the version on `out` (status 0), a usage
// error on `err` (status 2). For a run it only says on `err` which clips are not opened, and
// gives no status: the program goes on.
std::optional<int> answerCommandLine(const CommandLine& commandLine, std::ostream& out,
                                     std::ostream& err);

// What --help and --version print.
extern const char* const kUsageText;
std::string versionText();

// The help document in the program's folder: the folder, "/" unless it already ends with one,
// then "Tundrex.html".
QString helpFilePath(const QString& programFolder);

// The folder that holds the program's files: the executable's folder when run from the build,
// <prefix>/share/tundrex when the executable is installed in <prefix>/bin beside that folder.
QString programFolder();
// The same rule for an executable in executableFolder.
QString programFolderFor(const QString& executableFolder);

} // namespace tundrex
