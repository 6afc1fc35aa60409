// File > Continue… and File > Recent as real, managed windows on an X server of the test's own
// with a window manager: the Continue window's rows, their order and texts, the search, a
// resume by Enter and by a double click, a forget that asks first, a missing clip greyed and
// found again by its fingerprint once opened from its new place; the recent list that follows a
// moved clip, greys a gone one and keeps a short session.

#include "app/ContinueShelf.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/WorkerLink.h"
#include "platform/PosixFiles.h"
#include "store/ClipDetails.h"
#include "tests/support/CancelledDialog.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/OwnXServer.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"
#include "windows/ContinueModel.h"
#include "windows/ContinueWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace tundrex::testing {
namespace {

// The program on a scripted player, its store in a temporary data home, its clips real files.
struct Rig {
    TempFolder home;
    TempFolder media;
    ScopedEnv dataHome{"XDG_DATA_HOME", home.path().c_str()};
    FakePlayer player;
    MessageRecorder messages;
    PosixFiles files;
    FakeSettings registry;
    CancelledDialog dialog;
    std::unique_ptr<Program> program;

    explicit Rig(const std::string& clip = {}) {
        ProgramSetup setup;
        setup.clip = clip;
        setup.programFolder = "/opt/tundrex";
        setup.locale = QLocale::c();
        program = std::make_unique<Program>(player, messages, files, registry, dialog, setup);
    }
    ~Rig() {
        program.reset();
        // A worker still listing a folder uses the files seam: it ends before the seam goes.
        QTRY_COMPARE(WorkerLink::running(), 0);
    }

    void load() {
        program->load();
        waitForOpen();
    }
    void waitForOpen() { QTRY_VERIFY(!program->isOpening()); }

    std::string storeFolder() const { return home.path() + "/Mirabont"; }
    std::string storeFile() const { return storeFolder() + "/Tundrex.dat"; }
    // A store file and a details file as an earlier run left them.
    void writeStore(const std::vector<StoreRecord>& records, const DetailsTable& details) {
        QDir().mkpath(QString::fromStdString(storeFolder()));
        WriteWholeFile(storeFile(), StoreFileBytes(records));
        QVERIFY(writeDetailsFile(files, storeFolder() + "/Tundrex.details", details));
    }
    std::string makeClip(const std::string& name, const std::string& bytes = "media") {
        const std::string path = media.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWholeFile(path, bytes);
        return path;
    }

    // File > Continue…, from its menu item, until its rows and their files' check are in.
    ContinueWindow& showContinue() {
        program->window().findChild<QAction*>("continueAction")->trigger();
        ContinueShelf* shelf = program->continueShelf();
        QSignalSpy checked(shelf, &ContinueShelf::presenceChecked);
        if (!checked.wait(10000)) qWarning("the files were not checked");
        return shelf->window();
    }

    // The clip plays at the place, then stops: the stop records it.
    void playAndStop(const std::string& path, std::int64_t positionMs) {
        program->openClip(QByteArray::fromStdString(path));
        waitForOpen();
        player.phase = PlayerPhase::Playing;
        player.entryIndex = 0;
        player.positionMs = positionMs;
        player.durationMs = 3600000;
        player.deliver(PlayerPhase::Playing);
        program->onSampleTick();
        player.entryIndex = -1;
        player.deliver(PlayerPhase::Stopped);
    }
};

// A row's texts, column by column, as shown.
QStringList rowTexts(QTreeView& list, int row) {
    QStringList texts;
    for (int column = 0; column < ContinueModel::ColumnCount; ++column)
        if (column != ContinueModel::Progress)
            texts << list.model()->index(row, column).data().toString();
    return texts;
}

bool isGreyed(QTreeView& list, int row) {
    return list.model()->index(row, ContinueModel::Title).data(Qt::ForegroundRole).isValid();
}

QStringList shownTitles(QTreeView& list) {
    QStringList titles;
    for (int row = 0; row < list.model()->rowCount(); ++row)
        titles << list.model()->index(row, ContinueModel::Title).data().toString();
    return titles;
}

void choose(QTreeView& list, int row) {
    list.setFocus();
    list.setCurrentIndex(list.model()->index(row, 0));
}

QString dateOf(std::int64_t ms) {
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

constexpr std::int64_t kMonday = 1798675200000; // 2026-12-28, UTC

} // namespace

class ContinueWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsMostRecentFirstWithWhatEachSaveRecorded();
    void theSearchFiltersByTitleAndPath();
    void enterAndADoubleClickResume();
    void deleteAsksAndForgetsOnlyOnYes();
    void aMissingClipIsGreyedAndComesBackFromItsNewPlace();
    void aGoneRecentClipIsGreyedAndChoosingItSaysSo();
    void aShortSessionIsStillListedInRecent();
};

void ContinueWindowTest::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
}

void ContinueWindowTest::rowsMostRecentFirstWithWhatEachSaveRecorded() {
    Rig rig;
    const std::string talk = rig.makeClip("Talks/Keynote.ogg");
    const std::string book = rig.makeClip("Books/The Book/Chapter 10.mp3");
    const std::string old = rig.makeClip("Old/Lecture 3.ogg");
    const std::string talkKey = talk.substr(0, talk.size() - 4);
    const std::string bookKey = rig.media.file("Books/The Book");
    const std::string oldKey = old.substr(0, old.size() - 4);
    const std::string goneKey = rig.media.file("Gone/Episode 2");
    rig.writeStore(
        {{talkKey, 1, 754.2}, {bookKey, 10, 125.0}, {oldKey, 2, 61.0}, {goneKey, 1, 30.0}},
        {{talkKey,
          {{"title", "Keynote 2026"},
           {"entry_count", "1"},
           {"length_ms", "3600000"},
           {"saved_at", std::to_string(kMonday)}}},
         {bookKey,
          {{"title", "The Book"},
           {"entry_count", "12"},
           {"length_ms", "1800000"},
           {"saved_at", std::to_string(kMonday + 7200000)}}},
         {goneKey,
          {{"entry_count", "1"},
           {"length_ms", "120000"},
           {"saved_at", std::to_string(kMonday + 3600000)}}}});
    rig.load();
    QVERIFY(!rig.program->continueShelf()); // nothing read until asked for

    ContinueWindow& window = rig.showContinue();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.isActiveWindow());
    QTreeView& list = window.list();
    QCOMPARE(list.model()->rowCount(), 4);
    // Most recent first; the record from before the times were kept, last.
    QCOMPARE(rowTexts(list, 0),
             (QStringList{"The Book", "Entry 10 of 12", "2:05 / 30:00", dateOf(kMonday + 7200000),
                          QString::fromStdString(bookKey)}));
    QCOMPARE(rowTexts(list, 1),
             (QStringList{"Episode 2", "Entry 1 of 1", "0:30 / 2:00", dateOf(kMonday + 3600000),
                          QString::fromStdString(goneKey)}));
    QCOMPARE(rowTexts(list, 2), (QStringList{"Keynote 2026", "Entry 1 of 1", "12:34 / 1:00:00",
                                             dateOf(kMonday), QString::fromStdString(talkKey)}));
    QCOMPARE(rowTexts(list, 3), (QStringList{"Lecture 3", "Entry 2", "1:01 / unknown", "unknown",
                                             QString::fromStdString(oldKey)}));
    QCOMPARE(list.model()->index(0, ContinueModel::Progress).data(ContinueModel::kProgressRole),
             QVariant(69)); // 125 s of 30 min
    QCOMPARE(list.model()->index(3, ContinueModel::Progress).data(ContinueModel::kProgressRole),
             QVariant(-1)); // no length: no bar
    // The clip whose file is gone is greyed; the others are not.
    QCOMPARE(
        (QList<bool>{isGreyed(list, 0), isGreyed(list, 1), isGreyed(list, 2), isGreyed(list, 3)}),
        (QList<bool>{false, true, false, false}));
    QCOMPARE(window.findChild<QLabel*>("continueCount")->text(), QString("4 clips"));
    // The list was drawn on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.grab().isNull());
}

void ContinueWindowTest::theSearchFiltersByTitleAndPath() {
    Rig rig;
    const std::string a = rig.makeClip("Lectures/Physics 101.ogg");
    const std::string b = rig.makeClip("Audiobooks/Dune.m4b");
    const std::string aKey = a.substr(0, a.size() - 4), bKey = b.substr(0, b.size() - 4);
    rig.writeStore(
        {{aKey, 1, 10.0}, {bKey, 1, 20.0}},
        {{bKey, {{"title", "Dune (Unabridged)"}, {"saved_at", "2"}}}, {aKey, {{"saved_at", "1"}}}});
    rig.load();
    ContinueWindow& window = rig.showContinue();
    QTreeView& list = window.list();
    const struct {
        const char* typed;
        QStringList titles;
    } cases[] = {
        {"", {"Dune (Unabridged)", "Physics 101"}},
        {"unabr", {"Dune (Unabridged)"}}, // the title, any case
        {"LECTURES/", {"Physics 101"}},   // the path
        {"audiobooks dune", {}},          // one piece of text, not words
        {"  physics ", {"Physics 101"}},  // the blanks around it do not count
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        window.search().clear();
        QTest::keyClicks(&window.search(), c.typed);
        QCOMPARE(shownTitles(list), c.titles);
    }
    // Enter in the search field resumes the first clip shown.
    window.search().clear();
    QTest::keyClicks(&window.search(), "physics");
    rig.player.clear();
    QTest::keyClick(&window.search(), Qt::Key_Return);
    QTRY_VERIFY(!rig.player.commands().empty());
    rig.waitForOpen();
    QCOMPARE(rig.player.commands().front(), "open(" + a + "@0,10000)");
}

void ContinueWindowTest::enterAndADoubleClickResume() {
    Rig rig;
    const std::string a = rig.makeClip("Talks/First.ogg");
    const std::string folder = rig.media.file("Book");
    rig.makeClip("Book/Part 1.mp3");
    rig.makeClip("Book/Part 2.mp3");
    const std::string aKey = a.substr(0, a.size() - 4);
    rig.writeStore({{aKey, 1, 42.5}, {folder, 2, 90.0}},
                   {{aKey, {{"saved_at", "1"}}}, {folder, {{"saved_at", "2"}}}});
    rig.load();
    ContinueWindow& window = rig.showContinue();
    QTreeView& list = window.list();
    QCOMPARE(shownTitles(list), (QStringList{"Book", "First"}));

    // Enter on the second row: the file of that key, at its place; the window closes.
    choose(list, 1);
    rig.player.clear();
    QTest::keyClick(&list, Qt::Key_Return);
    QTRY_VERIFY(!rig.player.commands().empty());
    rig.waitForOpen();
    QCOMPARE(rig.player.commands().front(), "open(" + a + "@0,42500)");
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(rig.program->recentClips().clips().front(), a);

    // A double click on the folder clip's row, in a window shown again.
    ContinueWindow& again = rig.showContinue();
    QTreeView& shown = again.list();
    QCOMPARE(shownTitles(shown), (QStringList{"Book", "First"})); // nothing played: nothing saved
    const int row = shownTitles(shown).indexOf("Book");
    rig.player.clear();
    const QRect cell = shown.visualRect(shown.model()->index(row, ContinueModel::Title));
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(!rig.player.commands().empty());
    rig.waitForOpen();
    QCOMPARE(rig.player.commands().front(), "open(" + folder + "@1,90000)");
}

void ContinueWindowTest::deleteAsksAndForgetsOnlyOnYes() {
    Rig rig;
    const std::string a = rig.makeClip("Talks/Keep.ogg");
    const std::string b = rig.makeClip("Talks/Drop.ogg");
    const std::string aKey = a.substr(0, a.size() - 4), bKey = b.substr(0, b.size() - 4);
    rig.writeStore(
        {{aKey, 1, 10.0}, {bKey, 1, 20.0}},
        {{bKey, {{"title", "Drop This"}, {"saved_at", "2"}}}, {aKey, {{"saved_at", "1"}}}});
    rig.load();
    ContinueWindow& window = rig.showContinue();
    QTreeView& list = window.list();
    choose(list, 0);

    // No, the default: nothing changes.
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(rig.messages.asked.size(), std::size_t(1));
    QCOMPARE(rig.messages.asked[0].text, std::string("Forget the place in Drop This?"));
    QCOMPARE(rig.messages.asked[0].title, std::string("Forget This Place"));
    QCOMPARE(shownTitles(list), (QStringList{"Drop This", "Keep"}));
    QCOMPARE(rig.program->store().find(bKey), (std::optional<StoredPlace>{{1, 20.0}}));

    // Yes: the row goes and the place with it, durably.
    rig.messages.answer = Answer::Yes;
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(shownTitles(list), (QStringList{"Keep"}));
    QCOMPARE(window.findChild<QLabel*>("continueCount")->text(), QString("1 clip"));
    QCOMPARE(ParseStoreAndJournal(rig.storeFile()), (std::vector<StoreRecord>{{aKey, 1, 10.0}}));
    // Delete in the search field edits the text and forgets nothing.
    window.search().setText("k");
    window.search().setCursorPosition(0);
    QTest::keyClick(&window.search(), Qt::Key_Delete);
    QCOMPARE(window.search().text(), QString());
    QCOMPARE(rig.messages.asked.size(), std::size_t(2));
    QCOMPARE(ParseStoreAndJournal(rig.storeFile()), (std::vector<StoreRecord>{{aKey, 1, 10.0}}));
}

// The clip is played and moved: it is greyed (its file is gone) until it is opened from its new
// place, when its fingerprint gives it its place and its row and recent entry take the new path.
void ContinueWindowTest::aMissingClipIsGreyedAndComesBackFromItsNewPlace() {
    Rig rig;
    const std::string from = rig.makeClip("Talks/Talk.ogg", RandomBytes(400000, 3));
    const std::string other = rig.makeClip("Talks/Other.ogg", RandomBytes(1000, 4));
    rig.load();
    rig.playAndStop(other, 5000);
    QTest::qWait(5); // saved a few milliseconds apart
    rig.player.tags = {{"title", "The Talk"}};
    rig.playAndStop(from, 754213);
    QCOMPARE(rig.program->recentClips().clips(), (std::vector<std::string>{from, other}));

    const std::string to = rig.media.file("Archive/Talk.ogg");
    std::filesystem::create_directories(rig.media.file("Archive"));
    std::filesystem::rename(from, to);
    ContinueWindow& window = rig.showContinue();
    QCOMPARE(shownTitles(window.list()), (QStringList{"The Talk", "Other"}));
    QVERIFY(isGreyed(window.list(), 0));
    QCOMPARE(rowTexts(window.list(), 0)[2], QString("12:34 / 1:00:00"));
    // Resuming it says where it is not, and opens nothing.
    rig.player.clear();
    choose(window.list(), 0);
    QTest::keyClick(&window.list(), Qt::Key_Return);
    QTRY_COMPARE(rig.messages.shown.size(), std::size_t(1));
    QCOMPARE(rig.messages.shown[0].title, std::string("Continue"));
    QVERIFY(rig.player.commands().empty());
    window.close();

    // Opened from its new place, it resumes at its place, by its fingerprint.
    rig.player.clear();
    rig.program->openClip(QByteArray::fromStdString(to));
    rig.waitForOpen();
    QCOMPARE(rig.player.commands().front(), "open(" + to + "@0,754213)");
    QCOMPARE(rig.program->recentClips().clips(), (std::vector<std::string>{to, other}));
    ContinueWindow& again = rig.showContinue();
    QCOMPARE(shownTitles(again.list()), (QStringList{"The Talk", "Other"}));
    QVERIFY(!isGreyed(again.list(), 0));
    QCOMPARE(rowTexts(again.list(), 0)[4], QString::fromStdString(to.substr(0, to.size() - 4)));
}

void ContinueWindowTest::aGoneRecentClipIsGreyedAndChoosingItSaysSo() {
    Rig rig;
    const std::string a = rig.makeClip("a.ogg"), b = rig.makeClip("b.ogg");
    rig.load();
    for (const std::string& clip : {a, b}) {
        rig.program->openClip(QByteArray::fromStdString(clip));
        rig.waitForOpen();
    }
    QMenu* menu = rig.program->window().findChild<QMenu*>("recentMenu");
    QAction* first = rig.program->window().findChild<QAction*>("recentClip1");
    QAction* second = rig.program->window().findChild<QAction*>("recentClip2");
    QTRY_VERIFY(first->isEnabled() && second->isEnabled());

    // Chosen before any check saw it gone: it says so, and stays second.
    std::filesystem::remove(a);
    rig.player.clear();
    second->trigger();
    QTRY_COMPARE(rig.messages.shown.size(), std::size_t(1));
    QCOMPARE(rig.messages.shown[0].text, "The clip is not there any more:\n" + a);
    QVERIFY(rig.player.commands().empty());
    QCOMPARE(rig.program->recentClips().clips(), (std::vector<std::string>{b, a}));
    // Greyed in the menu as it opens.
    emit menu->aboutToShow();
    QTRY_VERIFY(!rig.program->window().findChild<QAction*>("recentClip2")->isEnabled());
    QVERIFY(rig.program->window().findChild<QAction*>("recentClip1")->isEnabled());
}

void ContinueWindowTest::aShortSessionIsStillListedInRecent() {
    std::string clip;
    {
        Rig rig;
        clip = rig.makeClip("short.ogg");
        rig.program = nullptr;
        ProgramSetup setup;
        setup.clip = clip;
        setup.programFolder = "/opt/tundrex";
        rig.program = std::make_unique<Program>(rig.player, rig.messages, rig.files, rig.registry,
                                                rig.dialog, setup);
        rig.load();
        // Closed at once, well within the list's delay.
        rig.program->unload();
        QCOMPARE(ReadWholeFile(rig.storeFolder() + "/Tundrex.recent"), clip + "\n");
    }
}

} // namespace tundrex::testing

// The X server and its window manager come before the application, which connects to them.
int main(int argc, char** argv) {
    tundrex::testing::OwnXServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "ContinueWindow_qtest: %s\n", qPrintable(server.why()));
        return 1;
    }
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    tundrex::testing::ContinueWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ContinueWindow_qtest.moc"
