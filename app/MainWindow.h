#pragma once

#include "playback/SleepTimer.h"

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSpacerItem;
class QStatusBar;

namespace tundrex {

class PlayerKeys;
class PlayerPanel;
class TrackMenus;
struct ButtonStates;

// The main window: the player panel, the four buttons, the status bar and the menus, stacked
// by a layout. It says what the user asked for through its signals and shows what it is
// given; what a command does is decided by its owner.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window takes the player panel into its layout, and its ownership.
    explicit MainWindow(PlayerPanel* playerPanel, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Another copy of the program asked for this window: restored if minimized, raised and
    // activated.
    void activateFromAnotherCopy();

    // The status bar's text; nothing changes while the bar is hidden.
    bool isStatusBarShown() const;
    void setStatusText(const QString& text);
    void setButtonStates(const ButtonStates& states);
    // File > Recent: one item for each clip, first the latest; disabled when there is none.
    void setRecentClips(const QByteArrayList& clips);
    // Greys the items of these clips, whose files are gone (the others are enabled).
    void setMissingRecentClips(const QByteArrayList& missing);
    // Play > Chapters: one item for each title (an empty title reads "Chapter <n>"); disabled
    // when there is none. markChapter checks the one playing (none for -1).
    void setChapters(const QStringList& titles);
    void markChapter(int current);
    // Tools > Sync Places With a Folder... is checked while places are synced.
    void setSyncing(bool syncing);
    // Play > Sleep Timer: checks the item of the choice (Off for a choice it has no item of).
    void markSleepTimer(const SleepTimer::Choice& choice);
    // The choices of Play > Sleep Timer, in the menu's order.
    static const std::vector<SleepTimer::Choice>& sleepTimerChoices();

    PlayerPanel& playerPanel() { return *m_playerPanel; }
    PlayerKeys& playerKeys() { return *m_keys; }
    // Audio and Subtitles, after Play.
    TrackMenus& trackMenus() { return *m_trackMenus; }
    QWidget& clientArea() { return *m_client; }
    // The Stop button's pictures by key ("Play", "Stop"); a null icon for any other key.
    const QIcon& buttonPicture(const QString& key) const;

signals:
    void openRequested();       // File > Open, the Open button
    void openFolderRequested(); // File > Open Folder...
    void recentClipChosen(const QByteArray& source);
    void recentMenuShown();
    void continueRequested(); // File > Continue…
    void clipDropped(const QByteArray& source);
    void playPauseRequested(); // Play > Play/Pause, the panel's play/pause
    void stopRequested();      // the panel's stop
    void previousRequested();
    void nextRequested();
    void stopOrPlayRequested(); // the Stop button, which reads Play while stopped
    void restartRequested();    // Play > Restart From the Beginning
    void forgetRequested();     // Play > Forget This Place
    void chapterChosen(int index);
    void sleepTimerChosen(tundrex::SleepTimer::Choice choice); // Play > Sleep Timer, each time
    void videoWindowRequested(); // View > Video Window
    void cleanRequested();       // Tools > Maintenance > Find and clean invalid entries
    void syncFolderRequested();  // Tools > Sync Places With a Folder...
    void helpTopicsRequested();
    void aboutRequested();
    // The window is closing; anotherWindowOpen when a window that keeps the program running
    // (the video window) stays open. Closing is never refused.
    void closing(bool anotherWindowOpen);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void createMenus();
    // Stacks the parts that View shows, and the window takes their height.
    void updateWindowLayout();
    bool anotherWindowIsOpen() const;

    QWidget* m_client = nullptr;
    QBoxLayout* m_column = nullptr;
    QSpacerItem* m_gapBelowPlayer = nullptr;
    QSpacerItem* m_gapBelowButtons = nullptr;
    PlayerPanel* m_playerPanel = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_previousButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusPanel = nullptr; // the status bar's one panel
    PlayerKeys* m_keys = nullptr;
    TrackMenus* m_trackMenus = nullptr;
    QMap<QString, QIcon> m_buttonPictures;

    QAction* m_openAction = nullptr;
    QAction* m_openFolderAction = nullptr;
    QMenu* m_recentMenu = nullptr;
    QAction* m_continueAction = nullptr;
    QAction* m_restartAction = nullptr;
    QAction* m_forgetAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_playPauseAction = nullptr;
    QMenu* m_chaptersMenu = nullptr;
    QMenu* m_sleepTimerMenu = nullptr;
    QAction* m_videoWindowAction = nullptr;
    QAction* m_buttonsAction = nullptr;
    QAction* m_playerControlAction = nullptr;
    QAction* m_statusBarAction = nullptr;
    QAction* m_cleanAction = nullptr;
    QAction* m_syncAction = nullptr;
    QAction* m_helpTopicsAction = nullptr;
    QAction* m_aboutAction = nullptr;
};

} // namespace tundrex
