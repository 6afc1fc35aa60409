/*
 * Shows one help document in a single reusable window. Callers go through showOrActivate, which
 * creates the viewer or reuses the open one and then brings it to the front. Both the constructor
 * and a reuse with another path end in load, which fills the text browser and sets the window
 * title. Clicked links come back through followLink, which resolves them against the page being
 * shown.
 */
#include "windows/HelpViewer.h"

#include "windows/ProgramIcon.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tundrex {

namespace {

// The window deletes itself on close and can also go with its owner; the QPointer then becomes
// null, so the next call opens a new window instead of using a dangling pointer.
QPointer<HelpViewer>& theViewer() {
    static QPointer<HelpViewer> viewer;
    return viewer;
}

} // namespace

HelpViewer* HelpViewer::showOrActivate(const QString& documentPath, QWidget* owner) {
    HelpViewer* viewer = openViewer();
    if (!viewer) {
        // The owner counts only here: a later call with another owner leaves the open window with
        // its first one.
        viewer = new HelpViewer(documentPath, owner);
        theViewer() = viewer;
    } else if (viewer->documentPath() != documentPath) {
        // The comparison is with the path last loaded, which followLink does not change. Asking
        // for the same document again therefore leaves the reader on the linked page they had
        // reached.
        viewer->load(documentPath);
    }
    // show() alone would leave a minimized window minimized.
    if (viewer->isMinimized()) viewer->showNormal();
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

HelpViewer* HelpViewer::openViewer() {
    return theViewer();
}

HelpViewer::HelpViewer(const QString& documentPath, QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("helpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Reading help never keeps the program alive once its other windows have closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowIcon(programIcon());
    resize(720, 640);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // Every link comes to followLink, which keeps the document's own and hands on the others.
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpViewer::followLink);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    load(documentPath);
}

void HelpViewer::load(const QString& documentPath) {
    m_documentPath = documentPath;
    const QFileInfo file(documentPath);
    if (file.isFile() && file.isReadable()) {
        m_browser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()),
                             QTextDocument::HtmlResource);
    } else {
        // Dropping the old source keeps later links from resolving against the previous document.
        // The plain text has no title, so the window falls back to the fixed one below.
        m_browser->setSource(QUrl());
        m_browser->setPlainText(QStringLiteral("The help document cannot be read:\n") +
                                documentPath);
    }
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Tundrex Help") : title);
}

void HelpViewer::followLink(const QUrl& url) {
    const QUrl target = m_browser->source().resolved(url);
    // The document's own places (its anchors, other local pages beside it) stay in the window.
    if (target.isLocalFile() || target.scheme().isEmpty()) {
        m_browser->setSource(target);
        return;
    }
    QDesktopServices::openUrl(target);
}

} // namespace tundrex
