/*
 * Checks the About box as a user meets it: its texts, the place of its parts, the ways to close it
 * and what its System Info button does. Most tests build the box directly and hand it a settings
 * fake, a process starter and a message recorder, so a click leaves a record to compare instead of
 * starting a program. Parts are looked up by object name, so renaming one in the box breaks the
 * tests here. Tests that call a blocking function first queue a timer, which acts once the box
 * runs its own event loop.
 */
#include "platform/ProcessStart.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "windows/AboutBox.h"
#include "windows/SecondaryWindows.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace tundrex::testing {

namespace {

// Stands in for the process starter: both ways to start something write to one list and report
// success, so the box goes on as if the tool had started.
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
    // Holds command lines and program paths in call order, without telling which of the two calls
    // brought them.
    QStringList started;
};

// The box's parts by their object names.
template <typename T> T* part(const QWidget& box, const char* name) {
    // The search goes through nested children too. The warning puts the missing name in the log,
    // since callers use the pointer at once.
    T* found = box.findChild<T*>(name);
    if (!found) qWarning("no part %s", name);
    return found;
}
QLabel* label(const QWidget& box, const char* name) {
    return part<QLabel>(box, name);
}
QPushButton* button(const QWidget& box, const char* name) {
    return part<QPushButton>(box, name);
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void captionAndTitleLine_data();
    void captionAndTitleLine();
    void versionLineIsPlainDecimal();
    void textsAsWrittenFitTheirBoxes();
    void controlsStandWhereDesigned_data();
    void controlsStandWhereDesigned();
    void anEtchedLineAboveTheButtons();
    void isAFixedDialog();
    void enterOrEscClosesIt_data();
    void enterOrEscClosesIt();
    void okButtonClosesIt();
    void systemInfoWithoutToolShowsTheMessageAndStaysOpen();
    void systemInfoStartsTheRegisteredTool();
    void showAboutBoxIsModalAndLoadedAfreshEachTime();

private:
    // Qt Test runs all test functions on one object, so these three live through the whole run and
    // what they record adds up. Tests that count or compare recordings make their own local ones.
    FakeSettings m_settings;
    RecordingStarter m_starter;
    MessageRecorder m_messages;
};

void AboutBoxTest::captionAndTitleLine_data() {
    QTest::addColumn<QString>("appTitle");
    // The title is a parameter because the caption, the title label and the message title all
    // follow it.
    QTest::newRow("first copy") << "Tundrex";
    QTest::newRow("copy that carried on") << "unwanted instance";
}

void AboutBoxTest::captionAndTitleLine() {
    QFETCH(QString, appTitle);
    AboutBox about(appTitle, m_settings, m_starter, m_messages);
    QCOMPARE(about.windowTitle(), "About " + appTitle);
    QCOMPARE(label(about, "titleLabel")->text(), appTitle);
    // The number is written out in full, so raising the program's version means changing this line
    // as well.
    QCOMPARE(label(about, "versionLabel")->text(), QString("Version 1.0.16"));
}

void AboutBoxTest::versionLineIsPlainDecimal() {
    QCOMPARE(versionLine(1, 0, 16), QString("Version 1.0.16"));
    // 2, 10, 0 must give "2.10.0": no padding of the parts, and a zero at the end is kept.
    QCOMPARE(versionLine(2, 10, 0), QString("Version 2.10.0"));
    QCOMPARE(versionLine(0, 0, 7), QString("Version 0.0.7"));
}

void AboutBoxTest::textsAsWrittenFitTheirBoxes() {
    AboutBox about("Tundrex", m_settings, m_starter, m_messages);
    QCOMPARE(label(about, "descriptionLabel")->text(),
             QString("Tundrex is a media player built on mpv. It plays what mpv plays: audio, "
                     "video, streams and playlists, WMA files included. Every time a clip is "
                     "stopped, it remembers the entry and the position, and plays the clip on "
                     "from there next time."));
    QCOMPARE(label(about, "disclaimerLabel")->text(),
             QString("Warning: All modifications to this program must be described in the Help "
                     "or the ReadMe file. I do not assume that modifications by others are safe "
                     "and consistent."));
    QCOMPARE(button(about, "okButton")->text(), QString("OK"));
    // text() returns the ampersand too; it marks S as the letter that Alt presses.
    QCOMPARE(button(about, "systemInfoButton")->text(), QString("&System Info..."));
    QVERIFY(label(about, "descriptionLabel")->wordWrap());
    QVERIFY(label(about, "disclaimerLabel")->wordWrap());
    // WindowText is the palette role a label draws its text with.
    QCOMPARE(label(about, "titleLabel")->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(label(about, "descriptionLabel")->palette().color(QPalette::WindowText),
             QColor(Qt::black));
    QCOMPARE(label(about, "disclaimerLabel")->palette().color(QPalette::WindowText),
             QColor(Qt::black));
    // Every text fits its designed box with the font the box was given.
    for (QLabel* label : {label(about, "titleLabel"), label(about, "versionLabel"),
                          label(about, "descriptionLabel"), label(about, "disclaimerLabel")}) {
        // The width is the label's own and the height of 10000 is as good as unlimited, so the
        // text wraps as in the label but may grow past it. For the description that means wrapping
        // at 259 pixels and needing at most 78 in height. Width is checked as well, because a
        // single word too long to wrap sticks out sideways.
        const QRect needed =
            QFontMetrics(label->font())
                .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
        QVERIFY2(needed.height() <= label->height() && needed.width() <= label->width(),
                 qPrintable(label->objectName()));
    }
    QVERIFY(!label(about, "iconLabel")->pixmap().isNull());
    // The picture has the size of its designed 32 by 32 place, so it is shown without scaling or
    // cropping.
    QCOMPARE(label(about, "iconLabel")->pixmap().size(), QSize(32, 32));
}

// Places as designed, in pixels.
void AboutBoxTest::controlsStandWhereDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    // Each rectangle is x, y, width, height. Both buttons end at the same right edge, 283 + 84 =
    // 284 + 83 = 367, and the disclaimer ends at 17 + 258 = 275, eight pixels left of the OK
    // button.
    QTest::newRow("iconLabel") << "iconLabel" << QRect(16, 16, 32, 32);
    QTest::newRow("titleLabel") << "titleLabel" << QRect(70, 16, 259, 32);
    QTest::newRow("versionLabel") << "versionLabel" << QRect(70, 52, 259, 15);
    QTest::newRow("descriptionLabel") << "descriptionLabel" << QRect(72, 72, 259, 78);
    QTest::newRow("okButton") << "okButton" << QRect(283, 175, 84, 23);
    QTest::newRow("systemInfoButton") << "systemInfoButton" << QRect(284, 205, 83, 23);
    QTest::newRow("disclaimerLabel") << "disclaimerLabel" << QRect(17, 176, 258, 55);
}

void AboutBoxTest::controlsStandWhereDesigned() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    AboutBox about("Tundrex", m_settings, m_starter, m_messages);
    // Asking for a plain QWidget lets one test body serve labels and buttons alike.
    auto* control = about.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
}

void AboutBoxTest::anEtchedLineAboveTheButtons() {
    AboutBox about("Tundrex", m_settings, m_starter, m_messages);
    // Grey over white, one pixel apart in depth.
    QCOMPARE(part<QWidget>(about, "lineShadow")->geometry(), QRect(6, 163, 372, 1));
    // The shadow fills row 163 and the highlight rows 164 and 165. The highlight starts one pixel
    // further right, yet both end at 378: 6 + 372 and 7 + 371.
    QCOMPARE(part<QWidget>(about, "lineHighlight")->geometry(), QRect(7, 164, 371, 2));
    QCOMPARE(part<QWidget>(about, "lineShadow")->palette().color(QPalette::Window),
             QColor(128, 128, 128));
    QCOMPARE(part<QWidget>(about, "lineHighlight")->palette().color(QPalette::Window),
             QColor(Qt::white));
}

void AboutBoxTest::isAFixedDialog() {
    AboutBox about("Tundrex", m_settings, m_starter, m_messages);
    QCOMPARE(about.size(), QSize(382, 237));
    // Equal minimum and maximum sizes are what keeps the user from resizing the box.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The mask strips the hint bits, leaving the window type alone to compare.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(button(about, "okButton")->isDefault());
    QVERIFY(!button(about, "systemInfoButton")->isDefault());
}

void AboutBoxTest::enterOrEscClosesIt_data() {
    QTest::addColumn<int>("key");
    // Qt has separate codes for the main Enter key and the one on the keypad, so each needs its
    // row.
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void AboutBoxTest::enterOrEscClosesIt() {
    QFETCH(int, key);
    AboutBox about("Tundrex", m_settings, m_starter, m_messages);
    bool wasShown = false;
    // exec() does not return until the box closes, so the key press is queued beforehand and runs
    // inside the box's event loop.
    QTimer::singleShot(0, &about, [&] {
        wasShown = about.isVisible();
        // Without an active window there may be no focus widget; the key then goes to the dialog
        // itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &about;
        QTest::keyClick(target, Qt::Key(key));
    });
    QTimer guard;
    guard.setSingleShot(true);
    // A box that ignores the key would block the run for good. After five seconds it is ended with
    // 42, which is neither Accepted (1) nor Rejected (0), so the check below can tell the two
    // endings apart.
    connect(&guard, &QTimer::timeout, &about, [&] { about.done(42); });
    guard.start(5000);
    const int result = about.exec();
    QVERIFY(wasShown);
    QVERIFY2(result != 42, "the key did not close the About box");
    QVERIFY(!about.isVisible());
    QVERIFY(m_messages.shown.empty());
}

void AboutBoxTest::okButtonClosesIt() {
    AboutBox about("Tundrex", m_settings, m_starter, m_messages);
    about.show();
    // The spy has to be connected before the click, or the signal would be missed.
    QSignalSpy finished(&about, &QDialog::finished);
    QTest::mouseClick(button(about, "okButton"), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!about.isVisible());
}

void AboutBoxTest::systemInfoWithoutToolShowsTheMessageAndStaysOpen() {
    FakeSettings settings; // neither of the tool's settings
    MessageRecorder messages;
    AboutBox about("unwanted instance", settings, m_starter, messages);
    about.show();
    QTest::mouseClick(button(about, "systemInfoButton"), Qt::LeftButton);
    // A failed QCOMPARE leaves the function, so the lines below can count on entry 0 being there.
    QCOMPARE(int(messages.shown.size()), 1);
    QCOMPARE(messages.shown[0].text, std::string("System Information Is Unavailable At This Time"));
    QCOMPARE(messages.shown[0].icon, MessageIcon::None);
    QCOMPARE(messages.shown[0].title, std::string("unwanted instance"));
    QVERIFY(about.isVisible());
}

void AboutBoxTest::systemInfoStartsTheRegisteredTool() {
    FakeSettings settings;
    // The box looks for the tool's path under this key, and the path must reach the starter
    // unchanged.
    settings.setText({SettingsScope::System, "Microsoft", "Shared Tools", "MSINFO"}, "PATH",
                     "/usr/bin/sysinfo-tool");
    RecordingStarter starter;
    MessageRecorder messages;
    AboutBox about("Tundrex", settings, starter, messages);
    about.show();
    // The shortcut is sent to the focus widget, which exists only once the window is active.
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    // Alt+S, the mnemonic of "&System Info...", clicks it with a short animation.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    // The click takes effect when the animation ends, so the list is polled rather than read once.
    QTRY_COMPARE(starter.started, QStringList{"/usr/bin/sysinfo-tool"});
    QVERIFY(messages.shown.empty());
    QVERIFY(about.isVisible());
}

void AboutBoxTest::showAboutBoxIsModalAndLoadedAfreshEachTime() {
    FakeSettings settings;
    QStringList seen;
    for (const QString& title : {QString("Tundrex"), QString("unwanted instance")}) {
        bool modal = false;
        // A QPointer turns null when its widget is deleted, which is how the check after the call
        // sees that the box is gone.
        QPointer<QWidget> box;
        QTimer::singleShot(0, [&] {
            // The box is created inside showAboutBox, so the test can reach it only as the active
            // modal widget.
            box = QApplication::activeModalWidget();
            if (!box) return;
            modal = box->windowModality() == Qt::ApplicationModal && box->isVisible() &&
                    box->parentWidget() == nullptr;
            seen << box->windowTitle() + "|" + box->findChild<QLabel*>("titleLabel")->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTimer::singleShot(5000, [&] {
            if (box) box->close();
        });
        showAboutBox(title, settings); // returns when the box has closed
        QVERIFY2(box.isNull(), "the About box is not kept after it closed");
        QVERIFY(modal);
    }
    // The second entry must carry the second title in both places; a box reused from the first
    // round would still show the old one.
    QCOMPARE(seen,
             (QStringList{"About Tundrex|Tundrex", "About unwanted instance|unwanted instance"}));
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::AboutBoxTest)
#include "AboutBox_qtest.moc"
