#pragma once

#include <QString>
#include <QStringList>

namespace tundrex {

// Starting another program without waiting for it, behind an interface so that tests can see
// what would be started. The real one is DetachedProcessStarter.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Splits `commandLine` into a program and its arguments (double quotes group, as a shell
    // would read plain words, but no shell runs) and starts it. False when nothing started.
    virtual bool startCommandLine(const QString& commandLine) = 0;
    // Starts the program file `programPath` with no arguments. False when it did not start.
    virtual bool startProgram(const QString& programPath) = 0;
};

// Splits a command line the way startCommandLine does; empty when there is no program in it.
QStringList splitCommandLine(const QString& commandLine);

class DetachedProcessStarter final : public ProcessStarter {
public:
    bool startCommandLine(const QString& commandLine) override;
    bool startProgram(const QString& programPath) override;
};

} // namespace tundrex
