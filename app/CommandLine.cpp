/*
 * Sorts the program's arguments into one request, then answers the requests that need no window.
 * readCommandLine gathers an answer, a problem and the clips over the whole list and decides
 * between them only after its loop. answerCommandLine takes that result and gives an exit status,
 * or no value when the program is to go on. The rest works out where the program's folder and its
 * help document are.
 */
#include "app/CommandLine.h"

#include "core/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

// --version prints the project's version, the one the About box shows.
#ifndef TUNDREX_VERSION
#error "the build gives the program's version"
#endif

namespace tundrex {

const char* const kUsageText =
    R"(Usage: tundrex [OPTION]... [CLIP]

Plays CLIP (a media file, a playlist, a folder or a URL) and remembers, for every local
clip, the entry and the position where playback stopped: played again, it resumes there.
A relative path is found from the current folder. Without a CLIP the window opens and
waits. One clip at a time: of several, the first is opened and the others are named on
standard error. When Tundrex already runs, its window comes to the front and opens CLIP.

A CLIP that begins and ends with a double quote loses them, unless a file or folder of
that very name exists.

Options:
  -h, --help    shows this text
  --version     shows the version
  --            ends the options: what follows is a clip, even when it begins with -
Qt's own options (such as -platform NAME or -style NAME) are taken by Qt.

Exit status: 0 when the program was closed, 2 on a usage error.
)";

namespace {

const char* const kProgram = "tundrex: ";

bool isQuoted(const std::string& argument) {
    // The size is tested first: front() needs a character, and a lone quote would count as both
    // ends.
    return argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
}

// A failed lookup counts as missing, so a quoted name that cannot be checked loses its quotes.
bool exists(Files& files, const std::string& path) {
    Files::Kind kind = Files::Kind::Missing;
    return files.lookup(path, kind) && kind != Files::Kind::Missing;
}

// A name as a message shows it: control characters escaped, so that a name cannot move the
// terminal's cursor or send it commands.
std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20; unsigned, the bytes of UTF-8 letters go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Room for the backslash, the x, two digits and the closing null: byte 0x1b becomes
            // \x1b.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

CommandLine readCommandLine(const std::vector<std::string>& arguments, Files& files) {
    std::optional<CommandLine::Request> answer;
    std::string problem;
    std::vector<std::string> clips;
    // For "a -- -b" this is 1: "a" is checked as a possible option, the "--" is skipped and "-b"
    // becomes a clip. A second "--" is a clip too. Without "--" it equals the size, so every
    // argument is checked.
    const std::size_t end = optionsEnd(arguments);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (i == end) continue; // the "--" itself
        if (i < end) {
            if (argument == "--help" || argument == "-h" || argument == "--version") {
                if (!answer)
                    answer = argument == "--version" ? CommandLine::Request::Version
                                                     : CommandLine::Request::Help;
                continue;
            }
            // "-" alone is no option: it names a file of that name.
            if (argument.size() > 1 && argument.front() == '-') {
                // Only the first problem is kept, and the loop goes on, since a later --help still
                // wins over it.
                if (problem.empty()) problem = "unknown option '" + printable(argument) + "'";
                continue;
            }
        }
        // A name that exists as given is never changed; quotes that a launcher kept around
        // a name come off.
        const std::string clip = isQuoted(argument) && !exists(files, argument)
                                     ? argument.substr(1, argument.size() - 2)
                                     : argument;
        // Also reached by an argument of just two quotes, once they have come off.
        if (clip.empty()) {
            if (problem.empty()) problem = "an empty argument names no clip";
            continue;
        }
        clips.push_back(clip);
    }

    CommandLine result;
    // An answer hides any problem, and a problem hides the clips: "--bad --help" gives Help.
    if (answer) {
        result.request = *answer;
    } else if (!problem.empty()) {
        result.request = CommandLine::Request::UsageError;
        result.problem = problem;
    } else if (!clips.empty()) {
        result.clip = clips.front();
        // With a single clip this range is empty.
        result.notOpened.assign(clips.begin() + 1, clips.end());
    }
    return result;
}

std::size_t optionsEnd(const std::vector<std::string>& arguments) {
    std::size_t end = 0;
    while (end < arguments.size() && arguments[end] != "--")
        ++end;
    return end;
}

std::optional<int> answerCommandLine(const CommandLine& commandLine, std::ostream& out,
                                     std::ostream& err) {
    switch (commandLine.request) {
    case CommandLine::Request::Help:
        // Flushed before the stream is tested, so that a failed write is seen and gives status 1.
        out << kUsageText << std::flush;
        return out ? 0 : 1;
    case CommandLine::Request::Version:
        out << versionText() << std::flush;
        return out ? 0 : 1;
    case CommandLine::Request::UsageError:
        err << kProgram << commandLine.problem << "\nTry 'tundrex --help'.\n" << std::flush;
        return 2;
    case CommandLine::Request::Run:
        break;
    }
    // Only a run gets here. These names are still raw bytes, so they are escaped now; the name in
    // an unknown option's problem was escaped when it was read.
    for (const std::string& clip : commandLine.notOpened)
        err << kProgram << "one clip at a time: '" << printable(clip) << "' was not opened\n";
    err << std::flush;
    return std::nullopt;
}

std::string versionText() {
    return std::string("Tundrex ") + TUNDREX_VERSION + "\n";
}

QString helpFilePath(const QString& programFolder) {
    QString path = programFolder;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path + QStringLiteral("Tundrex.html");
}

QString programFolder() {
    return programFolderFor(QCoreApplication::applicationDirPath());
}

QString programFolderFor(const QString& executableFolder) {
    // From /usr/bin the folder tried is /usr/bin/../share/tundrex, returned as /usr/share/tundrex.
    // When it is no folder, the executable's own folder is the answer, even if that is named
    // "bin".
    if (QFileInfo(executableFolder).fileName() == QLatin1String("bin")) {
        const QString dataFolder = QDir(executableFolder).absoluteFilePath("../share/tundrex");
        if (QFileInfo(dataFolder).isDir()) return QDir::cleanPath(dataFolder);
    }
    return executableFolder;
}

} // namespace tundrex
