/*
 * Runs an external program to its end under a time limit and turns what came back into text for a
 * test's failure message.
 */
#include "tests/support/Commands.h"

#include <QProcess>
#include <QStandardPaths>

namespace tundrex::testing {

std::string CommandRun::describe(const QString& program, const QStringList& arguments) const {
    QString text = program + ' ' + arguments.join(' ') + ": ";
    text += exitCode >= 0 ? QStringLiteral("exit %1").arg(exitCode) : errorText;
    text +=
        "\n--- output\n" + QString::fromUtf8(output) + "--- errors\n" + QString::fromUtf8(errors);
    return text.toStdString();
}

CommandRun runCommand(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CommandRun run;
    // A failed start, a timeout and a crash all end here. The error text is taken before kill,
    // since killing the process would replace a timeout's message with that of a crash.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        run.errorText = "did not finish: " + process.errorString();
        process.kill();
        // Waits for the killed process to go, so the reads below get what it wrote until then.
        process.waitForFinished();
    } else {
        run.exitCode = process.exitCode();
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

QString findCommand(const QString& program) {
    return QStandardPaths::findExecutable(program);
}

} // namespace tundrex::testing
