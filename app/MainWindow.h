#pragma once

#include "app/PlayerKeys.h"
#include "platform/QtShortDate.h"
#include "playback/ClipFingerprint.h"
#include "playback/PlaybackErrors.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "playback/Transport.h"
#include "store/AutoCleanSchedule.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"
#include "store/RecentClips.h"
#include "store/SideFiles.h"

#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMap>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;

namespace tundrex {

class Files;
class Messages;
class MpvPlayer;
class OpenFileDialog;
class PlayerControl;
struct PlayerSnapshot;
class PlayerPanel;
class Settings;

// What the main window is started with.
struct MainWindowSetup {
    QString appTitle = QStringLiteral("Tundrex"); // "unwanted instance" in a copy that carried on
    QString commandLine;                          // the text after the program's name
    QString programFolder;                        // where the help document lies
    QLocale locale = QLocale::system();           // the decimal separator of the status text
    // The store's folder and schedule are taken, and its reading begun, by the constructor,
    // so that the store is read while the window is built; otherwise load() does all of it.
    bool readStoreWhileBuilding = false;
    // How long a clip may take to start before it is stopped and reported.
    std::chrono::milliseconds startTimeout = PlaybackErrors::kDefaultStartTimeout;
};

// The main window. It owns the position store, the restore state and the transport commands,
// and wires them to its controls; the rules it follows live in plain classes of their own.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(PlayerControl& player, Messages& messages, Files& files, Settings& settings,
               OpenFileDialog& dialog, MainWindowSetup setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What needs the engine itself beyond the player control: the volume, speed, chapter and
    // full-screen keys, Play > Chapters, and the video window opening by itself once per clip
    // that has a moving picture.
    void attachEngine(MpvPlayer& engine);

    // Startup: every step after the single-instance check, which the caller has made before
    // the window was created; ends by showing the window.
    void load();
    // Shutdown, once: the current position is saved and the store written. closeEvent runs it
    // when no other window is open, the caller when the last window has closed.
    void unload();
    bool isLoaded() const { return m_loaded; }
    bool isUnloaded() const { return m_unloaded; }

    // Another copy of the program asked for this window: restored if minimized, raised and
    // activated.
    void activateFromAnotherCopy();

    // Opens a clip as File > Open does after its dialog: the current clip is recorded first,
    // the tracker sees the open, and the clip goes first in File > Recent. Drops, a clip handed
    // over by another copy, File > Recent and File > Open Folder... come here; a relative path
    // has been made absolute by the caller.
    void openClip(const QString& source);
    // Where File > Open starts: the folder of the last local clip opened (a folder clip's
    // parent); empty when there is none.
    QString startFolder() const;

    // The sample timer's tick: the player's place into the tracker, then the status text and
    // the buttons.
    void onSampleTick();
    void updateStatusText(const PlayerSnapshot& player);
    void updateButtons(const PlayerSnapshot& player);
    // Stacks the parts that the View menu shows and sets the window's height from them.
    void updateWindowLayout();

    const QString& appTitle() const { return m_setup.appTitle; }
    const QString& helpFilePath() const { return m_helpFilePath; }
    PositionStore& store() { return m_store; }
    PositionTracker& tracker() { return m_tracker; }
    Transport& transport() { return m_transport; }
    PlaybackErrors& playbackErrors() { return m_playbackErrors; }
    AutoCleanSchedule& schedule() { return m_schedule; }
    RecentClips& recentClips() { return m_recent; }
    PlayerPanel& playerPanel() { return *m_playerPanel; }
    QWidget& clientArea() { return *m_client; }
    QTimer& sampleTimer() { return *m_sampleTimer; }
    // The Stop button's pictures by key ("Play", "Stop"); a null icon for any other key.
    const QIcon& buttonPicture(const QString& key) const;

signals:
    // View > Video Window was chosen; the caller shows the video window on its engine.
    void videoWindowRequested();
    // The program is asked to end (Ctrl+Q, the desktop's media controls): the caller closes
    // every window, which records the position.
    void quitRequested();

protected:
    // With another window still open (the video window), closing records the place and writes
    // the store but leaves the clip tracked; the last window's close unloads.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void beginStoreLoad();
    bool anotherWindowIsOpen() const;
    void createControls();
    void createMenus();
    void dockStatusBar();
    void chooseAndOpenFile();
    void rememberClip(const std::string& source);
    void updateRecentMenu();
    void runKey(const PlayerKeys::Action& action);
    void toggleFullScreen();
    void updateChaptersMenu();
    void markCurrentChapter();

    PlayerControl& m_player;
    Messages& m_messages;
    Files& m_files;
    Settings& m_settings;
    MainWindowSetup m_setup;

    QtShortDate m_shortDate;
    PositionStore m_store;
    SideFiles m_sideFiles;
    PositionTracker m_tracker;
    // Reads clips for their fingerprints: a moved or renamed clip finds its place by them.
    FilePlaylistReader m_fingerprintPlaylists{m_files};
    FileFingerprinter m_fingerprinter{m_files, m_fingerprintPlaylists};
    Transport m_transport;
    Cleaning m_cleaning;
    AutoCleanSchedule m_schedule;
    RecentClips m_recent;
    PlaybackErrors m_playbackErrors;

    QString m_helpFilePath;
    bool m_storeLoadBegun = false;
    bool m_loaded = false;
    bool m_unloaded = false;

    QWidget* m_client = nullptr;
    PlayerPanel* m_playerPanel = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_previousButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusBarPanel = nullptr; // the status bar's one panel
    QLabel* m_statusPanel = nullptr;    // the same panel once loaded: no text before startup
    QTimer* m_sampleTimer = nullptr;
    PlayerKeys* m_keys = nullptr;
    MpvPlayer* m_engine = nullptr;
    bool m_videoShownForClip = false; // the video window opened by itself for the open clip
    QMap<QString, QIcon> m_buttonPictures;

    QAction* m_openAction = nullptr;
    QAction* m_openFolderAction = nullptr;
    QMenu* m_recentMenu = nullptr;
    QAction* m_restartAction = nullptr;
    QAction* m_forgetAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_playPauseAction = nullptr;
    QMenu* m_chaptersMenu = nullptr;
    QAction* m_videoWindowAction = nullptr;
    QAction* m_buttonsAction = nullptr;
    QAction* m_playerControlAction = nullptr;
    QAction* m_statusBarAction = nullptr;
    QAction* m_cleanAction = nullptr;
    QAction* m_helpTopicsAction = nullptr;
    QAction* m_aboutAction = nullptr;
};

} // namespace tundrex
