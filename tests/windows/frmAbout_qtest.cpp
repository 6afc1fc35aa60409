/*
 * Tests the About box and the command that opens the help document, without touching the real
 * desktop or registry. Most tests build a frmAbout on fakes: settings, a process starter and a
 * message recorder that note what the box asks of them. Checks then read the box's widgets or the
 * recorded calls. Keys and clicks are simulated, and where a call blocks in its own event loop,
 * timers queued beforehand act from inside that loop. ShowAboutBox and OpenHelpTopics are called
 * directly, the latter with a URL handler that catches what would go to the desktop.
 */
#include "platform/ProcessStart.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "windows/SecondaryWindows.h"
#include "windows/frmAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace tundrex::testing {

namespace {

// Stands in for starting real processes. Both ways of starting report success and append to the
// same list, so a test sees what was started and in which order, but not which of the two methods
// was called.
class RecordingStarter final : public ProcessStarter {
public:
    bool startCommandLine(const QString& commandLine) override {
        started << commandLine;
        return true;
    }
    bool startProgram(const QString& programPath) override {
        started << programPath;
        return true;
    }
    QStringList started;
};

} // namespace

// Catches what the help command hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to stay a slot named "open": setUrlHandler is given the name as a string and finds the
    // method through the meta-object.
    void open(const QUrl& url) { urls << url; }
};

class frmAboutTest : public QObject {
    Q_OBJECT

private slots:
    void captionAndTitleLine_data();
    void captionAndTitleLine();
    void versionLine();
    void fixedTexts();
    void controlsStandWhereDesigned_data();
    void controlsStandWhereDesigned();
    void etchedLine();
    void isAFixedDialog();
    void keyClosesIt_data();
    void keyClosesIt();
    void okButtonClosesIt();
    void systemInfoWithoutToolShowsTheMessageAndStaysOpen();
    void systemInfoStartsTheRegisteredTool();
    void showAboutBoxIsModalAndLoadedAfreshEachTime();
    void helpTopicsOpensTheDocumentAsALocalFile();

private:
    // Qt Test runs all test functions on one frmAboutTest object, so what these fakes record
    // carries over from test to test. The tests that press System Info bring their own message
    // recorder, which keeps m_messages empty for the check in keyClosesIt.
    FakeSettings m_registry;
    RecordingStarter m_starter;
    MessageRecorder m_messages;
};

void frmAboutTest::captionAndTitleLine_data() {
    QTest::addColumn<QString>("appTitle");
    QTest::newRow("first copy") << "Tundrex";
    // The title is a run-time argument, so a second value shows that caption and heading follow it
    // instead of a fixed name.
    QTest::newRow("copy that carried on") << "unwanted instance";
}

void frmAboutTest::captionAndTitleLine() {
    QFETCH(QString, appTitle);
    frmAbout about(appTitle, m_registry, m_starter, m_messages);
    QCOMPARE(about.windowTitle(), "About " + appTitle);
    QCOMPARE(about.lblTitle->text(), appTitle);
    // The version line does not depend on the title and must read the same for both data rows.
    QCOMPARE(about.lblVersion->text(), QString("Version 1.0.16"));
}

void frmAboutTest::versionLine() {
    QCOMPARE(VersionLine(1, 0, 16), QString("Version 1.0.16"));
    // A two-digit part stays whole and a zero at the end is kept: 2, 10, 0 gives 2.10.0.
    QCOMPARE(VersionLine(2, 10, 0), QString("Version 2.10.0"));
    QCOMPARE(VersionLine(0, 0, 7), QString("Version 0.0.7"));
}

void frmAboutTest::fixedTexts() {
    frmAbout about("Tundrex", m_registry, m_starter, m_messages);
    QCOMPARE(about.lblDescription->text(),
             QString("Tundrex is a shell program of RealOne Player. It can play media files that "
                     "can be played with RealOne Player (due to a bug in the RealOne Player "
                     "ActiveX control, some kinds of files cannot be opened, such as WMA files "
                     "and MID files). It remembers playing position every time it is stopped."));
    QCOMPARE(about.lblDisclaimer->text(),
             QString("Warning: All modifications to this program must be described in the Help "
                     "or the ReadMe file. I do not assume that modifications by others are safe "
                     "and consistent."));
    QCOMPARE(about.cmdOK->text(), QString("OK"));
    // The ampersand is part of the button's text and makes Alt+S its shortcut, which
    // systemInfoStartsTheRegisteredTool relies on.
    QCOMPARE(about.cmdSysInfo->text(), QString("&System Info..."));
    QVERIFY(about.lblDescription->wordWrap());
    QVERIFY(about.lblDisclaimer->wordWrap());
    // The colour is compared with plain black, so a label that merely took over the desktop's text
    // colour could fail here.
    QCOMPARE(about.lblTitle->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(about.lblDescription->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(about.lblDisclaimer->palette().color(QPalette::WindowText), QColor(Qt::black));
    // Every text fits its designed box with the font the box was given.
    for (QLabel* label :
         {about.lblTitle, about.lblVersion, about.lblDescription, about.lblDisclaimer}) {
        // The text is wrapped at the label's own width, with a height of 10000 that in effect sets
        // no limit. Too many lines then show up as excess height, and a single word wider than the
        // box as excess width.
        const QRect needed =
            QFontMetrics(label->font())
                .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
        QVERIFY2(needed.height() <= label->height() && needed.width() <= label->width(),
                 qPrintable(label->objectName()));
    }
    QVERIFY(!about.picIcon->pixmap().isNull());
    QCOMPARE(about.picIcon->pixmap().size(), QSize(32, 32));
}

// Places in twips / 15, as designed.
void frmAboutTest::controlsStandWhereDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("picIcon") << "picIcon" << QRect(16, 16, 32, 32);
    QTest::newRow("lblTitle") << "lblTitle" << QRect(70, 16, 259, 32);
    QTest::newRow("lblVersion") << "lblVersion" << QRect(70, 52, 259, 15);
    QTest::newRow("lblDescription") << "lblDescription" << QRect(72, 72, 259, 78);
    QTest::newRow("cmdOK") << "cmdOK" << QRect(283, 175, 84, 23);
    QTest::newRow("cmdSysInfo") << "cmdSysInfo" << QRect(284, 205, 83, 23);
    QTest::newRow("lblDisclaimer") << "lblDisclaimer" << QRect(17, 176, 258, 55);
}

void frmAboutTest::controlsStandWhereDesigned() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    frmAbout about("Tundrex", m_registry, m_starter, m_messages);
    // The lookup goes by object name, so the names in the data table must match those set on the
    // widgets. The check after it stops the test before a null pointer is used.
    auto* control = about.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
}

void frmAboutTest::etchedLine() {
    frmAbout about("Tundrex", m_registry, m_starter, m_messages);
    // Grey over white, one pixel apart in depth: from 90,2445 and 105,2460 to 5654 twips.
    QCOMPARE(about.Line1_1->geometry(), QRect(6, 163, 372, 1));
    QCOMPARE(about.Line1_0->geometry(), QRect(7, 164, 371, 2));
    QCOMPARE(about.Line1_1->palette().color(QPalette::Window), QColor(128, 128, 128));
    QCOMPARE(about.Line1_0->palette().color(QPalette::Window), QColor(Qt::white));
}

void frmAboutTest::isAFixedDialog() {
    frmAbout about("Tundrex", m_registry, m_starter, m_messages);
    QCOMPARE(about.size(), QSize(382, 237)); // 5730 x 3555 twips
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The mask cuts away the hint bits and leaves the window type, which can then be compared
    // exactly.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(about.cmdOK->isDefault());
    QVERIFY(!about.cmdSysInfo->isDefault());
}

void frmAboutTest::keyClosesIt_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void frmAboutTest::keyClosesIt() {
    QFETCH(int, key);
    frmAbout about("Tundrex", m_registry, m_starter, m_messages);
    bool wasShown = false;
    // exec() blocks, so the key press is queued first and runs once the dialog's loop is turning.
    // wasShown starts false and thus also fails the test if this never ran.
    QTimer::singleShot(0, &about, [&] {
        wasShown = about.isVisible();
        // There may be no focus widget if the window was not activated; the key then goes to the
        // dialog itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &about;
        QTest::keyClick(target, Qt::Key(key));
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends a dialog that ignored the key, so that the test fails instead of hanging. 42 differs
    // from both normal results, Rejected (0) and Accepted (1).
    connect(&guard, &QTimer::timeout, &about, [&] { about.done(42); });
    guard.start(5000);
    const int result = about.exec();
    QVERIFY(wasShown);
    QVERIFY2(result != 42, "the key did not close the About box");
    QVERIFY(!about.isVisible());
    QVERIFY(m_messages.shown.empty());
}

void frmAboutTest::okButtonClosesIt() {
    frmAbout about("Tundrex", m_registry, m_starter, m_messages);
    about.show();
    // The spy must exist before the click, because the click is handled, and finished is emitted,
    // before mouseClick returns.
    QSignalSpy finished(&about, &QDialog::finished);
    QTest::mouseClick(about.cmdOK, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!about.isVisible());
}

void frmAboutTest::systemInfoWithoutToolShowsTheMessageAndStaysOpen() {
    FakeSettings registry; // neither key
    MessageRecorder messages;
    frmAbout about("unwanted instance", registry, m_starter, messages);
    about.show();
    QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);
    // A failed comparison leaves the test function at once, so shown[0] is not read from an empty
    // list.
    QCOMPARE(int(messages.shown.size()), 1);
    QCOMPARE(messages.shown[0].text, std::string("System Information Is Unavailable At This Time"));
    QCOMPARE(messages.shown[0].icon, MessageIcon::None);
    QCOMPARE(messages.shown[0].title, std::string("unwanted instance"));
    QVERIFY(about.isVisible());
}

void frmAboutTest::systemInfoStartsTheRegisteredTool() {
    FakeSettings registry;
    registry.setString(SettingsScope::System, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
                       "/usr/bin/sysinfo-tool");
    RecordingStarter starter;
    MessageRecorder messages;
    frmAbout about("Tundrex", registry, starter, messages);
    about.show();
    about.activateWindow();
    // QApplication::focusWidget() is null until a window of the program is active, and the key
    // press below needs a widget to go to.
    QVERIFY(QTest::qWaitForWindowActive(&about));
    // Alt+S, the mnemonic of "&System Info...", clicks it with a short animation.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    // The click completes only when the animation's timer fires, so the comparison is retried
    // while events are processed.
    QTRY_COMPARE(starter.started, QStringList{"/usr/bin/sysinfo-tool"});
    QVERIFY(messages.shown.empty());
    QVERIFY(about.isVisible());
}

void frmAboutTest::showAboutBoxIsModalAndLoadedAfreshEachTime() {
    FakeSettings registry;
    QStringList seen;
    for (const QString& title : {QString("Tundrex"), QString("unwanted instance")}) {
        bool modal = false;
        // A QPointer turns null when its widget is destroyed, which is how the check after
        // ShowAboutBox tells a deleted box from a hidden one.
        QPointer<QWidget> box;
        // Queued before the blocking call, this runs inside the box's own loop, where the box is
        // the active modal widget. It notes what it sees and then closes the box with Esc, which
        // lets ShowAboutBox return.
        QTimer::singleShot(0, [&] {
            box = QApplication::activeModalWidget();
            if (!box) return;
            modal = box->windowModality() == Qt::ApplicationModal && box->isVisible() &&
                    box->parentWidget() == nullptr;
            seen << box->windowTitle() + "|" + box->findChild<QLabel*>("lblTitle")->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTimer::singleShot(5000, [&] {
            if (box) box->close();
        });
        ShowAboutBox(title, registry); // returns when the box has closed
        QVERIFY2(box.isNull(), "the About box is not kept after it closed");
        QVERIFY(modal);
    }
    QCOMPARE(seen,
             (QStringList{"About Tundrex|Tundrex", "About unwanted instance|unwanted instance"}));
}

void frmAboutTest::helpTopicsOpensTheDocumentAsALocalFile() {
    UrlCatcher catcher;
    // While this is set, QDesktopServices passes file URLs to the catcher instead of opening them.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    MessageRecorder messages;
    OpenHelpTopics("/opt/tundrex folder/Tundrex.html");
    OpenHelpTopics("/nowhere/Tundrex.html"); // missing: the desktop's handler says so, not us
    // Comes before the checks, because a failing QCOMPARE returns at once and would skip it.
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 2);
    QCOMPARE(catcher.urls[0], QUrl::fromLocalFile("/opt/tundrex folder/Tundrex.html"));
    // The space in the folder name must survive the trip into a URL and back.
    QCOMPARE(catcher.urls[0].toLocalFile(), QString("/opt/tundrex folder/Tundrex.html"));
    QCOMPARE(catcher.urls[1].toLocalFile(), QString("/nowhere/Tundrex.html"));
}

} // namespace tundrex::testing

// Supplies a main() that creates the QApplication the widgets need and then runs the private slots
// of the test class. The moc include follows because classes with Q_OBJECT are defined in this
// .cpp.
QTEST_MAIN(tundrex::testing::frmAboutTest)
#include "frmAbout_qtest.moc"
