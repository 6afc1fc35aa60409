#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace tundrex::testing {

// An X server of a test program's own (Xvfb) with a window manager (openbox) on it, started
// before QApplication so that the program's windows are real, managed windows: placed, framed
// and activated as on a desktop, and apart from the windows of other tests. DISPLAY is set to
// it; without Xvfb or openbox nothing is started and ok() is false.
class OwnXServer {
public:
    OwnXServer();
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    bool ok() const { return m_ok; }
    const QString& why() const { return m_why; }

private:
    QProcess m_server;
    QProcess m_windowManager;
    bool m_ok = false;
    QString m_why;
};

} // namespace tundrex::testing
