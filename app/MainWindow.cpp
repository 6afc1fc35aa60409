#include "app/MainWindow.h"

#include "app/ButtonStates.h"
#include "app/CommandLine.h"
#include "app/PlayerPanel.h"
#include "app/StatusText.h"
#include "app/WindowLayout.h"
#include "core/PlayerControl.h"
#include "platform/AppDataFolder.h"
#include "platform/MpvPlayer.h"
#include "windows/DroppedClip.h"
#include "windows/ProgramIcon.h"
#include "windows/SecondaryWindows.h"
#include "windows/Twips.h"
#include "windows/VideoWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

// The resources live in a static library: pull them in by name.
static void initAppResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tundrex {

namespace {

constexpr int kSampleIntervalMs = 333;
constexpr int kRecentWriteDelayMs = 1000;

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

// A button picture with white as its transparent colour.
QIcon loadButtonPicture(const QString& name) {
    QPixmap pixmap(QStringLiteral(":/buttons/%1.xpm").arg(name));
    pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
    return QIcon(pixmap);
}

} // namespace

MainWindow::MainWindow(PlayerControl& player, Messages& messages, Files& files, Settings& settings,
                       OpenFileDialog& dialog, MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), m_player(player), m_messages(messages), m_files(files),
      m_settings(settings), m_setup(std::move(setup)), m_store(files, messages),
      m_sideFiles(files, messages), m_tracker(player, messages),
      m_transport(player, m_tracker, dialog), m_cleaning(m_store, files, messages),
      m_schedule(m_store, m_cleaning, settings, m_shortDate, messages), m_recent(files),
      m_playbackErrors(player, messages, m_setup.startTimeout) {
    if (m_setup.readStoreWhileBuilding) beginStoreLoad();
    initAppResources();
    setObjectName("mainWindow");
    setWindowTitle(QStringLiteral("Tundrex"));
    setWindowIcon(programIcon());
    // A fixed single border: a minimize button, no maximize button, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    createControls();
    createMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);
    m_keys = new PlayerKeys(this);
    connect(m_keys, &PlayerKeys::triggered, this, &MainWindow::runKey);
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
    m_client = new QWidget(this);
    m_client->setObjectName("clientArea");
    m_client->setFixedSize(twipsToPixels(5895), twipsToPixels(2775));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    m_playerPanel = new PlayerPanel(m_player, m_client);
    connect(m_playerPanel, &PlayerPanel::playPauseRequested, this,
            [this] { m_transport.playPause(); });
    m_playerPanel->setObjectName("playerPanel");
    m_playerPanel->setGeometry(twipsRect(120, 120, 5625, 1500));

    m_buttonPictures.insert(QStringLiteral("Stop"), loadButtonPicture("stop"));
    m_buttonPictures.insert(QStringLiteral("Play"), loadButtonPicture("play"));

    const auto makeButton = [this](const char* name, const QString& caption, const QString& picture,
                                   int left) {
        auto* button = new QPushButton(caption, m_client);
        button->setObjectName(name);
        button->setIcon(loadButtonPicture(picture));
        button->setGeometry(twipsRect(left, 1800, 1335, 495));
        return button;
    };
    m_openButton = makeButton("openButton", QStringLiteral("&Open"), "open", 120);
    m_previousButton = makeButton("previousButton", QStringLiteral("Pr&evious"), "previous", 1560);
    m_nextButton = makeButton("nextButton", QStringLiteral("&Next"), "next", 3000);
    m_stopButton = makeButton("stopButton", QStringLiteral("&Stop"), "stop", 4440);
    m_stopButton->setIcon(m_buttonPictures.value(QStringLiteral("Stop")));
    connect(m_openButton, &QPushButton::clicked, this, &MainWindow::chooseAndOpenFile);
    connect(m_previousButton, &QPushButton::clicked, this, [this] { m_transport.previous(); });
    connect(m_nextButton, &QPushButton::clicked, this, [this] { m_transport.next(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { m_transport.stopOrPlay(); });

    m_statusBar = new QStatusBar(m_client);
    m_statusBar->setObjectName("statusBar");
    m_statusBar->setSizeGripEnabled(false);
    m_statusBarPanel = new QLabel(m_statusBar);
    m_statusBarPanel->setObjectName("statusPanel");
    m_statusBar->addWidget(m_statusBarPanel, 1);
    m_statusBar->setFixedSize(twipsToPixels(5895), twipsToPixels(375));
    dockStatusBar();

    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setObjectName("sampleTimer");
    connect(m_sampleTimer, &QTimer::timeout, this, &MainWindow::onSampleTick);
}

void MainWindow::createMenus() {
    const auto addItem = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName("fileMenu");
    m_openAction = addItem(fileMenu, "openAction", QStringLiteral("&Open"));
    m_openFolderAction = addItem(fileMenu, "openFolderAction", QStringLiteral("Open &Folder…"));
    m_recentMenu = fileMenu->addMenu(QStringLiteral("&Recent"));
    m_recentMenu->setObjectName("recentMenu");
    fileMenu->addSeparator();
    m_exitAction = addItem(fileMenu, "exitAction", QStringLiteral("E&xit"));
    connect(m_openAction, &QAction::triggered, this, &MainWindow::chooseAndOpenFile);
    connect(m_openFolderAction, &QAction::triggered, this, [this] {
        const std::string opened =
            m_transport.openFolder(QFile::encodeName(startFolder()).toStdString());
        if (!opened.empty()) rememberClip(opened);
    });
    updateRecentMenu();
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* playMenu = menuBar()->addMenu(QStringLiteral("&Play"));
    playMenu->setObjectName("playMenu");
    m_playPauseAction = addItem(playMenu, "playPauseAction", QStringLiteral("&Play/Pause"));
    m_playPauseAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(m_playPauseAction, &QAction::triggered, this, [this] { m_transport.playPause(); });
    playMenu->addSeparator();
    m_restartAction =
        addItem(playMenu, "restartAction", QStringLiteral("&Restart From the Beginning"));
    m_forgetAction = addItem(playMenu, "forgetAction", QStringLiteral("&Forget This Place"));
    connect(m_restartAction, &QAction::triggered, this,
            [this] { m_tracker.restartFromBeginning(); });
    connect(m_forgetAction, &QAction::triggered, this, [this] { m_tracker.forget(); });
    m_chaptersMenu = playMenu->addMenu(QStringLiteral("&Chapters"));
    m_chaptersMenu->setObjectName("chaptersMenu");
    m_chaptersMenu->setEnabled(false);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName("viewMenu");
    m_videoWindowAction = addItem(viewMenu, "videoWindowAction", QStringLiteral("&Video Window"));
    viewMenu->addSeparator();
    m_buttonsAction = addItem(viewMenu, "buttonsAction", QStringLiteral("Bu&ttons"));
    m_playerControlAction =
        addItem(viewMenu, "playerControlAction", QStringLiteral("Player &Control"));
    m_statusBarAction = addItem(viewMenu, "statusBarAction", QStringLiteral("Status &Bar"));
    connect(m_videoWindowAction, &QAction::triggered, this, &MainWindow::videoWindowRequested);
    // A click inverts the check mark (the action is checkable), then lays the window out.
    for (QAction* item : {m_buttonsAction, m_playerControlAction, m_statusBarAction}) {
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, &MainWindow::updateWindowLayout);
    }

    QMenu* toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    toolsMenu->setObjectName("toolsMenu");
    QMenu* maintenanceMenu = toolsMenu->addMenu(QStringLiteral("&Maintenance"));
    maintenanceMenu->setObjectName("maintenanceMenu");
    m_cleanAction =
        addItem(maintenanceMenu, "cleanAction", QStringLiteral("Find and &clean invalid entries"));
    connect(m_cleanAction, &QAction::triggered, this, [this] {
        // Not while a clip is being restored or the window closes; a tracked clip is recorded
        // first, so that the store file holds it when it is cleaned.
        const ShellState state = m_tracker.state();
        std::function<void()> recordCurrentClip;
        if (state == ShellState::Tracking) recordCurrentClip = [this] { m_tracker.save(); };
        m_cleaning.cleanOnCommand(state == ShellState::Waiting || state == ShellState::Tracking,
                                  recordCurrentClip);
    });

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName("helpMenu");
    m_helpTopicsAction = addItem(helpMenu, "helpTopicsAction", QStringLiteral("&Help Topics"));
    helpMenu->addSeparator();
    m_aboutAction = addItem(helpMenu, "aboutAction", QStringLiteral("&About"));
    connect(m_helpTopicsAction, &QAction::triggered, this,
            [this] { openHelpTopics(m_helpFilePath, this); });
    connect(m_aboutAction, &QAction::triggered, this,
            [this] { showAboutBox(m_setup.appTitle, m_settings); });
}

void MainWindow::beginStoreLoad() {
    m_storeLoadBegun = true;
    m_schedule.setEnabled(true);
    m_schedule.setIntervalDays(AutoCleanSchedule::kDefaultIntervalDays);
    m_store.openFolder(findAppDataFolder());
    m_schedule.run(); // it may clean the file before the load
    m_store.beginLoad();
}

void MainWindow::attachEngine(MpvPlayer& engine) {
    m_engine = &engine;
    connect(&engine, &MpvPlayer::chaptersChanged, this, &MainWindow::updateChaptersMenu);
    connect(&engine, &MpvPlayer::currentChapterChanged, this, &MainWindow::markCurrentChapter);
    connect(&engine, &MpvPlayer::sourceOpened, this, [this] { m_videoShownForClip = false; });
    // Once per clip: closed by the user, the window stays closed until another clip opens.
    connect(&engine, &MpvPlayer::videoTrackChanged, this, [this](bool present) {
        if (!present || m_videoShownForClip) return;
        m_videoShownForClip = true;
        if (!VideoWindow::openWindow()) emit videoWindowRequested();
    });
    updateChaptersMenu();
}

void MainWindow::runKey(const PlayerKeys::Action& action) {
    using C = PlayerKeys::Command;
    switch (action.command) {
    case C::PlayPause:
        m_transport.playPause();
        return;
    case C::SeekBack:
    case C::SeekForward: {
        const auto ms = static_cast<std::int32_t>(std::lround(action.seconds * 1000));
        m_transport.seekBy(action.command == C::SeekBack ? -ms : ms);
        return;
    }
    case C::Open:
        m_openAction->trigger();
        return;
    case C::Quit:
        emit quitRequested();
        return;
    default:
        break;
    }
    if (!m_engine) return;
    MpvPlayer& engine = *m_engine;
    // Speeds are kept to two decimals, so that steps up and as many down come back to 1x.
    const auto stepSpeed = [&engine](double factor) {
        engine.setSpeed(std::round(engine.speed() * factor * 100) / 100);
    };
    switch (action.command) {
    case C::VolumeDown:
        engine.setVolume(std::max(0.0, engine.volume() - PlayerKeys::kVolumeStep));
        break;
    case C::VolumeUp:
        engine.setVolume(std::min(100.0, engine.volume() + PlayerKeys::kVolumeStep));
        break;
    case C::ToggleMute:
        engine.setMute(!engine.mute());
        break;
    case C::PreviousChapter:
        engine.goToPreviousChapter();
        break;
    case C::NextChapter:
        engine.goToNextChapter();
        break;
    case C::Slower:
        stepSpeed(1 / PlayerKeys::kSpeedStep);
        break;
    case C::Faster:
        stepSpeed(PlayerKeys::kSpeedStep);
        break;
    case C::NormalSpeed:
        engine.setSpeed(1.0);
        break;
    case C::ToggleFullScreen:
        toggleFullScreen();
        break;
    case C::LeaveFullScreen:
        if (VideoWindow* window = VideoWindow::openWindow()) window->leaveFullScreen();
        break;
    default:
        break;
    }
}

// The picture goes full screen: the open video window, or, for a clip with a moving picture,
// the video window opened for it.
void MainWindow::toggleFullScreen() {
    VideoWindow* window = VideoWindow::openWindow();
    if (!window) {
        if (!m_engine->hasVideoTrack()) return;
        emit videoWindowRequested();
        window = VideoWindow::openWindow();
        if (!window) return;
    }
    window->toggleFullScreen();
}

void MainWindow::updateChaptersMenu() {
    m_chaptersMenu->clear();
    qDeleteAll(m_chaptersMenu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    const QList<MpvPlayer::Chapter> chapters =
        m_engine ? m_engine->chapters() : QList<MpvPlayer::Chapter>();
    m_chaptersMenu->setEnabled(!chapters.isEmpty());
    auto* group = new QActionGroup(m_chaptersMenu);
    for (int i = 0; i < chapters.size(); ++i) {
        QString title = chapters[i].title.isEmpty() ? QStringLiteral("Chapter %1").arg(i + 1)
                                                    : chapters[i].title;
        QAction* item = m_chaptersMenu->addAction(title.replace('&', QLatin1String("&&")));
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { m_engine->goToChapter(i); });
    }
    markCurrentChapter();
}

void MainWindow::markCurrentChapter() {
    const QList<QAction*> items = m_chaptersMenu->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setChecked(m_engine && i == m_engine->currentChapter());
}

void MainWindow::load() {
    m_helpFilePath = tundrex::helpFilePath(m_setup.programFolder);
    m_statusPanel = m_statusBarPanel;

    if (!m_storeLoadBegun) beginStoreLoad();
    // The recent list lives beside the store; without a data folder it lasts for the run.
    if (m_store.usesStoreFile()) m_recent.setFile(m_store.storeFolderPath() + "/Tundrex.recent");
    updateRecentMenu();
    m_store.load();
    m_store.sort();
    // Where positions live, decided once: the store file, or side files without a data folder.
    if (m_store.usesStoreFile()) {
        m_tracker.setStorage(m_store);
        m_tracker.setFingerprinter(m_fingerprinter);
    } else {
        m_tracker.setStorage(m_sideFiles);
    }

    m_sampleTimer->start(kSampleIntervalMs);
    m_tracker.attach(PositionTracker::Listener::Restore);
    m_tracker.attach(PositionTracker::Listener::Save);

    // The empty test is made before the quotes come off: "" opens the empty text.
    if (!m_setup.commandLine.isEmpty()) {
        const QString source = stripQuotes(m_setup.commandLine);
        m_tracker.open(source.toStdString());
        // The list's flushed write waits a second: on the main thread it would hold up the
        // events of the engine's start.
        if (!source.isEmpty())
            QTimer::singleShot(kRecentWriteDelayMs, this,
                               [this, clip = absoluteSource(source, QDir::currentPath())] {
                                   rememberClip(QFile::encodeName(clip).toStdString());
                               });
    }
    m_loaded = true;
    show();
}

void MainWindow::unload() {
    if (!m_loaded || m_unloaded) return;
    m_unloaded = true;
    PlayState state = PlayState::Stopped;
    m_player.currentPlayState(state);
    m_tracker.close(state);
    m_store.save();
    m_sampleTimer->stop(); // the window is unloaded: no more ticks
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (anotherWindowIsOpen()) {
        // The video window plays on: the place is recorded and written now, and the clip stays
        // tracked until the last window closes (the caller unloads then).
        m_tracker.recordPlace();
        m_store.save();
    } else {
        unload();
    }
    event->accept(); // closing is never refused
}

bool MainWindow::anotherWindowIsOpen() const {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [this](const QWidget* window) {
        // A window that does not keep the program running (the help) does not count either.
        return window != this && window->isVisible() && window->windowType() != Qt::Popup &&
               window->windowType() != Qt::ToolTip && window->testAttribute(Qt::WA_QuitOnClose);
    });
}

void MainWindow::activateFromAnotherCopy() {
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (isHidden()) show();
    raise();
    activateWindow();
}

void MainWindow::openClip(const QString& source) {
    if (source.isEmpty()) return;
    const std::string clip = QFile::encodeName(source).toStdString();
    m_transport.openClip(clip);
    rememberClip(clip);
}

void MainWindow::chooseAndOpenFile() {
    const std::string opened = m_transport.openFile(QFile::encodeName(startFolder()).toStdString());
    if (!opened.empty()) rememberClip(opened);
}

void MainWindow::rememberClip(const std::string& source) {
    m_recent.add(source);
    updateRecentMenu();
}

void MainWindow::updateRecentMenu() {
    m_recentMenu->clear();
    const std::vector<std::string>& clips = m_recent.clips();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const QString source = QFile::decodeName(QByteArray::fromStdString(clips[i]));
        // "&1" to "1&0" as in other programs; an "&" in a name is no mnemonic.
        const QString number =
            i + 1 < 10 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        QAction* item = m_recentMenu->addAction(number + QLatin1Char(' ') +
                                                QString(source).replace('&', QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("recentClip%1").arg(i + 1));
        connect(item, &QAction::triggered, this, [this, source] { openClip(source); });
    }
    m_recentMenu->setEnabled(!clips.empty());
}

QString MainWindow::startFolder() const {
    for (const std::string& clip : m_recent.clips()) {
        const QString source = QFile::decodeName(QByteArray::fromStdString(clip));
        if (!source.startsWith(QLatin1Char('/'))) continue; // a stream has no folder
        const QString folder = QFileInfo(source).absolutePath();
        if (QFileInfo(folder).isDir()) return folder;
    }
    return {};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    acceptDragOfClip(*event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString source = takeDroppedClip(*event);
    if (!source.isEmpty()) openClip(source);
}

void MainWindow::onSampleTick() {
    m_tracker.tick();
    const PlayerSnapshot player = m_player.snapshot();
    samplePlayer(player, m_tracker);
    m_playbackErrors.tick();
    if (isMinimized()) return;
    updateStatusText(player);
    updateButtons(player);
}

void MainWindow::updateStatusText(const PlayerSnapshot& player) {
    if (!m_statusPanel || m_statusBar->isHidden()) return;
    m_statusPanel->setText(buildStatusText(player, m_setup.locale));
}

void MainWindow::updateButtons(const PlayerSnapshot& player) {
    const ButtonStates states = computeButtonStates(player);
    m_previousButton->setEnabled(states.previousNextEnabled);
    m_nextButton->setEnabled(states.previousNextEnabled);
    m_stopButton->setEnabled(states.stopEnabled);
    m_stopButton->setText(states.stopCaption);
    m_stopButton->setIcon(buttonPicture(states.stopPictureKey));
}

const QIcon& MainWindow::buttonPicture(const QString& key) const {
    static const QIcon none;
    const auto found = m_buttonPictures.constFind(key);
    return found == m_buttonPictures.constEnd() ? none : *found;
}

void MainWindow::updateWindowLayout() {
    LayoutParts parts;
    parts.playerControl = m_playerControlAction->isChecked();
    parts.buttons = m_buttonsAction->isChecked();
    parts.statusBar = m_statusBarAction->isChecked();
    parts.playerHeight = pixelsToTwips(m_playerPanel->height());
    parts.buttonsHeight = pixelsToTwips(m_openButton->height());
    parts.statusBarHeight = pixelsToTwips(m_statusBar->height());
    const LayoutPlaces places = computeWindowLayout(parts);

    if (parts.playerControl) {
        m_playerPanel->setVisible(true);
        m_playerPanel->move(m_playerPanel->x(), twipsToPixels(places.playerTop));
    } else {
        m_playerPanel->setVisible(false);
    }
    const QList<QPushButton*> buttons{m_openButton, m_previousButton, m_nextButton, m_stopButton};
    for (QPushButton* button : buttons)
        button->setVisible(parts.buttons);
    if (parts.buttons)
        for (QPushButton* button : buttons)
            button->move(button->x(), twipsToPixels(places.buttonsTop));
    m_statusBar->setVisible(parts.statusBar);

    // The frame (title, menu bar, borders) keeps its height; the client area becomes the
    // stacked height, and the fixed-size window follows it.
    m_client->setFixedHeight(twipsToPixels(places.clientHeight));
}

void MainWindow::dockStatusBar() {
    m_statusBar->move(0, m_client->height() - m_statusBar->height());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) dockStatusBar();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tundrex
