/*
 * Builds the main window out of fixed-size parts and keeps no playback rules of its own. Buttons,
 * menu items, dropped clips and the close event go out as signals, while setters take in the
 * status text, button states, chapters, recent clips, sleep timer and sync mark. These setters
 * change check marks without setting off the matching signal, because the signals hang on a user's
 * choice of the item. Hiding a part from the View menu is handled here: its gap is closed and the
 * layouts are run again, so that the window shrinks with it.
 */
#include "app/MainWindow.h"

#include "app/ButtonStates.h"
#include "app/PlayerKeys.h"
#include "app/PlayerPanel.h"
#include "windows/DroppedClip.h"
#include "windows/ProgramIcon.h"
#include "windows/ResourcePicture.h"
#include "windows/TrackMenus.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <algorithm>

// The resources live in a static library: pull them in by name.
static void initAppResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tundrex {

namespace {

// The parts' sizes and the room around them, in pixels.
constexpr int kClientWidth = 393;
constexpr int kMargin = 8; // above the first part, and left of the panel and the buttons
constexpr QSize kPlayerSize(375, 100);
constexpr int kGapBelowPlayer = 12;
constexpr QSize kButtonSize(89, 33);
// The row adds up to the client width: 8 + 4 x 89 + 3 x 7 = 385, which leaves 8 pixels on the
// right of 393.
constexpr int kGapBetweenButtons = 7;
constexpr int kGapBelowButtons = 7;
// With all parts shown the client area is 8 + 100 + 12 + 33 + 7 + 25 = 185 pixels high.
constexpr int kStatusBarHeight = 25;

// A button picture with white as its transparent colour.
QIcon loadButtonPicture(const QString& name) {
    QPixmap pixmap = resourcePicture(QStringLiteral(":/buttons/%1.xpm").arg(name), "xpm");
    pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
    return QIcon(pixmap);
}

} // namespace

// The panel comes from the caller, and createControls() puts it under the client area, whose Qt
// parentage then decides its lifetime.
MainWindow::MainWindow(PlayerPanel* playerPanel, QWidget* parent)
    : QMainWindow(parent), m_playerPanel(playerPanel) {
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
    // Needs the controls and the View actions, so it comes after both create calls.
    updateWindowLayout(); // built laid out, before it is first shown
    setAcceptDrops(true);
    m_keys = new PlayerKeys(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
    m_client = new QWidget(this);
    m_client->setObjectName("clientArea");
    setCentralWidget(m_client);

    // The parts stacked from the top; a hidden part takes its gap with it, and the client
    // area (and with it the fixed-size window) is always as high as what is shown.
    m_column = new QVBoxLayout(m_client);
    m_column->setContentsMargins(0, kMargin, 0, 0);
    m_column->setSpacing(0);
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    m_column->addStrut(kClientWidth); // as wide with the status bar hidden

    m_playerPanel->setParent(m_client);
    m_playerPanel->setObjectName("playerPanel");
    m_playerPanel->setFixedSize(kPlayerSize);
    connect(m_playerPanel, &PlayerPanel::playPauseRequested, this, &MainWindow::playPauseRequested);
    connect(m_playerPanel, &PlayerPanel::stopRequested, this, &MainWindow::stopRequested);
    auto* playerRow = new QHBoxLayout;
    playerRow->setSpacing(0);
    playerRow->addSpacing(kMargin);
    playerRow->addWidget(m_playerPanel);
    playerRow->addStretch();
    m_column->addLayout(playerRow);
    // Kept as a member because updateWindowLayout() changes its height; the layout owns it.
    m_gapBelowPlayer =
        new QSpacerItem(0, kGapBelowPlayer, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addItem(m_gapBelowPlayer);

    m_buttonPictures.insert(QStringLiteral("Stop"), loadButtonPicture("stop"));
    m_buttonPictures.insert(QStringLiteral("Play"), loadButtonPicture("play"));

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    buttonRow->addSpacing(kMargin);
    const auto makeButton = [this, buttonRow](const char* name, const QString& caption,
                                              const QString& picture) {
        auto* button = new QPushButton(caption, m_client);
        button->setObjectName(name);
        button->setIcon(loadButtonPicture(picture));
        button->setFixedSize(kButtonSize);
        // The margin is the row's first item, so the count is 1 at the first button and no gap is
        // added; at the second it is 2, margin and button, and the gap goes in before it.
        if (buttonRow->count() > 1) buttonRow->addSpacing(kGapBetweenButtons);
        buttonRow->addWidget(button);
        return button;
    };
    m_openButton = makeButton("openButton", QStringLiteral("&Open"), "open");
    m_previousButton = makeButton("previousButton", QStringLiteral("Pr&evious"), "previous");
    m_nextButton = makeButton("nextButton", QStringLiteral("&Next"), "next");
    m_stopButton = makeButton("stopButton", QStringLiteral("&Stop"), "stop");
    // The same icon that setButtonStates() looks up later. The one from makeButton() was loaded
    // separately and has another cache key, so the first update would set the picture again
    // without need.
    m_stopButton->setIcon(m_buttonPictures.value(QStringLiteral("Stop")));
    buttonRow->addStretch();
    m_column->addLayout(buttonRow);
    m_gapBelowButtons =
        new QSpacerItem(0, kGapBelowButtons, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addItem(m_gapBelowButtons);
    connect(m_openButton, &QPushButton::clicked, this, &MainWindow::openRequested);
    connect(m_previousButton, &QPushButton::clicked, this, &MainWindow::previousRequested);
    connect(m_nextButton, &QPushButton::clicked, this, &MainWindow::nextRequested);
    connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::stopOrPlayRequested);

    m_statusBar = new QStatusBar(m_client);
    m_statusBar->setObjectName("statusBar");
    m_statusBar->setSizeGripEnabled(false);
    m_statusPanel = new QLabel(m_statusBar);
    m_statusPanel->setObjectName("statusPanel");
    m_statusBar->addWidget(m_statusPanel, 1);
    m_statusBar->setFixedSize(kClientWidth, kStatusBarHeight);
    // The panel keeps the size the bar gives it: a label of a fixed size lays nothing out again
    // when its text changes, as it does at every tick while a clip plays.
    m_statusBar->layout()->invalidate();
    // Forces the layout now, so size() on the next line is the width the bar really gives the
    // label and not a default.
    m_statusBar->layout()->activate();
    m_statusPanel->setFixedSize(m_statusPanel->size());
    m_column->addWidget(m_statusBar);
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
    m_continueAction = addItem(fileMenu, "continueAction", QStringLiteral("&Continue…"));
    m_continueAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(m_continueAction, &QAction::triggered, this, &MainWindow::continueRequested);
    m_recentMenu = fileMenu->addMenu(QStringLiteral("&Recent"));
    m_recentMenu->setObjectName("recentMenu");
    // Stays off until setRecentClips() brings at least one clip.
    m_recentMenu->setEnabled(false);
    // Menus do not show tool tips by default, and the "Not found" tip of setMissingRecentClips()
    // depends on it.
    m_recentMenu->setToolTipsVisible(true);
    // Sent just before the menu opens, so a call to setMissingRecentClips() made straight in
    // answer is already visible in it.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::recentMenuShown);
    fileMenu->addSeparator();
    m_exitAction = addItem(fileMenu, "exitAction", QStringLiteral("E&xit"));
    connect(m_openAction, &QAction::triggered, this, &MainWindow::openRequested);
    connect(m_openFolderAction, &QAction::triggered, this, &MainWindow::openFolderRequested);
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* playMenu = menuBar()->addMenu(QStringLiteral("&Play"));
    playMenu->setObjectName("playMenu");
    m_playPauseAction = addItem(playMenu, "playPauseAction", QStringLiteral("&Play/Pause"));
    m_playPauseAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(m_playPauseAction, &QAction::triggered, this, &MainWindow::playPauseRequested);
    playMenu->addSeparator();
    m_restartAction =
        addItem(playMenu, "restartAction", QStringLiteral("&Restart From the Beginning"));
    m_forgetAction = addItem(playMenu, "forgetAction", QStringLiteral("&Forget This Place"));
    connect(m_restartAction, &QAction::triggered, this, &MainWindow::restartRequested);
    connect(m_forgetAction, &QAction::triggered, this, &MainWindow::forgetRequested);
    m_chaptersMenu = playMenu->addMenu(QStringLiteral("&Chapters"));
    m_chaptersMenu->setObjectName("chaptersMenu");
    m_chaptersMenu->setEnabled(false);
    m_sleepTimerMenu = playMenu->addMenu(QStringLiteral("&Sleep Timer"));
    m_sleepTimerMenu->setObjectName("sleepTimerMenu");
    // A group is exclusive by default, so choosing one length clears the mark of the other.
    auto* sleepGroup = new QActionGroup(m_sleepTimerMenu);
    // One item per choice, in list order; markSleepTimer() counts on that order to find the item
    // again.
    for (const SleepTimer::Choice& choice : sleepTimerChoices()) {
        QString caption;
        switch (choice.mode) {
        case SleepTimer::Mode::Off:
            caption = QStringLiteral("&Off");
            break;
        case SleepTimer::Mode::Minutes:
            caption = QStringLiteral("%1 Minutes").arg(choice.minutes.count());
            break;
        case SleepTimer::Mode::EndOfChapter:
            caption = QStringLiteral("End of This &Chapter");
            break;
        case SleepTimer::Mode::EndOfEntry:
            caption = QStringLiteral("End of This &Entry");
            break;
        }
        if (choice.mode == SleepTimer::Mode::EndOfChapter) m_sleepTimerMenu->addSeparator();
        QAction* item = m_sleepTimerMenu->addAction(caption);
        item->setCheckable(true);
        item->setChecked(choice.mode == SleepTimer::Mode::Off);
        sleepGroup->addAction(item);
        if (choice.mode == SleepTimer::Mode::Off) m_sleepTimerMenu->addSeparator();
        // Each time, even on the item that is checked: the timer starts again.
        connect(item, &QAction::triggered, this, [this, choice] { emit sleepTimerChosen(choice); });
    }

    m_trackMenus = new TrackMenus(this);
    menuBar()->addMenu(&m_trackMenus->audioMenu());
    menuBar()->addMenu(&m_trackMenus->subtitlesMenu());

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
    connect(m_cleanAction, &QAction::triggered, this, &MainWindow::cleanRequested);
    m_syncAction = addItem(toolsMenu, "syncAction", QStringLiteral("&Sync Places With a Folder…"));
    m_syncAction->setCheckable(true);
    // The check mark says whether places are synced, which the program decides.
    connect(m_syncAction, &QAction::triggered, this, [this] {
        // Qt has already toggled the item when triggered arrives, so this turns it back;
        // setSyncing() sets the mark that is to stay. Neither call sends triggered, so no loop
        // arises.
        m_syncAction->setChecked(!m_syncAction->isChecked());
        emit syncFolderRequested();
    });

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName("helpMenu");
    m_helpTopicsAction = addItem(helpMenu, "helpTopicsAction", QStringLiteral("&Help Topics"));
    helpMenu->addSeparator();
    m_aboutAction = addItem(helpMenu, "aboutAction", QStringLiteral("&About"));
    connect(m_helpTopicsAction, &QAction::triggered, this, &MainWindow::helpTopicsRequested);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::aboutRequested);
}

// Rebuilds the whole menu, so no chapter is marked afterwards until markChapter() is called. An
// empty list leaves the menu empty and disabled.
void MainWindow::setChapters(const QStringList& titles) {
    m_chaptersMenu->clear();
    // clear() removes the actions but not the group that held them, which is a child of the menu;
    // without this, one more group would stay behind at each call.
    qDeleteAll(m_chaptersMenu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    m_chaptersMenu->setEnabled(!titles.isEmpty());
    auto* group = new QActionGroup(m_chaptersMenu);
    for (int i = 0; i < titles.size(); ++i) {
        // An untitled chapter is named by its place counted from 1, so index 2 becomes "Chapter
        // 3".
        QString title = titles[i].isEmpty() ? QStringLiteral("Chapter %1").arg(i + 1) : titles[i];
        QAction* item = m_chaptersMenu->addAction(title.replace('&', QLatin1String("&&")));
        item->setCheckable(true);
        group->addAction(item);
        // The signal carries the index counted from 0.
        connect(item, &QAction::triggered, this, [this, i] { emit chapterChosen(i); });
    }
}

// The order of the list is the order of the menu. Off has to stay first, since markSleepTimer()
// falls back to index 0. A new mode also needs a caption in the switch in createMenus().
const std::vector<SleepTimer::Choice>& MainWindow::sleepTimerChoices() {
    using M = SleepTimer::Mode;
    using std::chrono::minutes;
    static const std::vector<SleepTimer::Choice> choices = {
        {M::Off, minutes(0)},        {M::Minutes, minutes(5)},  {M::Minutes, minutes(10)},
        {M::Minutes, minutes(15)},   {M::Minutes, minutes(30)}, {M::Minutes, minutes(45)},
        {M::Minutes, minutes(60)},   {M::Minutes, minutes(90)}, {M::EndOfChapter, minutes(0)},
        {M::EndOfEntry, minutes(0)},
    };
    return choices;
}

// Finds the item by counting. 30 minutes is the fifth choice, index 4; the separator after Off is
// skipped, so the items count Off 0, 5 minutes 1, 10 minutes 2, 15 minutes 3 and 30 minutes 4. A
// choice that is not in the list marks Off.
void MainWindow::markSleepTimer(const SleepTimer::Choice& choice) {
    const std::vector<SleepTimer::Choice>& choices = sleepTimerChoices();
    const auto found = std::find(choices.begin(), choices.end(), choice);
    const std::size_t index =
        found == choices.end() ? 0 : static_cast<std::size_t>(found - choices.begin());
    const QList<QAction*> items = m_sleepTimerMenu->actions();
    std::size_t at = 0;
    for (QAction* item : items) {
        if (item->isSeparator()) continue;
        item->setChecked(at++ == index);
    }
}

// Items and chapters share their indexes because this menu has no separators. An index outside the
// list, such as -1, clears every mark.
void MainWindow::markChapter(int current) {
    const QList<QAction*> items = m_chaptersMenu->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setChecked(i == current);
}

void MainWindow::setRecentClips(const QByteArrayList& clips) {
    m_recentMenu->clear();
    for (int i = 0; i < clips.size(); ++i) {
        // The raw bytes of the name travel with the item and the signal; the decoded text is for
        // show only, as decoding may not be reversible.
        const QByteArray& source = clips[i];
        // "&1" to "1&0" as in other programs; an "&" in a name is no mnemonic.
        const QString number =
            i + 1 < 10 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        QAction* item =
            m_recentMenu->addAction(number + QLatin1Char(' ') +
                                    QFile::decodeName(source).replace('&', QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("recentClip%1").arg(i + 1));
        // setMissingRecentClips() matches items by this data.
        item->setData(source);
        // The lambda takes a copy of the bytes, which is needed because `clips` may be gone by the
        // time of the click.
        connect(item, &QAction::triggered, this, [this, source] { emit recentClipChosen(source); });
    }
    m_recentMenu->setEnabled(!clips.isEmpty());
}

// Works on the items already in the menu, so it has to come after setRecentClips(), which replaces
// them and makes them enabled again.
void MainWindow::setMissingRecentClips(const QByteArrayList& missing) {
    for (QAction* item : m_recentMenu->actions()) {
        const bool gone = missing.contains(item->data().toByteArray());
        item->setEnabled(!gone);
        item->setToolTip(gone ? QStringLiteral("Not found") : QString());
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Sent before the close is accepted, while this window is still visible; that is why
    // anotherWindowIsOpen() leaves it out by comparing pointers.
    emit closing(anotherWindowIsOpen());
    event->accept(); // closing is never refused
}

// Tells whether the program would still have a window once this one closes. Open menus and tool
// tips are top-level widgets too and must be left out; a minimized window still counts, as Qt
// calls it visible.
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

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    acceptDragOfClip(*event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QByteArray source = takeDroppedClip(*event);
    if (!source.isEmpty()) emit clipDropped(source);
}

// isHidden() tells whether the bar itself was switched off. isVisible() would also be false while
// the whole window is not shown, and text set at that time would be lost.
bool MainWindow::isStatusBarShown() const {
    return !m_statusBar->isHidden();
}

void MainWindow::setStatusText(const QString& text) {
    if (isStatusBarShown()) m_statusPanel->setText(text);
}

void MainWindow::setButtonStates(const ButtonStates& states) {
    m_previousButton->setEnabled(states.previousNextEnabled);
    m_nextButton->setEnabled(states.previousNextEnabled);
    m_stopButton->setEnabled(states.stopEnabled);
    m_stopButton->setText(states.stopCaption);
    // Set again, even the same picture repaints the button and lays the row out anew.
    const QIcon& picture = buttonPicture(states.stopPictureKey);
    // Icons are compared by cache key: copies of one icon share the key, so this works only
    // because both sides come from m_buttonPictures.
    if (m_stopButton->icon().cacheKey() != picture.cacheKey()) m_stopButton->setIcon(picture);
}

const QIcon& MainWindow::buttonPicture(const QString& key) const {
    static const QIcon none;
    const auto found = m_buttonPictures.constFind(key);
    return found == m_buttonPictures.constEnd() ? none : *found;
}

// Hiding the player control brings the full 185 pixels down to 185 - 100 - 12 = 73, hiding the
// buttons to 185 - 33 - 7 = 145, and hiding the bar, which has no gap below it, to 160.
void MainWindow::updateWindowLayout() {
    const bool player = m_playerControlAction->isChecked();
    const bool buttons = m_buttonsAction->isChecked();
    m_playerPanel->setVisible(player);
    // A spacer's new size has no effect until its layout is invalidated, as is done below.
    m_gapBelowPlayer->changeSize(0, player ? kGapBelowPlayer : 0, QSizePolicy::Minimum,
                                 QSizePolicy::Fixed);
    for (QPushButton* button : {m_openButton, m_previousButton, m_nextButton, m_stopButton})
        button->setVisible(buttons);
    m_gapBelowButtons->changeSize(0, buttons ? kGapBelowButtons : 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed);
    m_statusBar->setVisible(m_statusBarAction->isChecked());
    // At once, not on the next turn of the event loop: the client area takes its new height
    // now, and the fixed-size window follows it.
    m_column->invalidate();
    m_column->activate();
    // The window's own layout comes second, because it reads the size that the client area has
    // just been given.
    layout()->invalidate();
    layout()->activate();
}

// A click on the item undoes its own toggle, so this call alone decides the mark.
void MainWindow::setSyncing(bool syncing) {
    m_syncAction->setChecked(syncing);
}

} // namespace tundrex
