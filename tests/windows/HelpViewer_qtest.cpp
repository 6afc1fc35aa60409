// Help > Help Topics: the help document in the program's own window, offscreen. Links of the
// document stay in it; links to outside pages go to the desktop.
#include "windows/HelpViewer.h"
#include "windows/SecondaryWindows.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <QtTest>

namespace tundrex::testing {

// Gives the first text browser among the viewer's children, or null if there is none.
QTextBrowser* browserOf(const HelpViewer* viewer) {
    return viewer->findChild<QTextBrowser*>();
}

// Catches what is handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In order of arrival; init() empties the list, so each test sees its own links only.
    QList<QUrl> urls;
public slots:
    // Qt calls this slot by the name given to setUrlHandler, so renaming it must be matched in
    // init().
    void open(const QUrl& url) { urls << url; }
};

class HelpViewerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void helpTopicsShowsTheDocumentInItsOwnWindowOnce();
    void theDocumentsLinksStayAndOutsideLinksGoToTheDesktop();
    void aMissingDocumentIsSaidInTheWindow();
    void theWindowNeverKeepsTheProgramAndGoesWithItsOwner();
    void theShippedDocumentOpensAndSaysWhenPositionsAreWritten();

private:
    QString writeDocument(const QString& name, const QString& html);

    // Replaced before each test; dropping the old folder object deletes its files.
    std::unique_ptr<QTemporaryDir> m_folder;
    UrlCatcher m_catcher;
};

// Qt Test runs init() before each test function and cleanup() after it. The "file" scheme is
// caught too, so a page of the document handed out by mistake is recorded instead of opening some
// other program.
void HelpViewerTest::init() {
    // A folder name with a blank, as an installed prefix may have.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tundrex help-XXXXXX");
    m_catcher.urls.clear();
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &m_catcher, "open");
}

void HelpViewerTest::cleanup() {
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
    // The open viewer is reached through a static function and would otherwise carry over into the
    // next test. Deleting null is harmless when a test has already closed its window.
    delete HelpViewer::openViewer();
}

// Gives the full path, or an empty string if the file cannot be opened. The file is closed on
// return, so its content is complete when the viewer reads it.
QString HelpViewerTest::writeDocument(const QString& name, const QString& html) {
    const QString path = m_folder->path() + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(html.toUtf8());
    return path;
}

void HelpViewerTest::helpTopicsShowsTheDocumentInItsOwnWindowOnce() {
    const QString path = writeDocument(
        "Tundrex.html", "<html><head><title>Tundrex Help</title></head><body><h1>Tundrex "
                        "Help</h1><p>Positions are kept.</p></body></html>");
    QWidget owner;
    openHelpTopics(path, &owner);
    // Kept as a QPointer because the test goes on to watch the window being deleted.
    QPointer<HelpViewer> viewer = HelpViewer::openViewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    // The viewer has a parent widget and must still be a window of its own, not a part drawn
    // inside the owner.
    QVERIFY(viewer->isWindow());
    QCOMPARE(viewer->windowTitle(), QString("Tundrex Help"));
    QCOMPARE(browserOf(viewer)->source(), QUrl::fromLocalFile(path));
    QVERIFY(browserOf(viewer)->toPlainText().contains("Positions are kept."));

    // Chosen again, the same window comes to the front; nothing went to the desktop.
    openHelpTopics(path, &owner);
    QCOMPARE(HelpViewer::openViewer(), viewer.data());
    // A second viewer would show up here, even if openViewer() still named the first.
    QCOMPARE(owner.findChildren<HelpViewer*>().size(), 1);
    QVERIFY(m_catcher.urls.isEmpty());

    // Closed, it is gone; the next Help Topics opens a new one.
    viewer->close();
    // Deletion follows the close from the event loop, so it is waited for.
    QTRY_VERIFY(viewer.isNull());
    openHelpTopics(path, &owner);
    QVERIFY(HelpViewer::openViewer());
}

void HelpViewerTest::theDocumentsLinksStayAndOutsideLinksGoToTheDesktop() {
    writeDocument("other.html", "<html><body><p>The other page.</p></body></html>");
    // The links stand in the order that Tab visits them: https, mailto, the section, the other
    // page. The 200 filler paragraphs push the "keys" heading out of sight, so jumping to it has
    // to move the scroll bar.
    const QString path = writeDocument(
        "Tundrex.html", "<html><body><p><a href=\"https://mpv.io/manual/\">mpv's manual</a> "
                        "<a href=\"mailto:help@example.org\">mail</a> <a href=\"#keys\">keys</a> "
                        "<a href=\"other.html\">other</a></p>" +
                            QString("<p>filler</p>").repeated(200) +
                            "<h2 id=\"keys\">Keys</h2></body></html>");
    openHelpTopics(path);
    HelpViewer* viewer = HelpViewer::openViewer();
    QVERIFY(viewer);
    QTextBrowser* browser = browserOf(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    browser->setFocus();

    // The links as a keyboard user follows them: Tab to the next one, Enter.
    const auto followNextLink = [browser] {
        QTest::keyClick(browser, Qt::Key_Tab);
        QTest::keyClick(browser, Qt::Key_Return);
    };
    followNextLink();
    followNextLink();
    QCOMPARE(m_catcher.urls,
             (QList<QUrl>{QUrl("https://mpv.io/manual/"), QUrl("mailto:help@example.org")}));
    // Following an outside link must leave the shown page as it was.
    QCOMPARE(browser->source(), QUrl::fromLocalFile(path));

    followNextLink();
    // A link within the page changes the fragment of the source alone.
    QCOMPARE(browser->source().fragment(), QString("keys"));
    QVERIFY(browser->verticalScrollBar()->value() > 0); // scrolled down to the section

    followNextLink();
    // "other.html" is relative and must resolve against the document's folder, blank in the name
    // included.
    QCOMPARE(browser->source(), QUrl::fromLocalFile(m_folder->path() + "/other.html"));
    QVERIFY(browser->toPlainText().contains("The other page."));
    QCOMPARE(m_catcher.urls.size(), 2); // the document's own pages never left the window
}

void HelpViewerTest::aMissingDocumentIsSaidInTheWindow() {
    openHelpTopics("/nowhere/Tundrex.html");
    HelpViewer* viewer = HelpViewer::openViewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(browserOf(viewer)->toPlainText(),
             QString("The help document cannot be read:\n/nowhere/Tundrex.html"));
    // With no document there is no title to read, so the window has this one; a document's own
    // title replaces it below.
    QCOMPARE(viewer->windowTitle(), QString("Tundrex Help"));
    QVERIFY(m_catcher.urls.isEmpty());

    // Once the document is there, Help Topics shows it in the same window.
    const QString path = writeDocument(
        "Tundrex.html", "<html><head><title>Found</title></head><body>here</body></html>");
    openHelpTopics(path);
    // The address compared is that of the window that showed the error, so it was reused, not
    // replaced.
    QCOMPARE(HelpViewer::openViewer(), viewer);
    QCOMPARE(viewer->windowTitle(), QString("Found"));
}

void HelpViewerTest::theWindowNeverKeepsTheProgramAndGoesWithItsOwner() {
    const QString path = writeDocument("Tundrex.html", "<html><body>Tundrex Help</body></html>");
    auto owner = std::make_unique<QWidget>();
    openHelpTopics(path, owner.get());
    QPointer<HelpViewer> viewer = HelpViewer::openViewer();
    QVERIFY(viewer);
    // Qt quits when the last window with this attribute closes. With it off, a help window left
    // open does not keep the program running.
    QVERIFY(!viewer->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(viewer->parentWidget(), owner.get());
    // A parent deletes its children at once in its destructor, so the next check needs no waiting,
    // unlike after close().
    owner.reset();
    QVERIFY(viewer.isNull());
    QVERIFY(!HelpViewer::openViewer());
}

void HelpViewerTest::theShippedDocumentOpensAndSaysWhenPositionsAreWritten() {
    // The path comes from the build, so the test reads the document in the source tree, not an
    // installed copy.
    const QString path = QStringLiteral(TUNDREX_SOURCE_DIR "/data/Tundrex.html");
    openHelpTopics(path);
    HelpViewer* viewer = HelpViewer::openViewer();
    QVERIFY(viewer);
    QCOMPARE(viewer->windowTitle(), QString("Tundrex Help"));
    const QString text = browserOf(viewer)->toPlainText();
    // These phrases are matched word for word; whoever rewords the help document has to keep them
    // or change them here.
    QVERIFY(text.contains("written at every stop"));
    QVERIFY(text.contains("Error Playing Clip"));
    QVERIFY(text.contains("media keys"));
    QVERIFY(!text.contains("RealOne"));
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::HelpViewerTest)
#include "HelpViewer_qtest.moc"
