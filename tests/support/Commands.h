#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tundrex::testing {

// What a finished command gave back. exitCode stays -1 when it could not start, crashed or
// ran too long; errorText then says why.
struct CommandRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
    QString errorText;

    bool succeeded() const { return exitCode == 0; }
    // The command line, its exit and both streams, for a failure message.
    std::string describe(const QString& program, const QStringList& arguments) const;
};

// Runs a program (looked up in PATH) to its end, with its own output and error streams.
CommandRun
runCommand(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 120000);

// The program's full path from PATH, or an empty text when it is not installed.
QString findCommand(const QString& program);

} // namespace tundrex::testing
