#include "windows/SecondaryWindows.h"

#include "core/Messages.h"
#include "platform/ProcessStart.h"
#include "platform/QtMessages.h"
#include "windows/AboutBox.h"
#include "windows/VideoWindow.h"

#include <QDesktopServices>
#include <QUrl>

namespace tundrex {

void showVideoWindow(MpvPlayer& engine) {
    VideoWindow::showOrActivate(&engine);
}

void showAboutBox(const QString& appTitle, Settings& registry) {
    DetachedProcessStarter starter;
    QtMessages messages;
    AboutBox about(appTitle, registry, starter, messages);
    messages.setParent(&about); // the message stands over the About box, which stays open
    about.setWindowModality(Qt::ApplicationModal);
    about.exec();
}

void openHelpTopics(const QString& helpFilePath) {
    // The desktop's handler reports a missing document itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpFilePath));
}

} // namespace tundrex
