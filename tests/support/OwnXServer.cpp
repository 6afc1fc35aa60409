/*
 * Gives tests an X display of their own: it starts Xvfb, waits for its display number, then starts
 * openbox there and waits until it manages the screen. Only then does it point this process's
 * environment at the display, so the object must be built before the Qt application, which reads
 * these variables as it starts. A step that fails leaves its reason in m_why and the environment
 * unchanged.
 */
#include "tests/support/OwnXServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace tundrex::testing {

namespace {

// The window manager has taken the screen: it names its check window on the root window.
bool managerRunning(const QString& display) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    probe.setProcessEnvironment(environment);
    probe.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    if (!probe.waitForFinished(5000)) return false;
    // xprop also runs to its end when the property is not set, so the output decides.
    return probe.readAllStandardOutput().contains("window id");
}

} // namespace

OwnXServer::OwnXServer() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xprop").isEmpty()) {
        m_why = "needs Xvfb, openbox and xprop (scripts/setup.sh installs them)";
        return;
    }
    // The server picks a free display and writes its number on standard output.
    m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    // The number may arrive in pieces: "1" and then "2" means display 12, so only the newline ends
    // it.
    while (!number.contains('\n') && clock.elapsed() < 10000 &&
           m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_why = "Xvfb did not start";
        return;
    }
    const QString display = ":" + QString::fromLatin1(number.trimmed());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.start("openbox", {"--sm-disable"});
    // The clock still runs from the server's start, so the 15 seconds cover both programs.
    while (!managerRunning(display) && clock.elapsed() < 15000)
        QThread::msleep(50);
    if (!managerRunning(display)) {
        m_why = "openbox did not start";
        return;
    }
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    m_ok = true;
}

OwnXServer::~OwnXServer() {
    // The window manager goes first, while its display still exists.
    for (QProcess* process : {&m_windowManager, &m_server}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        if (!process->waitForFinished(3000)) process->kill();
        process->waitForFinished(1000);
    }
}

} // namespace tundrex::testing
