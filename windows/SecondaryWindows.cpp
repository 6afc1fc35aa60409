#include "windows/SecondaryWindows.h"

#include "platform/EngineRegistry.h"
#include "platform/Messages.h"
#include "platform/MpvPlayer.h"
#include "platform/ProcessStart.h"
#include "windows/frmAbout.h"
#include "windows/frmVideo.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

namespace tundrex {

namespace {

QPointer<frmVideo>& OpenVideoWindow() {
    static QPointer<frmVideo> window;
    return window;
}

// The About box's one message: a modal box with OK, no icon, the application title.
class AboutMessages final : public Messages {
public:
    void show(const QString& text, MessageIcon icon, const QString& title) override {
        QMessageBox box(icon == MessageIcon::Error         ? QMessageBox::Critical
                        : icon == MessageIcon::Information ? QMessageBox::Information
                                                           : QMessageBox::NoIcon,
                        title, text, QMessageBox::Ok);
        box.exec();
    }
};

} // namespace

void ShowVideoWindow() {
    QPointer<frmVideo>& window = OpenVideoWindow();
    // A window that is closing is no longer the open one; a new one starts at design size.
    if (!window || window->isClosing()) {
        window = new frmVideo(&EngineRegistry::engine(QStringLiteral("console1")));
        window->show();
    } else {
        if (window->isMinimized()) window->showNormal();
        window->show();
    }
    window->raise();
    window->activateWindow();
}

void ShowAboutBox(const QString& appTitle, Registry& registry) {
    DetachedProcessStarter starter;
    AboutMessages messages;
    frmAbout about(appTitle, registry, starter, messages);
    about.setWindowModality(Qt::ApplicationModal);
    about.exec();
}

void OpenHelpTopics(const QString& helpFilePath) {
    // The desktop's handler reports a missing document itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpFilePath));
}

} // namespace tundrex
