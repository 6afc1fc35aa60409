#pragma once

// The real program in a process of its own, for process tests: the folders of one user in a
// temporary folder, and one running copy with what it printed through its test hook
// (TUNDREX_TEST_HOOKS, see app/main.cpp).

#include "tests/support/ClipMaker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/stat.h>

namespace tundrex::testing {

inline const QString kProgramPath = QStringLiteral(TUNDREX_BINARY_DIR "/app/tundrex");

// The folders of one user.
struct ProgramHome {
    QTemporaryDir dir{QDir::tempPath() + "/tundrex-home-XXXXXX"};

    ProgramHome() {
        for (const char* sub : {"data", "config", "runtime", "home"})
            QDir(dir.path()).mkpath(sub);
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
    }
    QString runtime() const { return dir.path() + "/runtime"; }
    QString storeFile() const { return dir.path() + "/data/Mirabont/Tundrex.dat"; }
    QString coverFolder() const { return dir.path() + "/cache/Mirabont/Tundrex/covers"; }
    // The offscreen platform (unless told another), no sound, no video output, the test hooks
    // (print unless told others).
    QProcessEnvironment environment(const QString& hooks = "print",
                                    const QString& platform = "offscreen") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_CACHE_HOME", dir.path() + "/cache");
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("HOME", dir.path() + "/home");
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("TUNDREX_MPV_OPTIONS", kTestEngineOptions);
        env.insert("TUNDREX_TEST_HOOKS", hooks);
        // Without a session bus, libdbus would fork dbus-launch on X (for Qt's accessibility
        // bridge and the media controls); a sanitizer build's child then deadlocks on the
        // allocator's lock held by another thread at the fork. A bus that is not there fails
        // at once; tests of the media controls give their own.
        if (!env.contains("DBUS_SESSION_BUS_ADDRESS"))
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tundrex-test-bus");
        return env;
    }
};

// Arguments as bytes, UTF-8 or not.
struct ByteArguments {
    explicit ByteArguments(QByteArrayList arguments) : list(std::move(arguments)) {}
    QByteArrayList list;
};

// One running copy of the program; killed when it is still running at the end.
class ProgramCopy {
public:
    ProgramCopy(const QStringList& arguments, const QProcessEnvironment& environment,
                const QString& workingFolder = QString()) {
        m_process.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty()) m_process.setWorkingDirectory(workingFolder);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(kProgramPath, arguments);
    }
    // QProcess would encode text arguments as UTF-8, so a shell's printf makes each one from its
    // octal escapes and execs the program in its place.
    ProgramCopy(const ByteArguments& bytes, const QProcessEnvironment& environment,
                const QString& workingFolder = QString()) {
        const QByteArrayList& arguments = bytes.list;
        m_process.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty()) m_process.setWorkingDirectory(workingFolder);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QString script = QStringLiteral("exec \"$0\"");
        QStringList escaped{kProgramPath};
        for (int i = 0; i < arguments.size(); ++i) {
            // (A final line break would be lost to the command substitution.)
            script += QStringLiteral(" \"$(printf \"${%1}\")\"").arg(i + 1);
            QString octal;
            for (const char c : arguments[i])
                octal +=
                    QStringLiteral("\\%1").arg(static_cast<unsigned char>(c), 3, 8, QChar('0'));
            escaped << octal;
        }
        m_process.start(QStringLiteral("/bin/sh"), QStringList{"-c", script} + escaped);
    }
    ~ProgramCopy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the program printed `line` (without the "tundrex-test: " prefix).
    bool waitForLine(const QString& line, int timeoutMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!lines().contains(line)) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
                return false;
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    QStringList lines() {
        m_output += m_process.readAllStandardOutput();
        QStringList result;
        for (const QString& line : QString::fromUtf8(m_output).split('\n'))
            if (line.startsWith("tundrex-test: ")) result << line.mid(14);
        return result;
    }
    // Everything it wrote on standard output, test hook lines included.
    QByteArray output() {
        lines();
        return m_output;
    }
    QString errorOutput() {
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }
    bool finished(int timeoutMs = 30000) {
        const bool done = m_process.waitForFinished(timeoutMs);
        lines();
        errorOutput();
        return done;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace tundrex::testing
