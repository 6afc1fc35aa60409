// Message boxes: modal, with the text, icon, title and one OK button asked for; the event loop
// goes on while one is shown.

#include "platform/QtMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace tundrex::testing {

// Checks QtMessages in two ways: createBox gives a box that is inspected without being shown,
// while show and ask block until the box is closed. Since a blocked test cannot act, the tests of
// show and ask start a QTimer first; it fires inside the box's own event loop, finds the box as
// the active modal widget, copies what it shows into locals and then presses a button or key. The
// checks on those locals run once the call has returned. The timer has to be started before the
// call, or nothing would close the box.
class QtMessagesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the test of the same name and runs that test once for each row
    // added here.
    void aBoxAsAsked_data();
    void aBoxAsAsked();
    void showWaitsForOkWhileTheEventLoopRuns();
    void enterAndEscapeCloseTheBox();
    void textsArriveAsUtf8();
    void aQuestionIsAnsweredByItsButtonsAndNoIsTheDefault();
};

void QtMessagesTest::aBoxAsAsked_data() {
    // Both enums travel as plain ints, a type that QFETCH can read with no metatype declared for
    // MessageIcon.
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << int(MessageIcon::None) << int(QMessageBox::NoIcon);
    QTest::newRow("error") << int(MessageIcon::Error) << int(QMessageBox::Critical);
    QTest::newRow("information") << int(MessageIcon::Information) << int(QMessageBox::Information);
    QTest::newRow("warning") << int(MessageIcon::Warning) << int(QMessageBox::Warning);
}

void QtMessagesTest::aBoxAsAsked() {
    QFETCH(int, icon);
    QFETCH(int, expected);
    // The "<b>" would count as markup if the box were left to guess the format of its text.
    const QString text = "Error opening or reading file. The file is moved to:\r\n"
                         "/home/u/.local/share/Mirabont/Tundrex.dat.bad <b>";
    // The box has no parent, so the unique_ptr is what deletes it.
    std::unique_ptr<QMessageBox> box(QtMessages::createBox(
        text, static_cast<MessageIcon>(icon), "Error Loading Positions From File", nullptr));
    QCOMPARE(box->text(), text);
    QCOMPARE(box->textFormat(), Qt::PlainText); // a path is never read as markup
    QCOMPARE(box->windowTitle(), QString("Error Loading Positions From File"));
    QCOMPARE(int(box->icon()), expected);
    // A failed QCOMPARE leaves the function, so front() below is reached only with exactly one
    // button.
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
}

void QtMessagesTest::showWaitsForOkWhileTheEventLoopRuns() {
    QWidget owner;
    owner.show();
    QtMessages messages(&owner);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    QString seenTitle;
    QString seenText;
    bool modal = false;
    // Once a few ticks went by under the box, press its OK button.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Until the box is up and five ticks have passed, each shot of the timer does nothing and
        // the next one looks again. With ticks of 10 ms that takes about 50 ms.
        if (!box || ticks < 5) return;
        seenTitle = box->windowTitle();
        seenText = box->text();
        // Modality and parent are read while the box is still open, before the click that ends it.
        modal = box->isModal() && box->parentWidget() == &owner;
        box->button(QMessageBox::Ok)->click();
    });
    presser.start(20);
    // No event loop has run since tick was started, so this is 0, and the five ticks counted later
    // all fell within show().
    const int ticksBefore = ticks;
    messages.show("Error writing to file!", MessageIcon::Error, "Error Saving Positions To File");
    QVERIFY(ticks >= ticksBefore + 5);
    QCOMPARE(seenTitle, QString("Error Saving Positions To File"));
    QCOMPARE(seenText, QString("Error writing to file!"));
    QVERIFY(modal);
    QVERIFY(!QApplication::activeModalWidget());
}

void QtMessagesTest::enterAndEscapeCloseTheBox() {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QtMessages messages;
        // The timer keeps firing every 20 ms; this flag limits each round to one key press and
        // afterwards proves that a box did appear.
        bool pressed = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || pressed) return;
            // Set before the key is sent, so a shot that comes while the box is closing does not
            // send it twice.
            pressed = true;
            QTest::keyClick(box, key);
        });
        presser.start(20);
        messages.show("You cannot do cleaning now!", MessageIcon::Information,
                      "Cleaning Not Allowed");
        QVERIFY(pressed);
    }
}

// A moved store file's path may hold any script: the box shows the characters, not the bytes.
void QtMessagesTest::textsArriveAsUtf8() {
    QtMessages messages;
    QString seenTitle;
    QString seenText;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenTitle = box->windowTitle();
        seenText = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    presser.start(20);
    // The text goes in as UTF-8 bytes and is compared below with the characters themselves. Read
    // as Latin-1, the two bytes C3 9C would arrive as two characters instead of one Ü.
    messages.show("Error opening or reading file. The file is moved to:\r\n"
                  "/home/\xC3\x9Cn\xC3\xAF/\xE6\x97\xA5\xF0\x9F\x8E\xB5/Tundrex.dat.bad",
                  MessageIcon::Information,
                  "Error Loading Positions From File \xE2\x80\x94 \xC3\x9C");
    QCOMPARE(seenText,
             QString::fromUtf8(u8"Error opening or reading file. The file is moved to:\r\n"
                               u8"/home/Ünï/日🎵/Tundrex.dat.bad"));
    QCOMPARE(seenTitle, QString::fromUtf8(u8"Error Loading Positions From File — Ü"));
}

// Yes only when Yes is pressed: Enter and Esc, a slip of the hand, keep what a Yes would lose.
void QtMessagesTest::aQuestionIsAnsweredByItsButtonsAndNoIsTheDefault() {
    struct Case {
        const char* name;
        // Acts on the open box as a user would; the cases differ only in this step and in the
        // answer it should bring.
        std::function<void(QMessageBox&)> press;
        Answer expected;
    };
    const Case cases[] = {
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, Answer::Yes},
        {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, Answer::No},
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, Answer::No},
        {"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, Answer::No},
    };
    for (const Case& c : cases) {
        QtMessages messages;
        QString seenText, seenTitle;
        // Start values that no proper box gives: -1 is no icon and 0 means no buttons, so values
        // that were never filled in cannot match.
        int icon = -1, buttons = 0;
        bool pressed = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || pressed) return;
            pressed = true;
            seenText = box->text();
            seenTitle = box->windowTitle();
            icon = int(box->icon());
            buttons = int(box->standardButtons());
            // Comes last, because it closes the box whose texts, icon and buttons were just read.
            c.press(*box);
        });
        presser.start(20);
        const Answer answer = messages.ask("Forget the place in Keynote?", "Forget This Place");
        // The case's name is the failure message, since four cases share these lines. The first
        // failure leaves the function, so later cases do not run.
        QVERIFY2(pressed, c.name);
        QVERIFY2(answer == c.expected, c.name);
        QCOMPARE(seenText, QString("Forget the place in Keynote?"));
        QCOMPARE(seenTitle, QString("Forget This Place"));
        QCOMPARE(icon, int(QMessageBox::Question));
        QCOMPARE(buttons, int(QMessageBox::Yes | QMessageBox::No));
    }
}

} // namespace tundrex::testing

// Supplies main(), which creates the application object that widgets need and runs the private
// slots. The moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tundrex::testing::QtMessagesTest)
#include "QtMessages_qtest.moc"
