/*
 * Starts other programs detached through QProcess, so that they run on independently of this one.
 */
#include "platform/ProcessStart.h"

#include <QProcess>

namespace tundrex {

QStringList splitCommandLine(const QString& commandLine) {
    return QProcess::splitCommand(commandLine);
}

bool DetachedProcessStarter::startCommandLine(const QString& commandLine) {
    QStringList arguments = splitCommandLine(commandLine);
    if (arguments.isEmpty() || arguments.first().isEmpty()) return false;
    const QString program = arguments.takeFirst();
    // The result tells only whether the program was started; how it ends later is not known here.
    return QProcess::startDetached(program, arguments);
}

bool DetachedProcessStarter::startProgram(const QString& programPath) {
    if (programPath.isEmpty()) return false;
    return QProcess::startDetached(programPath, {});
}

} // namespace tundrex
