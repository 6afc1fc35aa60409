/*
 * Opens the video, About and help windows for the menus; only the About box blocks its caller
 * until it is closed.
 */
#include "windows/SecondaryWindows.h"

#include "core/Messages.h"
#include "platform/ProcessStart.h"
#include "platform/QtMessages.h"
#include "windows/AboutBox.h"
#include "windows/HelpViewer.h"
#include "windows/VideoWindow.h"

namespace tundrex {

void showVideoWindow(MpvVideoRenderer& renderer) {
    VideoWindow::showOrActivate(&renderer);
}

void showAboutBox(const QString& appTitle, Settings& settings) {
    // The starter and messages are declared before the box they are passed to, so they outlive it.
    DetachedProcessStarter starter;
    QtMessages messages;
    AboutBox about(appTitle, settings, starter, messages);
    messages.setParent(&about); // the message stands over the About box, which stays open
    about.setWindowModality(Qt::ApplicationModal);
    about.exec();
}

void openHelpTopics(const QString& helpFilePath, QWidget* owner) {
    HelpViewer::showOrActivate(helpFilePath, owner);
}

} // namespace tundrex
