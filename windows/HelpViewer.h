#pragma once

#include <QWidget>

class QTextBrowser;
class QUrl;

namespace tundrex {

// The program's own window for its help document, so that help works on every desktop: a
// text browser that follows the document's own links and hands links to outside pages (the
// web, mail) to the desktop. It does not keep the program running, and goes with its owner.
class HelpViewer : public QWidget {
    Q_OBJECT

public:
    explicit HelpViewer(const QString& documentPath, QWidget* owner = nullptr);

    // There is at most one help window: this opens it on the document, or shows and activates
    // the one that is open (on the document again, when it is another one).
    static HelpViewer* showOrActivate(const QString& documentPath, QWidget* owner = nullptr);
    // The open help window, or nullptr.
    static HelpViewer* openViewer();

    const QString& documentPath() const { return m_documentPath; }
    // The document again, from its start; a missing or unreadable one says so in the window.
    void load(const QString& documentPath);

private:
    void followLink(const QUrl& url);

    QString m_documentPath;
    QTextBrowser* m_browser = nullptr;
};

} // namespace tundrex
