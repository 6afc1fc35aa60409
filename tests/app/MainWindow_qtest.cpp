// The program's main window with a scripted player: its controls and menus as designed, the
// order of startup and shutdown, the timer's sampling, the status text, the buttons and the
// layout.

#include "app/MainWindow.h"
#include "app/PlayerPanel.h"
#include "app/Program.h"
#include "app/WorkerLink.h"
#include "platform/PosixFiles.h"
#include "tests/support/CancelledDialog.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerProbe.h"
#include "windows/HelpViewer.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <utility>

namespace tundrex::testing {
namespace {

using Op = FakeCall;

// A phase by its number, as the data rows give it.
PlayerPhase PhaseOf(int phase) {
    // The data rows carry plain ints, and the cast checks no range. The shutdown test relies on
    // that: its row "outside the states" passes 7 to see what an unlisted phase does.
    return static_cast<PlayerPhase>(phase);
}

// The program on a scripted player, with its store in a temporary data home.
struct Rig {
    // The members are built from top to bottom. The folder comes first because the next member's
    // initializer reads its path; swapped, that initializer would read a member not yet built.
    TempFolder folder;
    // The program is not told its store's place by the rig. It finds it through this variable,
    // which is why storeFile() and the program agree on the same path, and why a test run leaves
    // the user's own data folder alone.
    ScopedEnv dataHome{"XDG_DATA_HOME", folder.path().c_str()};
    FakePlayer player;
    MessageRecorder messages;
    PosixFiles files;
    FakeSettings registry;
    CancelledDialog dialog;
    // Held by pointer so that the destructor, or a test, can end the program while the player, the
    // files and the other members still exist.
    std::unique_ptr<Program> program;
    // Belongs to the program and is not owned here. After program.reset() it dangles, so child(),
    // button(), action() and status() must not be used from then on.
    MainWindow* window = nullptr;

    // Builds the program without starting it. A test can thus write a store file, set registry
    // values or hook the player's calls first, and then call load() to see the start work on them.
    explicit Rig(const std::string& clip = {}, const QLocale& locale = QLocale::c(),
                 const QString& appTitle = "Tundrex") {
        ProgramSetup setup;
        setup.appTitle = appTitle;
        setup.clip = clip;
        setup.programFolder = "/opt/tundrex";
        setup.locale = locale;
        program = std::make_unique<Program>(player, messages, files, registry, dialog, setup);
        window = &program->window();
    }
    ~Rig() {
        // The program goes first, then the wait runs the event loop until no worker is left.
        // Without the wait a worker could still be using `files` when the members are destroyed.
        // When a test has already reset the program, this reset does nothing.
        program.reset();
        // The recent list's checks use the files seam, which goes with the rig.
        QTRY_COMPARE(WorkerLink::running(), 0);
    }

    // The start, and the open of its clip: the clip's files are read on a worker thread.
    void load() {
        program->load();
        waitForOpen();
    }
    // Runs the event loop until the open is over. On a timeout the macro records the failure and
    // returns from this function alone, so the test that called it goes on to its next line.
    void waitForOpen() { QTRY_VERIFY(!program->isOpening()); }

    std::string storeFolder() const { return folder.path() + "/Mirabont"; }
    std::string storeFile() const { return storeFolder() + "/Tundrex.dat"; }
    // Makes the folder first, since the program's construction does not create it. Call it before
    // load(): the store is read during the start, and records written later would not be in the
    // program's array.
    void writeStore(const std::vector<StoreRecord>& records) {
        QDir().mkpath(QString::fromStdString(storeFolder()));
        WriteWholeFile(storeFile(), StoreFileBytes(records));
    }
    std::vector<StoreRecord> readStore() const {
        return ParseStoreAndJournal(storeFile()); // as the next start loads it
    }

    template <typename T> T* child(const char* name) {
        // Searches the whole tree below the window by object name and type. A missing child comes
        // back as null, and button(), action() and status() users dereference it at once; the
        // warning then tells which name was at fault.
        T* found = window->findChild<T*>(name);
        if (!found) qWarning("no child %s", name);
        return found;
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QAction* action(const char* name) { return child<QAction>(name); }
    QString status() { return child<QLabel>("statusPanel")->text(); }

    // Loads with the clip /m/b.ogg playing and tracked: a first buffering state, no record.
    void loadTracking() {
        load();
        // Gives the tracker the clip directly, so this also works on a rig built without a clip on
        // its command line, as the drop test does.
        TrackerProbe::takeAsOpen(program->tracker(), "/m/b.ogg");
        player.source = "/m/b.ogg";
        player.phase = PlayerPhase::Buffering;
        // With no stored place for /m/b there is nothing to restore, so this first report takes
        // the tracker straight to Tracking. A test that writes a record under that key cannot use
        // this helper.
        player.deliver(PlayerPhase::Buffering);
        QCOMPARE(program->tracker().state(), ResumeState::Tracking);
        // Sets what the next snapshot will say, without reporting it to any listener. The tests
        // then change the position and call onSampleTick(), which reads phase and position
        // together.
        player.phase = PlayerPhase::Playing;
    }
};

// Counts the paints of the window's controls that a tick sets, by their names.
class PaintCounter : public QObject {
public:
    // Watches a fixed list of controls. A control that a tick starts to set has to be added to the
    // list, or its repaints go unseen and the repaint test still passes. A name not found gives a
    // warning and is skipped.
    explicit PaintCounter(QWidget& window) {
        for (const char* name : {"statusPanel", "previousButton", "nextButton", "stopButton",
                                 "openButton", "title", "elapsedTime", "totalTime", "seekSlider",
                                 "playPause", "stop", "speed", "mute", "volumeSlider"}) {
            QWidget* control = window.findChild<QWidget*>(name);
            if (!control) qWarning("no control %s", name);
            if (control) control->installEventFilter(this);
        }
        // The bar is watched for its layouts, not its paints, and unlike the controls above it is
        // not checked for null: the window must have one.
        m_bar = window.findChild<QWidget*>("statusBar");
        m_bar->installEventFilter(this);
    }
    // What was painted since the last call, by name, in order, each once.
    QStringList takePainted() {
        // A repaint asked for is made on the next turn of the event loop.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        // Hands the list over and leaves an empty one, so that each call reports just the paints
        // since the call before. Calling it and dropping the result is how the test discards what
        // its setup painted.
        return std::exchange(m_painted, {});
    }
    // How often the status bar was laid out again since the last call.
    int takeBarLayouts() { return std::exchange(m_barLayouts, 0); }

protected:
    // Looks on and returns false in every case, so the event still reaches its control. Returning
    // true would swallow the paint, and the control would not be drawn.
    bool eventFilter(QObject* control, QEvent* event) override {
        if (control == m_bar) {
            // Qt sends a LayoutRequest when a child's wish for space may have changed, which a new
            // text in a label can cause. Counting them shows whether a changing status text makes
            // the bar lay itself out.
            if (event->type() == QEvent::LayoutRequest) ++m_barLayouts;
        } else if (event->type() == QEvent::Paint && !m_painted.contains(control->objectName())) {
            // A name goes in once however many times its control is painted, so two paints in one
            // turn do not upset the comparison with the expected names.
            m_painted << control->objectName();
        }
        return false;
    }

private:
    QWidget* m_bar = nullptr;
    QStringList m_painted;
    int m_barLayouts = 0;
};

// The keys stand in falling order, so a start that left them unsorted would show. A record holds
// the key, the entry counted from 1 and the seconds, while the player and tracker count entries
// from 0 and time in milliseconds: {"/m/b", 1, 12.5} is entry 0 at 12500.
const std::vector<StoreRecord> kUnsorted = {{"/m/c", 1, 3.0}, {"/m/b", 1, 12.5}, {"/m/a", 2, 1.0}};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a test with a `_data` partner
// once for each row that partner adds. The class holds no state: the tests build their own rig or
// window, so any one of them can be run alone.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void aFixedWindowOfTheDesignedSize();
    void controlsAtTheirPlaces();
    void menusWithTheirCaptions();
    void constructionTouchesNeitherThePlayerNorTheStore();

    void startupLoadsAndSortsTheStoreBeforeAnyEvent();
    void startupRegistersTheListenersBeforeOpeningTheClip();
    void startupOpensTheCommandLineClip_data();
    void startupOpensTheCommandLineClip();
    void startupShowsThePartsAtTheirPlaces();
    void startupSetsTheHelpPathAndTheSchedule();

    void closingWithTheVideoWindowOpenKeepsTheClipTracked();
    void theHelpWindowNeitherKeepsTheClipNorTheWindowOpen();
    void shutdownSavesOnlyAClipThatPlaysPausesOrSeeks_data();
    void shutdownSavesOnlyAClipThatPlaysPausesOrSeeks();
    void everyWayOutUnloadsOnce_data();
    void everyWayOutUnloadsOnce();

    void tickSamplesOnlyWhileTracking_data();
    void tickSamplesOnlyWhileTracking();
    void tickWhileMinimizedSamplesButWritesNothing();
    void statusTextNamesTheStateAndThePlace_data();
    void statusTextNamesTheStateAndThePlace();
    void statusTextInACommaLocale();
    void statusTextSkippedWhileTheBarIsHidden();
    void buttonsFollowThePhase_data();
    void buttonsFollowThePhase();
    void aTickRepaintsOnlyWhatChanged();

    void viewMenuStacksTheShownParts_data();
    void viewMenuStacksTheShownParts();
    void viewItemClickedTwiceRestoresTheLayout();
    void hidingThePlayerSendsItNothing();

    void cleaningFromTheMenu();
    void theAboutBoxGetsTheApplicationTitle();

    void panelCommandsGoToThePlayer();
    void panelPlayStartsAStoppedClipAtItsStoredPlace();
    void panelShowsTheTimesAndTheEntryName();

    void aDropOpensAsFileOpenWould();
    void recentListsTheLastTenAndOpensThem();
    void theOpenDialogStartsInTheLastClipsFolder();
    void theCommandLineClipGoesFirstInRecentOnceStarted();
    void restartAndForgetFromThePlayMenu();

    void theWindowAloneOnlySaysWhatWasAsked();
};

void MainWindowTest::aFixedWindowOfTheDesignedSize() {
    Rig rig;
    MainWindow& window = *rig.window;
    QCOMPARE(window.windowTitle(), QString("Tundrex"));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!window.windowIcon().isNull());
    // The size follows from the controls' places: the last button ends at 296 + 89 = 385, and a
    // margin of 8 makes 393; the status bar starts at 160 and is 25 high, which makes 185. It must
    // hold before the window is first shown as well as after.
    QCOMPARE(window.clientArea().size(), QSize(393, 185));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A fixed border: the window cannot be made larger or smaller.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.size(), window.minimumSize());
    QCOMPARE(window.clientArea().size(), QSize(393, 185));
    // The client area lies right below the menu bar.
    QCOMPARE(window.clientArea().geometry().top(), window.menuBar()->geometry().bottom() + 1);
}

void MainWindowTest::controlsAtTheirPlaces() {
    Rig rig;
    rig.window->show();
    // The rectangles are x, y, width and height inside the client area. The four buttons are 89
    // wide and start 96 apart: 8, 104, 200, 296.
    struct Place {
        const char* name;
        QRect pixels;
    } places[] = {
        {"playerPanel", {8, 8, 375, 100}},      {"openButton", {8, 120, 89, 33}},
        {"previousButton", {104, 120, 89, 33}}, {"nextButton", {200, 120, 89, 33}},
        {"stopButton", {296, 120, 89, 33}},     {"statusBar", {0, 160, 393, 25}},
    };
    for (const Place& place : places) {
        QWidget* control = rig.child<QWidget>(place.name);
        QVERIFY2(control, place.name);
        // Checked before the geometry, because a widget's geometry is relative to its parent: the
        // same numbers under another parent would mean another place.
        QCOMPARE(control->parentWidget(), &rig.window->clientArea());
        QCOMPARE(control->geometry(), place.pixels);
        QVERIFY2(control->isVisible(), place.name);
    }
    // The status panel fills its bar as the bar lays it out (its size is fixed at that).
    QStatusBar bar;
    // This second bar is the yardstick: same size, one label with stretch 1, laid out by Qt
    // itself. The margins depend on the style in use, so they are taken from a real bar and not
    // written as numbers. A size grip would take part of the width, so it is turned off.
    bar.setSizeGripEnabled(false);
    auto* panel = new QLabel(&bar);
    bar.addWidget(panel, 1);
    bar.setFixedSize(393, 25);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(rig.child<QLabel>("statusPanel")->geometry(), panel->geometry());
    // Makes sure the yardstick was really laid out. A label that no layout has reached keeps a
    // small default size, and comparing against that would prove nothing.
    QVERIFY(panel->width() > 380);
    struct Caption {
        const char* name;
        const char* text;
    } captions[] = {{"openButton", "&Open"},
                    {"previousButton", "Pr&evious"},
                    {"nextButton", "&Next"},
                    {"stopButton", "&Stop"}};
    for (const Caption& caption : captions) {
        QCOMPARE(rig.button(caption.name)->text(), QString(caption.text));
        QVERIFY2(!rig.button(caption.name)->icon().isNull(), caption.name);
    }
    // The Stop button starts with the "Stop" picture.
    QCOMPARE(rig.button("stopButton")->icon().cacheKey(),
             rig.window->buttonPicture("Stop").cacheKey());
    QVERIFY(!rig.window->buttonPicture("Play").isNull());
    // Copies of one QIcon share its cache key, so equal keys mean the same picture without
    // comparing pixels. That makes it matter that the two pictures differ: otherwise the checks of
    // the button's picture could not tell Play from Stop.
    QVERIFY(rig.window->buttonPicture("Play").cacheKey() !=
            rig.window->buttonPicture("Stop").cacheKey());
    // White is the pictures' transparent colour.
    const QImage stop = rig.window->buttonPicture("Stop").pixmap(16, 16).toImage();
    // The corner pixel lies in the white ground and must be fully transparent, the middle one in
    // the drawing and fully opaque. One without the other would also pass for an empty or an
    // unmasked picture.
    QCOMPARE(qAlpha(stop.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(stop.pixel(8, 8)), 255);
    // One status panel; the timer waits for startup.
    QCOMPARE(rig.child<QStatusBar>("statusBar")->findChildren<QLabel*>().size(), 1);
    QVERIFY(!rig.program->sampleTimer().isActive());
}

void MainWindowTest::menusWithTheirCaptions() {
    Rig rig;
    // Turns a menu into one line of text: the caption, " >" for a submenu, "[x]" or "[ ]" for a
    // checkable item, then the shortcut, with "-" for a separator. A checked item reads "&Off
    // [x]", one with a shortcut "&Play/Pause Ctrl+P". The mnemonic's "&" stays in, so a moved
    // mnemonic fails the test too.
    const auto describe = [](QMenu* menu) {
        QStringList items;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                items << "-";
                continue;
            }
            QString item = action->text();
            if (action->menu()) item += " >";
            if (action->isCheckable()) item += action->isChecked() ? " [x]" : " [ ]";
            if (!action->shortcut().isEmpty()) item += " " + action->shortcut().toString();
            items << item;
        }
        return items.join(" | ");
    };
    QStringList top;
    for (QAction* action : rig.window->menuBar()->actions())
        top << action->text();
    QCOMPARE(top,
             QStringList({"&File", "&Play", "&Audio", "&Subtitles", "&View", "&Tools", "&Help"}));
    QCOMPARE(describe(rig.child<QMenu>("fileMenu")),
             QString("&Open | Open &Folder… | &Continue… Ctrl+L | &Recent > | - | E&xit"));
    QCOMPARE(describe(rig.child<QMenu>("playMenu")),
             QString("&Play/Pause Ctrl+P | - | &Restart From the Beginning | &Forget This Place | "
                     "&Chapters > | &Sleep Timer >"));
    QCOMPARE(describe(rig.child<QMenu>("sleepTimerMenu")),
             QString("&Off [x] | - | 5 Minutes [ ] | 10 Minutes [ ] | 15 Minutes [ ] | "
                     "30 Minutes [ ] | 45 Minutes [ ] | 60 Minutes [ ] | 90 Minutes [ ] | - | "
                     "End of This &Chapter [ ] | End of This &Entry [ ]"));
    QCOMPARE(describe(rig.child<QMenu>("viewMenu")),
             QString("&Video Window | - | Bu&ttons [x] | Player &Control [x] | "
                     "Status &Bar [x]"));
    // Before a clip: no audio track to choose, subtitles off.
    QVERIFY(!rig.child<QMenu>("audioMenu")->isEnabled());
    QCOMPARE(describe(rig.child<QMenu>("subtitlesMenu")),
             QString("&Off [x] | - | - | &Load Subtitle File…"));
    QCOMPARE(describe(rig.child<QMenu>("toolsMenu")),
             QString("&Maintenance > | &Sync Places With a Folder… [ ]"));
    QCOMPARE(describe(rig.child<QMenu>("maintenanceMenu")),
             QString("Find and &clean invalid entries"));
    QCOMPARE(describe(rig.child<QMenu>("helpMenu")), QString("&Help Topics | - | &About"));

    // Ctrl+P is Play/Pause: it toggles a clip under way and starts a stopped one.
    rig.window->show();
    // A shortcut fires in the active window, so the key presses below would be lost if they were
    // sent before the window has the focus.
    QVERIFY(QTest::qWaitForWindowActive(rig.window));
    rig.player.phase = PlayerPhase::Playing;
    rig.player.clear();
    QTest::keyClick(rig.window, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(rig.player.commands(), std::vector<std::string>{"pause"});
    // The same key now has to start playing. No clip was opened on this rig, so a plain play is
    // sent; with a clip that has a stored place the player gets an open at that place, as
    // panelPlayStartsAStoppedClipAtItsStoredPlace shows.
    rig.player.phase = PlayerPhase::Stopped;
    rig.player.clear();
    QTest::keyClick(rig.window, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(rig.player.commands(), std::vector<std::string>{"play"});
}

void MainWindowTest::constructionTouchesNeitherThePlayerNorTheStore() {
    Rig rig;
    QVERIFY(rig.player.calls.empty());
    QVERIFY(!FileExists(rig.storeFolder()));
}

void MainWindowTest::startupLoadsAndSortsTheStoreBeforeAnyEvent() {
    Rig rig("/m/b.ogg");
    rig.writeStore(kUnsorted);
    rig.player.source = "/m/b.ogg";
    std::vector<std::string> seenAtFirstEvent;
    // The hook runs inside the player's own call, so it sees the program exactly as it is when the
    // clip is opened, in the middle of the start.
    rig.player.onCall = [&](const FakePlayer::Call& call) {
        // The player reports its states as early as it can: from inside the start.
        if (call.op == Op::Open) {
            // Notes the keys at the first open and keeps them if another open should follow, so
            // the comparison is with the earliest moment.
            if (seenAtFirstEvent.empty()) {
                const PositionStore& store = rig.program->store();
                // The records are counted from 1, up to and including count().
                for (int k = 1; k <= store.records().count(); ++k)
                    seenAtFirstEvent.emplace_back(store.records().trimmedKey(k));
            }
            // Set before the report, so that a listener that asks for a snapshot while handling it
            // finds the same phase.
            rig.player.phase = PlayerPhase::Buffering;
            rig.player.deliver(PlayerPhase::Buffering);
        }
    };
    rig.load();
    // /m/a, /m/b, /m/c where the file had c, b, a: the store was read and sorted before the player
    // could report anything. A tracker told of a state earlier would have looked for its place in
    // an unsorted or empty array.
    QCOMPARE(seenAtFirstEvent, (std::vector<std::string>{"/m/a", "/m/b", "/m/c"}));
    // The clip started at its record (12.5 s); the first playing state there needs no seek.
    const std::vector<std::string> expected{"open(/m/b.ogg@0,12500)"};
    QCOMPARE(rig.player.commands(), expected);
    // Buffering alone does not prove the start at the place worked. The tracker waits in
    // StartedAtPlace until a playing report comes from 12500, and then goes to Tracking.
    QCOMPARE(rig.program->tracker().state(), ResumeState::StartedAtPlace);
    rig.player.positionMs = 12500;
    rig.player.deliver(PlayerPhase::Playing);
    QCOMPARE(rig.player.commands(), expected);
    QCOMPARE(rig.program->tracker().state(), ResumeState::Tracking);
    QVERIFY(rig.messages.shown.empty());
}

void MainWindowTest::startupRegistersTheListenersBeforeOpeningTheClip() {
    Rig rig("/m/b.ogg");
    // Both flags are taken inside the open and checked after load(). Checked only afterwards, a
    // timer or listener that was set up too late would go unnoticed.
    bool timerActive = false;
    bool listening = false;
    rig.player.onCall = [&](const FakePlayer::Call& call) {
        if (call.op == Op::Open) {
            timerActive = rig.program->sampleTimer().isActive();
            const PositionTracker& tracker = rig.program->tracker();
            listening = tracker.isAttached(PositionTracker::Listener::Restore) &&
                        tracker.isAttached(PositionTracker::Listener::Save);
        }
    };
    rig.load();
    QVERIFY(listening);
    QVERIFY(timerActive);
    QCOMPARE(rig.program->sampleTimer().interval(), 333);
    QVERIFY(rig.window->isVisible());
    // The clip is open, but this scripted player has reported nothing, so the tracker still waits
    // for its first state.
    QCOMPARE(rig.program->tracker().state(), ResumeState::Waiting);
}

void MainWindowTest::startupOpensTheCommandLineClip_data() {
    QTest::addColumn<QByteArray>("clip");
    QTest::addColumn<QList<QByteArray>>("commands");
    // Without a clip the start must send the player nothing at all, not even an open of an empty
    // name.
    QTest::newRow("none") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("plain") << QByteArray("/m/Talk.rm") << QList<QByteArray>{"open(/m/Talk.rm)"};
    // The command line has taken off the quotes it does not keep: these are the name's own.
    QTest::newRow("quotes of its own")
        << QByteArray("/m/\"Talk\".rm") << QList<QByteArray>{"open(/m/\"Talk\".rm)"};
    // Bytes from end to end: a Latin-1 name reaches the player unchanged.
    QTest::newRow("not UTF-8") << QByteArray("/m/Caf\xe9.ogg")
                               << QList<QByteArray>{"open(/m/Caf\xe9.ogg)"};
    // A relative path, from the working folder.
    QTest::newRow("relative") << QByteArray("talks/a.ogg")
                              << QList<QByteArray>{"open(" +
                                                   QFile::encodeName(QDir::currentPath()) +
                                                   "/talks/a.ogg)"};
    // A URL is passed on as it stands. Treating it as a relative path, like the row above, would
    // put the working folder in front of it.
    QTest::newRow("url") << QByteArray("http://127.0.0.1:9/live")
                         << QList<QByteArray>{"open(http://127.0.0.1:9/live)"};
    QTest::newRow("blanks") << QByteArray("/m/My Talk.rm")
                            << QList<QByteArray>{"open(/m/My Talk.rm)"};
}

void MainWindowTest::startupOpensTheCommandLineClip() {
    QFETCH(QByteArray, clip);
    QFETCH(QList<QByteArray>, commands);
    Rig rig(clip.toStdString());
    rig.load();
    // Each command with its argument as given, byte for byte.
    QList<QByteArray> made;
    // The text is built from the calls as byte arrays, so that a byte that is not valid UTF-8,
    // such as the one in the Latin-1 row, is compared as it is and not lost in a conversion. Other
    // commands appear by name, so an unexpected one fails the row as well.
    for (const FakePlayer::Call& call : rig.player.calls) {
        QByteArray text = FakePlayer::Name(call.op);
        if (call.op == Op::Open) text += "(" + QByteArray::fromStdString(call.argument) + ")";
        made << text;
    }
    QCOMPARE(made, commands);
}

void MainWindowTest::startupShowsThePartsAtTheirPlaces() {
    // The window is built laid out: the startup shows it as built, every part in its place.
    Rig rig;
    rig.load();
    // Showing a window can bring a resize from the window system, so the places are read after it
    // is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QCOMPARE(rig.child<QWidget>("playerPanel")->geometry(), QRect(8, 8, 375, 100));
    QCOMPARE(rig.button("openButton")->geometry().top(), 120);
    QCOMPARE(rig.child<QWidget>("statusBar")->geometry().top(), 160);
    QCOMPARE(rig.window->clientArea().height(), 185);
}

void MainWindowTest::startupSetsTheHelpPathAndTheSchedule() {
    Rig rig;
    // Both are set to values that the checks below do not expect. That the schedule is on again
    // with 30 days afterwards therefore comes from the start, which found a settings group without
    // either value.
    rig.program->schedule().setEnabled(false);
    rig.program->schedule().setIntervalDays(5);
    // The schedule runs inside the store's folder steps, on the settings file it finds.
    rig.registry.addGroup({SettingsScope::User, "Mirabont", "Tundrex", {}});
    rig.load();
    QCOMPARE(rig.program->helpFilePath(), QString("/opt/tundrex/Tundrex.html"));
    QCOMPARE(rig.program->schedule().isEnabled(), true);
    QCOMPARE(rig.program->schedule().intervalDays(), std::int16_t(30));
    // Enabled, it found no date and recorded today's.
    QVERIFY(
        rig.registry.stored({SettingsScope::User, "Mirabont", "Tundrex", {}}, "LastAutoCleanDate"));
    QVERIFY(FileExists(rig.storeFile()));
}

void MainWindowTest::theHelpWindowNeitherKeepsTheClipNorTheWindowOpen() {
    Rig rig("/m/b.ogg");
    rig.loadTracking();
    rig.action("helpTopicsAction")->trigger();
    // A QPointer turns null when its object is deleted, which lets the end of the test ask whether
    // the help window is gone without touching it.
    QPointer<HelpViewer> help = HelpViewer::openViewer();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->parentWidget(), rig.window);
    QCOMPARE(help->documentPath(), QString("/opt/tundrex/Tundrex.html"));
    QVERIFY(rig.messages.shown.empty()); // a missing document is said in the help window

    // Closing the main window with only the help open ends the run: the place is recorded.
    rig.player.positionMs = 754200;
    // The tick puts the player's place into the tracker, and the close then records it: 754200 ms
    // becomes 754.2 s.
    rig.program->onSampleTick();
    // The help window is still visible here, so it must not count as a reason to keep the program
    // running. In closingWithTheVideoWindowOpenKeepsTheClipTracked a window of its own does count.
    rig.window->close();
    QVERIFY(rig.program->isUnloaded());
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/b", 1, 754.2}}));
    // Destroys the main window and with it the help window, its child. The store was read before
    // this, and rig.window is not valid after it.
    rig.program.reset();
    QVERIFY(help.isNull()); // it went with its owner
}

void MainWindowTest::closingWithTheVideoWindowOpenKeepsTheClipTracked() {
    Rig rig("/m/b.ogg");
    rig.loadTracking();
    QWidget video; // stands for the video window, a window of its own
    // A visible window without a parent is enough for the main window's close not to end the run.
    // Hidden, it would not count and the program would unload.
    video.show();
    rig.player.positionMs = 754200;
    rig.program->onSampleTick();
    rig.window->close();
    // The place is recorded and written, and the clip goes on being tracked.
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/b", 1, 754.2}}));
    QCOMPARE(rig.program->tracker().state(), ResumeState::Tracking);
    QVERIFY(rig.program->tracker().isAttached(PositionTracker::Listener::Save));
    QVERIFY(rig.program->sampleTimer().isActive());
    QVERIFY(!rig.program->isUnloaded());
    // Shown again (another copy asked for it), it is live.
    rig.window->activateFromAnotherCopy();
    QVERIFY(rig.window->isVisible());
    // Moved on after the window came back: if the tracking or the timer's work had stopped at the
    // close, both the status text and the record checked at the end would still give 754.2.
    rig.player.positionMs = 800000;
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), QString("Playing 1/1 800"));
    // The last window closes: the shutdown records the place again and writes the store.
    video.close();
    // The test ends the run itself with this call, since the main window was shown again above and
    // stays open.
    rig.program->unload();
    // Still one record: the new place replaced the one written at the first close, under the same
    // key.
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/b", 1, 800.0}}));
    QCOMPARE(rig.program->tracker().state(), ResumeState::Closed);
    QVERIFY(!rig.program->sampleTimer().isActive());
}

void MainWindowTest::shutdownSavesOnlyAClipThatPlaysPausesOrSeeks_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("saved");
    // The numbers are the phases in order. Just 3, 4 and 5 stand for a clip with a place worth
    // keeping; the others, and a number past the known phases, must leave the store as it was.
    QTest::newRow("stopped") << 0 << false;
    QTest::newRow("contacting") << 1 << false;
    QTest::newRow("buffering") << 2 << false;
    QTest::newRow("playing") << 3 << true;
    QTest::newRow("paused") << 4 << true;
    QTest::newRow("seeking") << 5 << true;
    QTest::newRow("outside the states") << 7 << false;
}

void MainWindowTest::shutdownSavesOnlyAClipThatPlaysPausesOrSeeks() {
    QFETCH(int, state);
    QFETCH(bool, saved);
    Rig rig("/m/b.ogg");
    // A record of another clip, which has to come through the shutdown unchanged in every row.
    rig.writeStore({{"/m/a", 2, 1.0}});
    rig.loadTracking();
    // Entry index 1 is entry number 2 in the record expected below.
    rig.player.entryIndex = 1;
    rig.player.positionMs = 754200;
    // Sampled while the phase is still Playing, so the tracker holds 754200 in every row. After
    // the next line a tick would sample only in some of the rows, and a missing record could then
    // be blamed on the sampling and not on the shutdown.
    rig.program->onSampleTick();
    rig.player.phase = PhaseOf(state);
    // The journal goes away, so that what it holds after closing was written by the closing.
    QFile::remove(QString::fromStdString(JournalPathBeside(rig.storeFile())));
    rig.player.clear();
    rig.window->close();

    QCOMPARE(rig.program->tracker().state(), ResumeState::Closed);
    QVERIFY(!rig.program->tracker().isAttached(PositionTracker::Listener::Restore));
    QVERIFY(!rig.program->tracker().isAttached(PositionTracker::Listener::Save));
    QVERIFY(!rig.program->sampleTimer().isActive());
    std::vector<StoreRecord> expected{{"/m/a", 2, 1.0}};
    // Added behind /m/a because the records are expected in key order.
    if (saved) expected.push_back({"/m/b", 2, 754.2});
    QCOMPARE(rig.readStore(), expected);
    QVERIFY(rig.messages.shown.empty());
    // The phase comes from the player's snapshot, and nothing was asked of the player.
    QVERIFY(rig.player.commands().empty());

    // No listener is left: a stop now saves nothing and changes no state.
    rig.player.entryIndex = 0;
    // A place that differs from the saved one, so that a listener still attached would betray
    // itself by writing it at the stop.
    rig.player.positionMs = 1000;
    rig.player.deliver(PlayerPhase::Stopped);
    rig.player.deliver(PlayerPhase::Buffering);
    QCOMPARE(rig.program->tracker().state(), ResumeState::Closed);
    QCOMPARE(rig.readStore(), expected);
}

void MainWindowTest::everyWayOutUnloadsOnce_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("close box") << "close";
    QTest::newRow("File > Exit") << "exit";
    QTest::newRow("unload then close") << "unload";
}

void MainWindowTest::everyWayOutUnloadsOnce() {
    QFETCH(QString, way);
    Rig rig("/m/b.ogg");
    rig.loadTracking();
    rig.player.positionMs = 4000;
    rig.program->onSampleTick();
    if (way == "close") rig.window->close();
    if (way == "exit") rig.action("exitAction")->trigger();
    // Here the close that follows meets a program already unloaded. The single record checked
    // below shows that it neither failed nor added another.
    if (way == "unload") {
        rig.program->unload();
        QVERIFY(rig.window->isVisible()); // the unload itself closes nothing
        rig.window->close();
    }
    QVERIFY(!rig.window->isVisible());
    QVERIFY(rig.program->isUnloaded());
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/b", 1, 4.0}}));
    // A second unload (the application's quit after the window closed) does nothing.
    rig.player.clear();
    rig.program->unload();
    QVERIFY(rig.player.calls.empty());
}

void MainWindowTest::tickSamplesOnlyWhileTracking_data() {
    QTest::addColumn<int>("shellState");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("sampled");
    // Eight tracker states with six phases each make 48 rows, and three of them sample: Tracking
    // while playing, paused or seeking. In any other state the player's place may not yet, or no
    // longer, be the clip's, and sampling it would overwrite the place being restored or closed.
    for (ResumeState state :
         {ResumeState::Waiting, ResumeState::LookingUp, ResumeState::StartedAtPlace,
          ResumeState::GoingToEntry, ResumeState::Seeking, ResumeState::Tracking,
          ResumeState::Closing, ResumeState::Closed})
        for (int play : {0, 1, 2, 3, 4, 5}) {
            const int shell = static_cast<int>(state);
            const bool sampled = state == ResumeState::Tracking && play >= 3 && play <= 5;
            QTest::addRow("shell %d, play %d", shell, play) << shell << play << sampled;
        }
}

void MainWindowTest::tickSamplesOnlyWhileTracking() {
    QFETCH(int, shellState);
    QFETCH(int, phase);
    QFETCH(bool, sampled);
    Rig rig;
    rig.load();
    PositionTracker& tracker = rig.program->tracker();
    // Puts the tracker into the state directly; several of these states are passed through too
    // quickly to be met by playing a clip.
    TrackerProbe::arrange(tracker, static_cast<ResumeState>(shellState));
    // Entry 4 at 999 ms is nowhere near the player's entry 2 at 61234, so either pair afterwards
    // tells plainly whether the tick sampled.
    TrackerProbe::setPlace(tracker, 4, 999);
    rig.player.phase = PhaseOf(phase);
    rig.player.entryIndex = 2;
    rig.player.positionMs = 61234;
    rig.player.clear();
    rig.program->onSampleTick();
    QCOMPARE(tracker.entryIndex(), std::int16_t(sampled ? 2 : 4));
    QCOMPARE(tracker.positionMs(), sampled ? 61234 : 999);
    // One snapshot serves the sampling, the text and the buttons: the tick commands nothing.
    QVERIFY(rig.player.commands().empty());
}

void MainWindowTest::tickWhileMinimizedSamplesButWritesNothing() {
    Rig rig("/m/b.ogg");
    rig.loadTracking();
    rig.player.positionMs = 5000;
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), QString("Playing 1/1 5"));
    rig.window->showMinimized();
    // The window system minimizes in its own time, and a tick sent before that would still write
    // the text.
    QTRY_VERIFY(rig.window->isMinimized());
    rig.player.phase = PlayerPhase::Paused;
    rig.player.positionMs = 7000;
    rig.player.clear();
    rig.program->onSampleTick();
    // The place is taken even though nothing is shown, so a shutdown from the minimized state
    // would record 7 s and not the 5 s still in the status text.
    QCOMPARE(rig.program->tracker().positionMs(), 7000);
    QCOMPARE(rig.status(), QString("Playing 1/1 5"));
    QVERIFY(rig.player.commands().empty());
    rig.window->showNormal();
    QTRY_VERIFY(!rig.window->isMinimized());
    // The restored window keeps its old text until this tick, which brings it up to date.
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), QString("Paused 1/1 7"));
}

void MainWindowTest::statusTextNamesTheStateAndThePlace_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    // The first three phases have no place worth showing and give just a word. From Playing on,
    // the entry is counted from 1, so index 1 of 3 reads "2/3", and 754200 ms reads "754.2"
    // without trailing zeros.
    QTest::newRow("0") << 0 << "Stopped";
    QTest::newRow("1") << 1 << "Contacting";
    QTest::newRow("2") << 2 << "Buffering";
    QTest::newRow("3") << 3 << "Playing 2/3 754.2";
    QTest::newRow("4") << 4 << "Paused 2/3 754.2";
    QTest::newRow("5") << 5 << "Seeking 2/3 754.2";
}

void MainWindowTest::statusTextNamesTheStateAndThePlace() {
    QFETCH(int, state);
    QFETCH(QString, text);
    Rig rig;
    rig.load();
    // A text that no state produces, so that the expected one can only have been written by this
    // tick.
    rig.child<QLabel>("statusPanel")->setText("before");
    rig.player.phase = PhaseOf(state);
    rig.player.entryIndex = 1;
    rig.player.entries = 3;
    rig.player.positionMs = 754200;
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), text);
}

void MainWindowTest::statusTextInACommaLocale() {
    Rig rig({}, QLocale(QLocale::German, QLocale::Germany));
    rig.load();
    rig.player.phase = PlayerPhase::Playing;
    rig.player.entryIndex = 0;
    rig.player.entries = 1;
    rig.player.positionMs = 12345500;
    rig.program->onSampleTick();
    // The German decimal comma is used, but the thousands are not grouped: 12345500 ms is
    // "12345,5", not "12.345,5". The locale is the one given to the program, not that of the
    // process.
    QCOMPARE(rig.status(), QString("Playing 1/1 12345,5"));
}

void MainWindowTest::statusTextSkippedWhileTheBarIsHidden() {
    Rig rig;
    rig.load();
    // Gives the panel a known text first, so that its staying "Buffering" while the bar is hidden
    // can be told from its being written anew.
    rig.player.phase = PlayerPhase::Buffering;
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), QString("Buffering"));
    rig.action("statusBarAction")->trigger();
    QVERIFY(rig.child<QStatusBar>("statusBar")->isHidden());
    rig.player.phase = PlayerPhase::Playing;
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), QString("Buffering"));
    rig.action("statusBarAction")->trigger();
    QCOMPARE(rig.status(), QString("Buffering")); // shown again with its old text
    rig.program->onSampleTick();
    QCOMPARE(rig.status(), QString("Playing 1/1 0"));
}

void MainWindowTest::buttonsFollowThePhase_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("clipOpen");
    QTest::addColumn<bool>("previousNext"); // after a start from all enabled
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("picture");
    // When stopped, the Stop button turns into Play, and it is enabled only if there is a clip to
    // play. While contacting, a clip can be stopped but its entries cannot yet be changed, so
    // Previous and Next wait for phase 2.
    QTest::newRow("0, no clip") << 0 << false << false << false << "P&lay"
                                << "Play";
    QTest::newRow("0, a clip") << 0 << true << false << true << "P&lay"
                               << "Play";
    QTest::newRow("1") << 1 << true << false << true << "&Stop"
                       << "Stop";
    for (int state : {2, 3, 4, 5})
        QTest::addRow("%d", state) << state << true << true << true << "&Stop"
                                   << "Stop";
}

void MainWindowTest::buttonsFollowThePhase() {
    QFETCH(int, state);
    QFETCH(bool, clipOpen);
    QFETCH(bool, previousNext);
    QFETCH(bool, stop);
    QFETCH(QString, caption);
    QFETCH(QString, picture);
    Rig rig;
    rig.load();
    // From the opposite of what is expected, so that every change shows.
    rig.button("previousButton")->setEnabled(!previousNext);
    rig.button("nextButton")->setEnabled(!previousNext);
    rig.button("stopButton")->setEnabled(!stop);
    rig.player.phase = PhaseOf(state);
    rig.player.clipOpen = clipOpen;
    rig.program->onSampleTick();
    QCOMPARE(rig.button("previousButton")->isEnabled(), previousNext);
    QCOMPARE(rig.button("nextButton")->isEnabled(), previousNext);
    QCOMPARE(rig.button("stopButton")->isEnabled(), stop);
    QVERIFY(rig.button("openButton")->isEnabled());
    QCOMPARE(rig.button("stopButton")->text(), caption);
    QCOMPARE(rig.button("stopButton")->icon().cacheKey(),
             rig.window->buttonPicture(picture).cacheKey());
}

// Each tick sets the status text, the buttons and the panel's place: a control is repainted only
// when what it shows has changed, and then in the same tick, from one reading of the player.
void MainWindowTest::aTickRepaintsOnlyWhatChanged() {
    Rig rig("/m/b.ogg");
    rig.loadTracking();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    PlayerPanel& panel = rig.window->playerPanel();
    // Ten hours: the seek slider's handle moves a pixel in about two minutes.
    panel.setDuration(36000);
    rig.player.positionMs = 754200;
    // Brings the controls to the state of the first step below, which then has nothing to change
    // and must paint nothing.
    rig.program->onSampleTick();
    PaintCounter counter(*rig.window);
    // Throws away what showing the window and the lines above painted; otherwise it would be
    // charged to the first step.
    counter.takePainted();
    counter.takeBarLayouts();
    auto* slider = panel.findChild<QSlider*>("seekSlider");
    const PlayerPhase playing = PlayerPhase::Playing, paused = PlayerPhase::Paused,
                      stopped = PlayerPhase::Stopped;
    const struct {
        PlayerPhase phase;
        std::int64_t positionMs;
        const char* status;
        const char* elapsed;
        const char* painted; // by name, in alphabetical order
    } steps[] = {
        {playing, 754200, "Playing 1/1 754.2", "12:34", ""}, // nothing changed
        {playing, 754533, "Playing 1/1 754.533", "12:34", "statusPanel"},
        {playing, 755000, "Playing 1/1 755", "12:35", "elapsedTime, statusPanel"},
        // Far on: the handle moves.
        {playing, 1800000, "Playing 1/1 1800", "30:00", "elapsedTime, seekSlider, statusPanel"},
        {paused, 1800000, "Paused 1/1 1800", "30:00", "statusPanel"},
        {paused, 1800000, "Paused 1/1 1800", "30:00", ""},
        {stopped, 1800000, "Stopped", "30:00",
         "nextButton, previousButton, statusPanel, stopButton"},
        {stopped, 1800000, "Stopped", "30:00", ""},
    };
    // The steps build on one another: what each may repaint is the difference from the step
    // before, so a step cannot be moved or left out without working out the next one's list again.
    for (const auto& step : steps) {
        const QByteArray what = QByteArray::number(&step - steps) + ": " + step.status;
        rig.player.phase = step.phase;
        rig.player.positionMs = step.positionMs;
        // One snapshot must serve the whole tick. With two, the player could move on in between
        // and the status text and the panel would show different moments.
        const int readsBefore = rig.player.snapshots;
        rig.program->onSampleTick();
        QCOMPARE(rig.player.snapshots - readsBefore, 1);
        // Shown at once, repainted on the next turn of the event loop.
        QCOMPARE(rig.status(), QString(step.status));
        QCOMPARE(panel.findChild<QLabel*>("elapsedTime")->text(), QString(step.elapsed));
        // The slider's value is the position in milliseconds and follows even the steps where it
        // is not repainted: 754200 to 755000 changes the value but not the handle's pixel.
        QCOMPARE(slider->value(), static_cast<int>(step.positionMs));
        QStringList painted = counter.takePainted();
        // Which control Qt paints first does not matter here, so the names are put into the order
        // the table uses.
        painted.sort();
        QVERIFY2(painted.join(", ") == step.painted,
                 qPrintable(what + ", painted: " + painted.join(", ").toUtf8()));
        // The status text changes without laying the bar out again.
        QVERIFY2(counter.takeBarLayouts() == 0, what.constData());
    }
}

void MainWindowTest::viewMenuStacksTheShownParts_data() {
    QTest::addColumn<bool>("player");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<bool>("status");
    QTest::addColumn<int>("buttonsTop");
    QTest::addColumn<int>("clientHeight");
    // The heights add up from a top margin of 8: the player adds 112, the buttons 40 and the
    // status bar 25. All parts give 8 + 112 + 40 + 25 = 185, the buttons with the bar 8 + 40 + 25
    // = 73. In rows without buttons, buttonsTop is not looked at.
    QTest::newRow("all") << true << true << true << 120 << 185;
    QTest::newRow("no status bar") << true << true << false << 120 << 160;
    QTest::newRow("no buttons") << true << false << true << 0 << 145;
    QTest::newRow("player only") << true << false << false << 0 << 120;
    QTest::newRow("no player") << false << true << true << 8 << 73;
    QTest::newRow("buttons only") << false << true << false << 8 << 48;
    QTest::newRow("status bar only") << false << false << true << 0 << 33;
    QTest::newRow("nothing") << false << false << false << 0 << 8;
}

void MainWindowTest::viewMenuStacksTheShownParts() {
    QFETCH(bool, player);
    QFETCH(bool, buttons);
    QFETCH(bool, status);
    QFETCH(int, buttonsTop);
    QFETCH(int, clientHeight);
    Rig rig;
    rig.load();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    // What the window has beyond its client area, such as the menu bar. It has to stay the same,
    // so that hiding a part shortens the window by exactly what the client area loses.
    const int frame = rig.window->height() - rig.window->clientArea().height();
    const int width = rig.window->width();
    // Everything is shown at the start and an item toggles its part, so only the parts to be
    // hidden are triggered.
    if (!player) rig.action("playerControlAction")->trigger();
    if (!buttons) rig.action("buttonsAction")->trigger();
    if (!status) rig.action("statusBarAction")->trigger();
    QCOMPARE(rig.action("playerControlAction")->isChecked(), player);

    QCOMPARE(rig.window->clientArea().height(), clientHeight);
    // The client area has its new height at once, as the line before checks, but the window's own
    // size may follow later, so this one is waited for.
    QTRY_COMPARE(rig.window->height() - rig.window->clientArea().height(), frame);
    QCOMPARE(rig.window->width(), width);
    QCOMPARE(rig.window->minimumSize(), rig.window->maximumSize());
    QWidget* panel = rig.child<QWidget>("playerPanel");
    QCOMPARE(panel->isHidden(), !player);
    if (player) QCOMPARE(panel->geometry(), QRect(8, 8, 375, 100));
    for (const char* name : {"openButton", "previousButton", "nextButton", "stopButton"}) {
        QCOMPARE(rig.button(name)->isHidden(), !buttons);
        if (buttons) QCOMPARE(rig.button(name)->geometry().top(), buttonsTop);
    }
    QStatusBar* bar = rig.child<QStatusBar>("statusBar");
    QCOMPARE(bar->isHidden(), !status);
    // Docked to the bottom edge, whatever the height.
    if (status) QCOMPARE(bar->geometry(), QRect(0, clientHeight - 25, 393, 25));
}

void MainWindowTest::viewItemClickedTwiceRestoresTheLayout() {
    for (const char* item : {"playerControlAction", "buttonsAction", "statusBarAction"}) {
        Rig rig;
        rig.load();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window));
        // From a layout with one other part hidden, too.
        rig.action(item == std::string("buttonsAction") ? "statusBarAction" : "buttonsAction")
            ->trigger();
        const auto snapshot = [&] {
            // Lists name, place, size and visibility of each direct child of the client area, then
            // the window's size. The controls inside the panel are left out. As text, a difference
            // shows in the failure message.
            QStringList parts;
            for (QWidget* w : rig.window->clientArea().findChildren<QWidget*>(
                     QString(), Qt::FindDirectChildrenOnly))
                parts << QString("%1 %2,%3 %4x%5 %6")
                             .arg(w->objectName())
                             .arg(w->x())
                             .arg(w->y())
                             .arg(w->width())
                             .arg(w->height())
                             .arg(w->isHidden() ? "hidden" : "shown");
            parts << QString("window %1x%2").arg(rig.window->width()).arg(rig.window->height());
            return parts;
        };
        QTRY_VERIFY(rig.window->height() ==
                    rig.window->minimumHeight()); // the first change has settled
        // Taken once the window has its height after the first hiding. Taken earlier, the late
        // resize would itself make the next comparison differ, and the item's first click would
        // seem to work without doing anything.
        const QStringList before = snapshot();
        rig.action(item)->trigger();
        // The first click has to change something; otherwise a dead menu item would pass as one
        // that restores the layout.
        QTRY_VERIFY(snapshot() != before);
        rig.action(item)->trigger();
        QTRY_COMPARE(snapshot(), before);
        QVERIFY(rig.action(item)->isChecked());
    }
}

void MainWindowTest::hidingThePlayerSendsItNothing() {
    Rig rig("/m/b.ogg");
    rig.loadTracking();
    rig.player.clear();
    rig.action("playerControlAction")->trigger();
    rig.action("playerControlAction")->trigger();
    // Looks at every recorded call, after hiding the panel and showing it again: the clip has to
    // play on undisturbed, since the View menu changes only what is seen.
    QVERIFY(rig.player.calls.empty());
    QCOMPARE(rig.program->tracker().state(), ResumeState::Tracking);
}

void MainWindowTest::cleaningFromTheMenu() {
    Rig rig("/m/b.ogg");
    const std::string kept = rig.folder.path() + "/kept";
    WriteWholeFile(kept + ".ogg", "not really a clip");
    // A key is the clip's path without its extension, so the first record belongs to the kept.ogg
    // written above, and the second has no file of its own.
    rig.writeStore({{kept, 1, 2.0}, {"/m/gone", 1, 3.0}});
    rig.loadTracking(); // /m/b.ogg, which does not exist either
    rig.player.positionMs = 8000;
    rig.program->onSampleTick();
    rig.action("cleanAction")->trigger();
    // The clip was recorded first (and is still tracked); then every record whose clip is gone
    // went, and the array was read back from the cleaned file.
    QCOMPARE(rig.program->tracker().state(), ResumeState::Tracking);
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{kept, 1, 2.0}}));
    // The array in memory is checked as well as the file. If it still held the removed records,
    // the next save would bring them back.
    QCOMPARE(rig.program->store().records().count(), 1);
    QCOMPARE(std::string(rig.program->store().records().trimmedKey(1)), kept);
    QVERIFY(rig.messages.shown.empty());
}

void MainWindowTest::theAboutBoxGetsTheApplicationTitle() {
    for (const QString title : {"Tundrex", "unwanted instance"}) {
        Rig rig({}, QLocale::c(), title);
        rig.load();
        QCOMPARE(rig.program->appTitle(), title);
        QCOMPARE(rig.window->windowTitle(), QString("Tundrex")); // the caption never changes
        QString caption;
        // The About box is modal, so the trigger below does not return until it is closed. This
        // timer is therefore started first and fires inside the box's own event loop, where it
        // reads the caption and closes the box.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            caption = QApplication::activeModalWidget()->windowTitle();
            QApplication::activeModalWidget()->close();
        });
        rig.action("aboutAction")->trigger();
        QCOMPARE(caption, "About " + title);
    }
}

void MainWindowTest::panelCommandsGoToThePlayer() {
    Rig rig;
    rig.load();
    PlayerPanel& panel = rig.window->playerPanel();
    auto* playPause = panel.findChild<QAbstractButton*>("playPause");
    auto* stop = panel.findChild<QAbstractButton*>("stop");
    auto* seek = panel.findChild<QSlider*>("seekSlider");
    QVERIFY(playPause && stop && seek);

    rig.player.phase = PlayerPhase::Stopped;
    rig.player.clear();
    playPause->click();
    QCOMPARE(rig.player.commands(), std::vector<std::string>{"play"});

    rig.player.phase = PlayerPhase::Playing;
    // No tick runs in this test to bring the player's state to the panel, so phase and duration
    // are given to it directly.
    panel.setPhase(PlayerPhase::Playing);
    // A slider keeps its position within its range. Six seconds give it 6000 steps, so the 2500
    // set below is not cut down.
    panel.setDuration(6.0);
    rig.player.clear();
    playPause->click();
    stop->click();
    QCOMPARE(rig.player.commands(), (std::vector<std::string>{"pause", "stop"}));

    rig.player.clear();
    // Plays the drag by hand: pressed, moved, released. A seek for the move as well would show up
    // as a second command.
    seek->setSliderDown(true);
    seek->setSliderPosition(2500);
    seek->setSliderDown(false); // released: one exact seek to the slider's place
    QCOMPARE(rig.player.commands(), std::vector<std::string>{"seek(2500)"});
}

void MainWindowTest::panelPlayStartsAStoppedClipAtItsStoredPlace() {
    Rig rig("/m/b.ogg");
    // Entry 2 at 1.5 s is what the open below must carry as index 1 and 1500 ms.
    rig.writeStore({{"/m/b", 2, 1.5}});
    rig.load();
    rig.player.phase = PlayerPhase::Stopped;
    // Drops the open that the start made, so that the one compared below comes from the click.
    rig.player.clear();
    rig.window->playerPanel().findChild<QAbstractButton*>("playPause")->click();
    QCOMPARE(rig.player.commands(), std::vector<std::string>{"open(/m/b.ogg@1,1500)"});
}

void MainWindowTest::panelShowsTheTimesAndTheEntryName() {
    // Seconds are cut off and not rounded, so 61.9 gives 1:01, and hours appear from 3600 on:
    // 3725.5 is 1 h, 2 min and 5 s. A negative or undefined time, as a player without a clip might
    // give, shows as zero.
    QCOMPARE(PlayerPanel::formatTime(0), QString("0:00"));
    QCOMPARE(PlayerPanel::formatTime(61.9), QString("1:01"));
    QCOMPARE(PlayerPanel::formatTime(754.2), QString("12:34"));
    QCOMPARE(PlayerPanel::formatTime(3600), QString("1:00:00"));
    QCOMPARE(PlayerPanel::formatTime(3725.5), QString("1:02:05"));
    QCOMPARE(PlayerPanel::formatTime(-3), QString("0:00"));
    QCOMPARE(PlayerPanel::formatTime(std::nan("")), QString("0:00"));

    Rig rig;
    PlayerPanel& panel = rig.window->playerPanel();
    panel.setDuration(6.0);
    panel.setPhase(PlayerPhase::Playing);
    panel.setPosition(2.4);
    QCOMPARE(panel.findChild<QLabel*>("elapsedTime")->text(), QString("0:02"));
    QCOMPARE(panel.findChild<QLabel*>("totalTime")->text(), QString("0:06"));
    QCOMPARE(panel.findChild<QSlider*>("seekSlider")->value(), 2400);
    QCOMPARE(panel.findChild<QSlider*>("seekSlider")->maximum(), 6000);
    auto* title = panel.findChild<QLabel*>("title");
    // A file is shown by its name without the folders, while a URL, as below, is shown whole.
    panel.setTitle("/home/u/Music/Talk.ogg");
    QCOMPARE(title->text(), QString("Talk.ogg"));
    panel.setTitle("http://radio.example/live");
    QCOMPARE(title->text(), QString("http://radio.example/live"));
    // The tags' title goes beside the name, and stays with the next name until the tags change.
    panel.setTitle("/home/u/Book/Chapter 10.mp3");
    panel.setTagTitle("The Long Road");
    QCOMPARE(title->text(), QString("Chapter 10.mp3 \u2014 The Long Road"));
    panel.setTagTitle(QString());
    QCOMPARE(title->text(), QString("Chapter 10.mp3"));
    panel.setTagTitle("Chapter 10.mp3"); // a title that only repeats the name
    QCOMPARE(title->text(), QString("Chapter 10.mp3"));
    panel.setTagTitle("The Long Road");
    panel.setPhase(PlayerPhase::Stopped);
    // Being told of the stop empties the title and, as the last check shows, the time. A tick
    // alone does not: in aTickRepaintsOnlyWhatChanged the time stays at 30:00 after the stop.
    QCOMPARE(title->text(), QString());
    panel.setTitle("/home/u/Book/Chapter 11.mp3");
    QCOMPARE(title->text(), QString("Chapter 11.mp3")); // a stop forgets the title
    QCOMPARE(panel.findChild<QLabel*>("elapsedTime")->text(), QString("0:00"));
}

namespace {

// Drags `data` over the window and, when it is taken, drops it: true when it was dropped.
bool dragAndDrop(QWidget& target, QMimeData& data) {
    const QPoint at(target.width() / 2, target.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the window and handled before the call returns, so the answer can be read
    // from the event on the next line. The data lives with the caller and outlasts both events.
    QApplication::sendEvent(&target, &enter);
    // As in a real drag, a window that refuses the data on entry is sent no drop.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

} // namespace

void MainWindowTest::aDropOpensAsFileOpenWould() {
    TempFolder clips;
    // The folder has to exist for its row, whereas "a b.ogg" is never written: a drop is taken by
    // its path, and whether the clip can be played shows later.
    QDir().mkpath(QString::fromStdString(clips.file("Season.1")));
    const struct {
        const char* name;
        // Fills data that the caller owns, because a QMimeData is a QObject and cannot be copied
        // into the row.
        std::function<void(QMimeData&)> fill;
        std::string opened; // empty: the drop is not taken
    } rows[] = {
        {"a file",
         [&](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile(QString::fromStdString(clips.file("a b.ogg")))});
         },
         clips.file("a b.ogg")},
        {"a folder",
         [&](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile(QString::fromStdString(clips.file("Season.1")))});
         },
         clips.file("Season.1")},
        {"a URL", [](QMimeData& d) { d.setUrls({QUrl("https://radio.example/live")}); },
         "https://radio.example/live"},
        {"several files: the first",
         [&](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile("/m/one.ogg"), QUrl::fromLocalFile("/m/two.ogg")});
         },
         "/m/one.ogg"},
        {"a path as text", [](QMimeData& d) { d.setText("/m/talk.ogg\n"); }, "/m/talk.ogg"},
        {"a URL as text", [](QMimeData& d) { d.setText("http://h/s.ogg"); }, "http://h/s.ogg"},
        {"plain text", [](QMimeData& d) { d.setText("hello"); }, ""},
        {"two lines of text", [](QMimeData& d) { d.setText("/m/a.ogg\n/m/b.ogg"); }, ""},
        {"a relative path as text", [](QMimeData& d) { d.setText("m/a.ogg"); }, ""},
        {"an image", [](QMimeData& d) { d.setImageData(QImage(2, 2, QImage::Format_RGB32)); }, ""},
    };
    for (const auto& row : rows) {
        Rig rig;
        rig.loadTracking();
        rig.player.positionMs = 4000;
        // Gives the playing clip a place of 4 s without a tick, so that there is something to
        // record when the drop replaces it.
        rig.program->tracker().sample(0, 4000);
        rig.player.clear();
        QMimeData data;
        row.fill(data);
        const bool dropped = dragAndDrop(*rig.window, data);
        rig.waitForOpen();
        // An empty `opened` marks the rows the window must refuse: text that is no single absolute
        // path or URL, and an image. Text with one line break at its end still counts as one path.
        QVERIFY2(dropped == !row.opened.empty(), row.name);
        if (row.opened.empty()) {
            QVERIFY2(rig.player.commands().empty(), row.name);
            continue;
        }
        // As File > Open: the playing clip is recorded and stopped first, then the new one opens.
        QCOMPARE(rig.player.commands(),
                 (std::vector<std::string>{"stop", "open(" + row.opened + ")"}));
        // Writes the array to the file before it is read. Only /m/b is expected there: the dropped
        // clip has just been opened and has no place yet.
        rig.program->store().save();
        QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/b", 1, 4.0}}));
        QCOMPARE(rig.program->recentClips().clips().front(), row.opened);
    }
}

void MainWindowTest::recentListsTheLastTenAndOpensThem() {
    std::vector<std::string> opened;
    TempFolder clips;
    // The names hold blanks and an "&" on purpose, since a menu would take a lone "&" as the mark
    // of a mnemonic.
    const auto clip = [&clips](int i) {
        return clips.file("clip " + std::to_string(i) + " & more.ogg");
    };
    // The caption as the menu must show it: the number with its mnemonic, then the path with each
    // "&" doubled so that it appears as written.
    const auto item = [](const char* number, const std::string& path) {
        return QString(number) + " " + QString::fromStdString(path).replace("&", "&&");
    };
    {
        Rig rig;
        rig.load();
        QVERIFY(!rig.child<QMenu>("recentMenu")->isEnabled()); // nothing opened yet
        // Eleven opens for a list of ten: the first clip has to drop out, leaving 11 at the top
        // and 2 at the bottom.
        for (int i = 1; i <= 11; ++i) {
            WriteWholeFile(clip(i), "media");
            rig.program->openClip(QByteArray::fromStdString(clip(i)));
            // Waiting after each open keeps the opens from overlapping, so the order of the list
            // is the order of the loop.
            rig.waitForOpen();
        }
        QMenu* menu = rig.child<QMenu>("recentMenu");
        QVERIFY(menu->isEnabled());
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), 10);
        QCOMPARE(items.front()->text(), item("&1", clip(11)));
        QCOMPARE(items.back()->text(), item("1&0", clip(2)));
        // An item opens its clip as File > Open would, and goes to the top.
        rig.player.clear();
        // The third item is clip 9, behind 11 and 10. Once opened it moves to the top and is not
        // listed twice, which makes 11 the second.
        rig.action("recentClip3")->trigger();
        QTRY_VERIFY(!rig.player.commands().empty());
        rig.waitForOpen();
        QCOMPARE(rig.player.commands().front(), "open(" + clip(9) + ")");
        QCOMPARE(rig.action("recentClip1")->text(), item("&1", clip(9)));
        QCOMPARE(rig.action("recentClip2")->text(), item("&2", clip(11)));
        // Copied out because this rig and its program end with the block.
        opened = rig.program->recentClips().clips();
    }
    // Kept across runs, in a file beside the store that the next run reads.
    Rig next;
    QDir().mkpath(QString::fromStdString(next.storeFolder()));
    std::string text;
    for (const std::string& clip : opened)
        text += clip + "\n";
    // The second rig has a data folder of its own, so the file is written here by hand, one path
    // to a line, newest first. theCommandLineClipGoesFirstInRecentOnceStarted checks the same form
    // as the program writes it.
    WriteWholeFile(next.storeFolder() + "/Tundrex.recent", text);
    next.load();
    QCOMPARE(next.program->recentClips().clips(), opened);
    QCOMPARE(next.child<QMenu>("recentMenu")->actions().size(), 10);
}

void MainWindowTest::theOpenDialogStartsInTheLastClipsFolder() {
    TempFolder clips;
    QDir().mkpath(QString::fromStdString(clips.file("Book.1")));
    Rig rig;
    rig.load();
    QCOMPARE(rig.program->startFolder(), QString());
    rig.program->openClip(QByteArray::fromStdString(clips.file("a.ogg")));
    rig.waitForOpen();
    // The same folder is expected from here to the end, each time for another reason: a file's own
    // folder, a folder clip's parent, and the last good answer when the new clip's folder is gone
    // or it has none.
    QCOMPARE(rig.program->startFolder(), QString::fromStdString(clips.path()));
    rig.program->openClip(
        QByteArray::fromStdString(clips.file("Book.1"))); // a folder clip: its parent
    rig.waitForOpen();
    QCOMPARE(rig.program->startFolder(), QString::fromStdString(clips.path()));
    rig.program->openClip("/gone/away/a.ogg"); // a folder that is gone: the one before
    rig.waitForOpen();
    QCOMPARE(rig.program->startFolder(), QString::fromStdString(clips.path()));
    rig.program->openClip("https://radio.example/live"); // a stream has no folder
    QCOMPARE(rig.program->startFolder(), QString::fromStdString(clips.path()));
    rig.waitForOpen();
}

void MainWindowTest::theCommandLineClipGoesFirstInRecentOnceStarted() {
    // A path that goes back on itself, relative to the working folder: the list must hold it made
    // absolute and with the ".." worked out, so that one clip is not listed under two spellings.
    Rig rig("talks/../talks/a b.ogg");
    rig.load();
    QVERIFY2(rig.program->recentClips().clips().empty(), "not written during the start");
    const std::string expected = QDir::currentPath().toStdString() + "/talks/a b.ogg";
    // The entry is made by a later turn of the event loop, so it is waited for.
    QTRY_VERIFY(!rig.program->recentClips().clips().empty());
    QCOMPARE(rig.program->recentClips().clips(), std::vector<std::string>{expected});
    QCOMPARE(ReadWholeFile(rig.storeFolder() + "/Tundrex.recent"), expected + "\n");
}

void MainWindowTest::restartAndForgetFromThePlayMenu() {
    Rig rig;
    rig.writeStore({{"/m/b", 3, 12.5}, {"/m/c", 1, 3.0}});
    rig.player.source = "/m/b.ogg";
    // The record names entry 3, so the scripted clip has to have that many entries for its place
    // to exist.
    rig.player.entries = 3;
    rig.load();
    rig.program->openClip("/m/b.ogg");
    rig.waitForOpen();
    rig.player.phase = PlayerPhase::Playing;
    // Index 2 at 12500 ms is just the stored place, so the report below needs no further move and
    // the tracker goes on to Tracking.
    rig.player.entryIndex = 2;
    rig.player.positionMs = 12500;
    rig.player.deliver(PlayerPhase::Playing);
    QCOMPARE(rig.program->tracker().state(), ResumeState::Tracking);

    rig.player.clear();
    rig.action("restartAction")->trigger();
    // Restarting goes to the first entry of the clip already open and does not open it again.
    QCOMPARE(rig.player.commands(), std::vector<std::string>{"goToEntry(0)"});

    // It asks first; No keeps the place.
    rig.action("forgetAction")->trigger();
    QCOMPARE(rig.messages.asked.size(), std::size_t(1));
    QCOMPARE(rig.messages.asked[0].text, std::string("Forget the place in b.ogg?"));
    QCOMPARE(rig.messages.asked[0].title, std::string("Forget This Place"));
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/b", 3, 12.5}, {"/m/c", 1, 3.0}}));
    // Up to here the recorder's own answer kept the place. Now the same menu item, answered with
    // Yes, must remove the record of /m/b and leave that of /m/c.
    rig.messages.answer = Answer::Yes;
    rig.action("forgetAction")->trigger();
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/c", 1, 3.0}}));
    rig.program->unload(); // the forgotten run is not recorded at the shutdown either
    QCOMPARE(rig.readStore(), (std::vector<StoreRecord>{{"/m/c", 1, 3.0}}));
}

void MainWindowTest::theWindowAloneOnlySaysWhatWasAsked() {
    // Without the program, every control and menu item raises its one signal and does nothing
    // more: no other signal, no call to the player.
    FakePlayer player;
    // The player is declared first so that it outlives the window and the panel in it, which works
    // on it.
    MainWindow window(new PlayerPanel(player));
    window.setRecentClips({"/m/a & b.ogg", "/m/c.ogg"});
    // A chapter without a name is shown by its number, counted from 1, though chapterChosen
    // carries its index from 0.
    window.setChapters({"Intro", ""});
    const QList<QAction*> chapters = window.findChild<QMenu*>("chaptersMenu")->actions();
    QCOMPARE(chapters.size(), 2);
    QCOMPARE(chapters[1]->text(), QString("Chapter 2"));

    std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject& meta = MainWindow::staticMetaObject;
    // Starts at the window's own methods, so signals inherited from Qt's classes are not watched.
    // A signal added to MainWindow is picked up without a change here, and every row then checks
    // that it stays silent.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            spies[meta.method(i).name()] = std::make_unique<QSignalSpy>(&window, meta.method(i));
    // Gives back an action to be run later: the button is looked up when its row is played, not
    // while the table is built.
    const auto click = [&window](const char* name) {
        return [&window, name] { window.findChild<QAbstractButton*>(name)->click(); };
    };
    const auto trigger = [&window](const char* name) {
        return [&window, name] { window.findChild<QAction*>(name)->trigger(); };
    };
    const struct {
        std::function<void()> act;
        QByteArray signal;
        QVariantList arguments;
    } rows[] = {
        {trigger("openAction"), "openRequested", {}},
        {click("openButton"), "openRequested", {}},
        {trigger("openFolderAction"), "openFolderRequested", {}},
        {trigger("continueAction"), "continueRequested", {}},
        {[&] { emit window.findChild<QMenu*>("recentMenu")->aboutToShow(); }, "recentMenuShown",
         {}},
        {trigger("recentClip2"), "recentClipChosen", {QByteArray("/m/c.ogg")}},
        {trigger("recentClip1"), "recentClipChosen", {QByteArray("/m/a & b.ogg")}},
        {trigger("playPauseAction"), "playPauseRequested", {}},
        {click("playPause"), "playPauseRequested", {}},
        {click("previousButton"), "previousRequested", {}},
        {click("nextButton"), "nextRequested", {}},
        {click("stopButton"), "stopOrPlayRequested", {}},
        {trigger("restartAction"), "restartRequested", {}},
        {trigger("forgetAction"), "forgetRequested", {}},
        {[&] { chapters[1]->trigger(); }, "chapterChosen", {1}},
        {trigger("videoWindowAction"), "videoWindowRequested", {}},
        {trigger("cleanAction"), "cleanRequested", {}},
        {trigger("helpTopicsAction"), "helpTopicsRequested", {}},
        {trigger("aboutAction"), "aboutRequested", {}},
        {trigger("exitAction"), "closing", {false}},
    };
    for (const auto& row : rows) {
        // Each row starts from zero, so the counts below belong to its own action.
        for (auto& [name, spy] : spies)
            spy->clear();
        row.act();
        for (auto& [name, spy] : spies) {
            // One signal for the row's own name and none for the others: an item wired to two
            // requests fails as much as one wired to none.
            const int expected = name == row.signal ? 1 : 0;
            QVERIFY2(spy->count() == expected, row.signal + " raised " + name);
            // The arguments are compared too. The recent clips come back as the bytes they were
            // given, with a single "&", although their captions double it.
            if (expected) QCOMPARE(spy->front(), row.arguments);
        }
    }
    QVERIFY(player.calls.empty());
}

} // namespace tundrex::testing

// Makes the application object that widgets need and runs the slots. The class is declared in a
// source file, so its generated Qt code has to be included below.
QTEST_MAIN(tundrex::testing::MainWindowTest)
#include "MainWindow_qtest.moc"
