/*
 * Builds the main window at fixed twip positions and joins it to the player, the position store
 * and the tracker. Buttons and menu items call the transport, cleaning, help and about code
 * directly. Load() must come after construction: it sets the tracker and schedule fields, reads
 * the stored positions, starts the timer and shows the window. From then on a tick about three
 * times a second copies the player's place into the tracker and refreshes the status text and
 * buttons. Closing runs Unload(), which saves the last position and writes the store. The View
 * check marks drive a separate layout pass that restacks the parts.
 */
#include "app/MainForm.h"

#include "app/ButtonStates.h"
#include "app/CommandLine.h"
#include "app/PlayerPanel.h"
#include "app/StatusText.h"
#include "app/WindowLayout.h"
#include "core/PlayerControl.h"
#include "windows/SecondaryWindows.h"
#include "windows/Twips.h"
#include "windows/WindowIcon.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

// The resources live in a static library: pull them in by name.
static void initAppResources() {
    // The macro declares a function of its own, so it has to be expanded outside every namespace;
    // that is why this helper stands above tundrex.
    Q_INIT_RESOURCE(resources);
}

namespace tundrex {

namespace {

constexpr int kTickMs = 333;

// Positions and sizes are given in twips, 1440 to the inch. At 15 twips to the pixel, left 120 and
// width 1335 become 8 and 89 pixels.
QRect twipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

// A button picture with white as its transparent colour.
QIcon buttonPicture(const QString& name) {
    QPixmap pixmap(QStringLiteral(":/buttons/%1.xpm").arg(name));
    pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
    return QIcon(pixmap);
}

// The states in which a clip has a place worth keeping: the tick samples the player only in these,
// and Unload() saves only in these.
bool isPlayingPausedOrSeeking(PlayState state) {
    return state == PlayState::Playing || state == PlayState::Paused || state == PlayState::Seeking;
}

} // namespace

// Members are built in the order the class declares them, not the order written here. The store
// comes first because the tracker, the cleaning and the schedule are given it, and the tracker
// comes before the transport and the cleaning, which use it in turn. Reordering the declarations
// would hand out references to objects not yet built.
MainForm::MainForm(PlayerControl& player, Messages& messages, Files& files, Registry& registry,
                   OpenFileDialog& dialog, MainFormSetup setup, QWidget* parent)
    : QMainWindow(parent), m_player(player), m_messages(messages), m_files(files),
      m_registry(registry), m_setup(std::move(setup)), m_store(files, messages),
      m_tracker(player, m_store, files, messages), m_transport(player, m_tracker, dialog),
      m_cleaning(m_store, files, messages, m_tracker.m_ssShlState,
                 [this] { m_tracker.SavePosition(true, PlayState::Stopped); }),
      m_schedule(m_store, m_cleaning, registry, messages) {
    // Has to run before createControls() loads the first ":/buttons" picture, or the button
    // pictures would be empty.
    initAppResources();
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("Tundrex"));
    setWindowIcon(WindowIcon());
    // A fixed single border: a minimize button, no maximize button, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    createControls();
    createMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The schedule is the tail of InitPositionParams: it may clean the file before the load.
    m_store.m_afterFolderSteps = [this] { m_schedule.Run(); };
}

MainForm::~MainForm() = default;

void MainForm::createControls() {
    m_client = new QWidget(this);
    m_client->setObjectName("clientArea");
    m_client->setFixedSize(TwipsToPixels(5895), TwipsToPixels(2775));
    // The filter docks the status bar at each resize of the client area. The bar does not exist
    // yet, but Qt holds back the resize events of a widget that has not been shown.
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    DefaultRealPlayer = new PlayerPanel(m_player, m_client);
    DefaultRealPlayer->setObjectName("DefaultRealPlayer");
    DefaultRealPlayer->setGeometry(twipsRect(120, 120, 5625, 1500));

    ButtonImageList.insert(QStringLiteral("Stop"), buttonPicture("stop"));
    ButtonImageList.insert(QStringLiteral("Play"), buttonPicture("play"));

    const auto makeButton = [this](const char* name, const QString& caption, const QString& picture,
                                   int left) {
        auto* button = new QPushButton(caption, m_client);
        button->setObjectName(name);
        button->setIcon(buttonPicture(picture));
        button->setGeometry(twipsRect(left, 1800, 1335, 495));
        return button;
    };
    cmdOpen = makeButton("cmdOpen", QStringLiteral("&Open"), "open", 120);
    cmdPreviousEntry =
        makeButton("cmdPreviousEntry", QStringLiteral("Pr&evious"), "previous", 1560);
    cmdNextEntry = makeButton("cmdNextEntry", QStringLiteral("&Next"), "next", 3000);
    cmdStop = makeButton("cmdStop", QStringLiteral("&Stop"), "stop", 4440);
    cmdStop->setIcon(ButtonImageList.value(QStringLiteral("Stop")));
    connect(cmdOpen, &QPushButton::clicked, this, [this] { m_transport.OpenMediaFile(); });
    connect(cmdPreviousEntry, &QPushButton::clicked, this, [this] { m_transport.Previous(); });
    connect(cmdNextEntry, &QPushButton::clicked, this, [this] { m_transport.Next(); });
    // The connection stays the same when UpdateButtons() changes the caption: StopPlay() is called
    // whatever the button reads at the time.
    connect(cmdStop, &QPushButton::clicked, this, [this] { m_transport.StopPlay(); });

    DefaultStatusBar = new QStatusBar(m_client);
    DefaultStatusBar->setObjectName("DefaultStatusBar");
    DefaultStatusBar->setSizeGripEnabled(false);
    m_statusBarPanel = new QLabel(DefaultStatusBar);
    m_statusBarPanel->setObjectName("statusPanel");
    DefaultStatusBar->addWidget(m_statusBarPanel, 1);
    DefaultStatusBar->setFixedSize(TwipsToPixels(5895), TwipsToPixels(375));
    // Placed by hand once, since no resize event has reached the filter yet.
    dockStatusBar();

    DefaultTimer = new QTimer(this);
    DefaultTimer->setObjectName("DefaultTimer");
    connect(DefaultTimer, &QTimer::timeout, this, &MainForm::DefaultTimer_Timer);
}

void MainForm::createMenus() {
    const auto addItem = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };

    QMenu* mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName("mnuFile");
    mnuFile_Open = addItem(mnuFile, "mnuFile_Open", QStringLiteral("&Open"));
    mnuFile->addSeparator();
    mnuFile_Exit = addItem(mnuFile, "mnuFile_Exit", QStringLiteral("E&xit"));
    connect(mnuFile_Open, &QAction::triggered, this, [this] { m_transport.OpenMediaFile(); });
    // Goes through closeEvent(), so Exit saves the position just as the title bar's close button
    // does.
    connect(mnuFile_Exit, &QAction::triggered, this, &QWidget::close);

    QMenu* mnuPlay = menuBar()->addMenu(QStringLiteral("&Play"));
    mnuPlay->setObjectName("mnuPlay");
    mnuPlay_PlayPause = addItem(mnuPlay, "mnuPlay_PlayPause", QStringLiteral("&Play/Pause"));
    mnuPlay_PlayPause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(mnuPlay_PlayPause, &QAction::triggered, this, [this] { m_transport.PlayPause(); });

    QMenu* mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName("mnuView");
    mnuView_VideoWindow = addItem(mnuView, "mnuView_VideoWindow", QStringLiteral("&Video Window"));
    mnuView->addSeparator();
    mnuView_Buttons = addItem(mnuView, "mnuView_Buttons", QStringLiteral("Bu&ttons"));
    mnuView_PlayerControl =
        addItem(mnuView, "mnuView_PlayerControl", QStringLiteral("Real Player &Control"));
    mnuView_StatusBar = addItem(mnuView, "mnuView_StatusBar", QStringLiteral("Status &Bar"));
    connect(mnuView_VideoWindow, &QAction::triggered, this, &MainForm::videoWindowRequested);
    // A click inverts the check mark (the action is checkable), then lays the window out.
    for (QAction* item : {mnuView_Buttons, mnuView_PlayerControl, mnuView_StatusBar}) {
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, &MainForm::UpdateWindowLayout);
    }

    QMenu* mnuTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuTools->setObjectName("mnuTools");
    QMenu* mnuTools_Maintenance = mnuTools->addMenu(QStringLiteral("&Maintenance"));
    mnuTools_Maintenance->setObjectName("mnuTools_Maintenance");
    mnuTools_Maintenance_Clean = addItem(mnuTools_Maintenance, "mnuTools_Maintenance_Clean",
                                         QStringLiteral("Find and &clean invalid entries"));
    connect(mnuTools_Maintenance_Clean, &QAction::triggered, this,
            [this] { m_cleaning.CleanInvalidEntries(false); });

    QMenu* mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName("mnuHelp");
    mnuHelp_HelpTopics = addItem(mnuHelp, "mnuHelp_HelpTopics", QStringLiteral("&Help Topics"));
    mnuHelp->addSeparator();
    mnuHelp_About = addItem(mnuHelp, "mnuHelp_About", QStringLiteral("&About"));
    // The path is read at the click, not now: Load() fills m_helpFilePath after the menus are
    // built.
    connect(mnuHelp_HelpTopics, &QAction::triggered, this,
            [this] { OpenHelpTopics(m_helpFilePath); });
    connect(mnuHelp_About, &QAction::triggered, this,
            [this] { ShowAboutBox(m_setup.appTitle, m_registry); });
}

void MainForm::Load() {
    m_helpFilePath = HelpFilePath(m_setup.programFolder);
    m_statusPanel = m_statusBarPanel;

    // These defaults must be in place before InitPositionParams(), which runs the schedule through
    // m_afterFolderSteps.
    m_schedule.m_oAutoClnDisabled = false;
    m_schedule.m_oAutoClnInterval = 30;

    m_tracker.m_ssShlState = ssWaiting;
    m_tracker.m_plPLState = plNone;
    m_tracker.m_iPssfArrTop = 0;

    // The order matters: the parameters and the scheduled cleaning come first, then the file is
    // read, then what was read is sorted.
    m_store.InitPositionParams();
    m_store.LoadPositionsFromFile();
    m_store.SortPositions();

    m_player.setStartupOption(true);
    DefaultTimer->start(kTickMs);
    m_tracker.AddStateListener(PositionTracker::kRestoreListener);
    m_tracker.AddStateListener(PositionTracker::kSaveListener);

    // The empty test is made before the quotes come off: "" opens the empty text.
    if (!m_setup.commandLine.isEmpty()) {
        const QString source = StripQuotes(m_setup.commandLine);
        m_player.openSourceUrl(source.toStdString());
        m_player.startPlayback();
    }
    m_loaded = true;
    show();
}

void MainForm::Unload() {
    // Nothing is saved if Load() never finished, which keeps a store that was not read from being
    // written over the file; a second close finds m_unloaded set and returns.
    if (!m_loaded || m_unloaded) return;
    m_unloaded = true;
    PlayState state = PlayState::Stopped;
    m_player.currentPlayState(state);
    m_tracker.m_ssShlState = ssClosing;
    m_tracker.RemoveStateListener(PositionTracker::kSaveListener);
    m_tracker.RemoveStateListener(PositionTracker::kRestoreListener);
    // Runs with the listeners already removed, so neither reacts while the last place goes into
    // the store; it must come before SavePositionsToFile(), or that place would be missing from
    // the file.
    if (isPlayingPausedOrSeeking(state)) m_tracker.SavePosition(true, PlayState::Stopped);
    m_tracker.m_ssShlState = ssClosed;
    m_store.SavePositionsToFile();
    DefaultTimer->stop(); // the window is unloaded: no more ticks
}

void MainForm::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept(); // closing is never refused
}

void MainForm::ActivateFromAnotherCopy() {
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (isHidden()) show();
    raise();
    activateWindow();
}

void MainForm::DefaultTimer_Timer() {
    PlayState state = PlayState::Stopped;
    // A player that cannot tell its state counts as stopped, so the place is not sampled and the
    // text and buttons are worked out for a stopped player.
    if (!m_player.currentPlayState(state)) state = PlayState::Stopped;
    // Only while tracking may the sample overwrite the tracker's entry and position; in the
    // waiting, closing or closed states they keep their last values.
    if (m_tracker.m_ssShlState == ssTracking && isPlayingPausedOrSeeking(state)) {
        m_player.currentEntryIndex(m_tracker.m_iEntryNum);
        m_player.currentPositionMs(m_tracker.m_lPosition);
    }
    // Comes after the sampling: a minimized window still follows the player's place and skips only
    // the text and buttons.
    if (isMinimized()) return;
    UpdateStatusText(state);
    UpdateButtons(state);
}

void MainForm::UpdateStatusText(PlayState state) {
    if (!m_statusPanel || DefaultStatusBar->isHidden()) return;
    if (const auto text = BuildStatusText(m_player, state, m_setup.locale))
        m_statusPanel->setText(*text);
}

// The enabled states may be absent, which means leave that control as it is; caption and picture
// change together under captionSet.
void MainForm::UpdateButtons(PlayState state) {
    const ButtonStates states = ComputeButtonStates(m_player, state);
    if (states.previousNextEnabled) {
        cmdPreviousEntry->setEnabled(*states.previousNextEnabled);
        cmdNextEntry->setEnabled(*states.previousNextEnabled);
    }
    if (states.stopEnabled) cmdStop->setEnabled(*states.stopEnabled);
    if (states.captionSet) {
        cmdStop->setText(states.stopCaption);
        cmdStop->setIcon(buttonImage(states.stopPictureKey));
    }
}

// Returns a reference, so the empty icon for an unknown key has to be static to outlive the call.
const QIcon& MainForm::buttonImage(const QString& key) const {
    static const QIcon none;
    const auto found = ButtonImageList.constFind(key);
    return found == ButtonImageList.constEnd() ? none : *found;
}

void MainForm::UpdateWindowLayout() {
    LayoutParts parts;
    parts.playerControl = mnuView_PlayerControl->isChecked();
    parts.buttons = mnuView_Buttons->isChecked();
    parts.statusBar = mnuView_StatusBar->isChecked();
    // The heights are taken from the live widgets, hidden or not, and turned into twips, because
    // ComputeWindowLayout() works in twips; its places are turned back into pixels below.
    parts.playerHeight = PixelsToTwips(DefaultRealPlayer->height());
    parts.buttonsHeight = PixelsToTwips(cmdOpen->height());
    parts.statusBarHeight = PixelsToTwips(DefaultStatusBar->height());
    const LayoutPlaces places = ComputeWindowLayout(parts);

    if (parts.playerControl) {
        DefaultRealPlayer->setVisible(true);
        DefaultRealPlayer->move(DefaultRealPlayer->x(), TwipsToPixels(places.playerTop));
    } else {
        DefaultRealPlayer->setVisible(false);
    }
    const QList<QPushButton*> buttons{cmdOpen, cmdPreviousEntry, cmdNextEntry, cmdStop};
    for (QPushButton* button : buttons)
        button->setVisible(parts.buttons);
    if (parts.buttons)
        for (QPushButton* button : buttons)
            button->move(button->x(), TwipsToPixels(places.buttonsTop));
    DefaultStatusBar->setVisible(parts.statusBar);

    // The frame (title, menu bar, borders) keeps its height; the client area becomes the
    // stacked height, and the fixed-size window follows it.
    m_client->setFixedHeight(TwipsToPixels(places.clientHeight));
}

// Keeps the bar at the bottom edge: a client area 185 high and a bar 25 high put it at 160.
void MainForm::dockStatusBar() {
    DefaultStatusBar->move(0, m_client->height() - DefaultStatusBar->height());
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) dockStatusBar();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tundrex
