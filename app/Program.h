#pragma once

#include "app/ClipOpener.h"
#include "app/PlayerKeys.h"
#include "app/ProgramPreferences.h"
#include "platform/QtShortDate.h"
#include "playback/ClipFingerprint.h"
#include "playback/ClipPreparation.h"
#include "playback/ClipSettings.h"
#include "playback/PlaybackErrors.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "playback/Transport.h"
#include "store/AutoCleanSchedule.h"
#include "store/BackgroundWholeWrite.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"
#include "store/RecentClips.h"
#include "store/SideFiles.h"
#include "sync/SyncFolder.h"
#include "sync/SyncedStorage.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tundrex {

class ContinueShelf;
class RecentMenu;
class Files;
class MainWindow;
class Messages;
class PlayerModel;
class OpenFileDialog;
class Player;
struct PlayerSnapshot;
class Questions;
class Settings;
class VideoWindow;
class FolderWatcher;
class SleepTimerControl;
class TimeLeftDisplay;

// What the program is started with.
struct ProgramSetup {
    QString appTitle = QStringLiteral("Tundrex"); // "unwanted instance" in a copy that carried on
    std::string clip;                   // named on the command line, as bytes; empty for none
    QString programFolder;              // where the help document lies
    QLocale locale = QLocale::system(); // the decimal separator of the status text
    // The store's folder is looked up and the store read on a worker thread from the
    // constructor on, and load() shows the window at once: the store (with the recent list and
    // the schedule) is taken once read, and what needs it waits until then (loaded()), so that
    // a data folder on a slow share holds up no window. Otherwise load() does all of it.
    bool windowBeforeStore = false;
    // How long a clip may take to start before it is stopped and reported.
    std::chrono::milliseconds startTimeout = PlaybackErrors::kDefaultStartTimeout;
    // The engine's playlist reader: an open reads the clip's playlist into it on its worker
    // thread. Without one the engine reads it itself.
    PreparedPlaylists* enginePlaylists = nullptr;
    // The preferences file (the volume, the time display); none: they last for the run.
    std::optional<std::string> preferencesFile;
};

// Builds one of each: the position store, the side files, the tracker, the transport, the
// cleaning and its schedule, the recent list and the main window, and wires the window's
// controls to them. The window only shows; what a control does is decided here.
class Program : public QObject {
    Q_OBJECT

public:
    Program(Player& player, Messages& messages, Files& files, Settings& settings,
            OpenFileDialog& dialog, ProgramSetup setup, QObject* parent = nullptr);
    ~Program() override;

    // What the windows show of the player, beyond the player interface: the player panel's
    // times and volume, the volume, speed, chapter and full-screen keys, Play > Chapters, and the
    // video window opening by itself once per clip that has a moving picture.
    void attachModel(PlayerModel& player);

    // Startup: every step after the single-instance check, which the caller has made before
    // the program was built; ends by showing the window (begins with it, windowBeforeStore).
    void load();
    // Shutdown, once: the current position is saved and the store written. The window's close
    // runs it when no other window is open, the caller when the last window has closed.
    void unload();
    bool isLoaded() const { return m_loaded; }
    // A clip's files are being read for its open; the engine starts it once they are.
    bool isOpening() const { return m_opener.isBusy(); }
    bool isUnloaded() const { return m_unloaded; }
    // The store's worker has not answered yet (windowBeforeStore): nothing was played or
    // recorded, and an exit need not wait for the store.
    bool isReadingStore() const { return m_setup.windowBeforeStore && !m_storeRead; }

    // Opens a clip as File > Open does after its dialog: the current clip is recorded first,
    // the tracker sees the open, and the clip goes first in File > Recent. Drops, a clip handed
    // over by another copy, File > Recent and File > Open Folder... come here; a relative path
    // has been made absolute by the caller.
    void openClip(const QByteArray& source);
    // Where File > Open starts: the folder of the last local clip opened (a folder clip's
    // parent); empty when there is none.
    QString startFolder() const;
    // The video window shown for the engine: a drop on it opens a clip (or loads a subtitle
    // file), and its context menu has the main window's Audio and Subtitles.
    void attachVideoWindow(VideoWindow& window);
    // Loads a subtitle file for the entry that plays, remembered with the clip (Load Subtitle
    // File…, a drop on the video window).
    void loadSubtitleFile(const QByteArray& path);

    // The sample timer's tick: the player's place into the tracker, then the status text, the
    // buttons and the panel's place.
    void onSampleTick();

    MainWindow& window() { return *m_window; }
    const QString& appTitle() const { return m_setup.appTitle; }
    const QString& helpFilePath() const { return m_helpFilePath; }
    PositionStore& store() { return m_store; }
    PositionTracker& tracker() { return m_tracker; }
    ClipSettings& clipSettings() { return m_clipSettings; }
    Transport& transport() { return m_transport; }
    Player& player() { return m_player; }
    PlaybackErrors& playbackErrors() { return m_playbackErrors; }
    AutoCleanSchedule& schedule() { return m_schedule; }
    RecentClips& recentClips() { return m_recent; }
    // File > Continue…; made when first shown.
    void showContinue();
    ContinueShelf* continueShelf() { return m_continue.get(); }
    QTimer& sampleTimer() { return *m_sampleTimer; }
    ProgramPreferences& preferences() { return m_preferences; }
    SleepTimerControl& sleepTimer() { return *m_sleepTimer; }
    TimeLeftDisplay& timeLeftDisplay() { return *m_timeLeft; }

    // Tools > Sync Places With a Folder...: a folder chosen in the folder dialog, or, while
    // syncing, a question whether to stop. Its question goes to a message box unless tests give
    // their own.
    void chooseSyncFolder();
    void setQuestions(Questions& questions) { m_questions = &questions; }
    // The places are synced through a folder (chosen, and usable at its first read).
    bool isSyncing() const { return m_synced != nullptr; }
    SyncedStorage* syncedStorage() { return m_synced.get(); }

signals:
    // The store is taken and the program loaded: at the end of load(), or once the store is
    // read (windowBeforeStore).
    void loaded();
    // View > Video Window was chosen, or a clip with a moving picture opened: the caller shows
    // the video window on its engine.
    void videoWindowRequested();
    // The video window shown for the engine was attached (attachVideoWindow).
    void videoWindowAttached(tundrex::VideoWindow* window);
    // The program is asked to end (Ctrl+Q, the desktop's media controls): the caller closes
    // every window, which records the position.
    void quitRequested();

private:
    void beginStoreLoad();
    // The store read by the worker (windowBeforeStore), on the GUI thread.
    void onStoreRead();
    // Everything of the load from the store's adoption on.
    void takeStore();
    std::string recentFilePath() const;
    void connectWindow();
    void onWindowClosing(bool anotherWindowOpen);
    void chooseAndOpenFile();
    void openFolder();
    void cleanOnCommand();
    // Places go through the sync folder from now on (the start, or the folder just chosen).
    void startSyncing(const std::string& folder);
    void endSyncing();
    // Reads the clip's files on a worker thread (the window goes on), then opens it.
    void beginOpen(const std::string& source, bool atStartup);
    void startOpen(const std::string& source, bool atStartup, const ClipPreparer& preparer);
    ClipPreparer withEnginePlaylists(ClipPreparer preparer);
    // Runs step now once loaded, else at the end of the load.
    void whenLoaded(std::function<void()> step);
    // The load's last steps: what waited for it runs, a clip whose files answered starts.
    void finishLoad();
    // False when the engine refused the clip.
    bool finishOpen(PreparedClip prepared, bool atStartup);
    // After an open by the user: a clip opened shows its video window by itself again. Gives
    // back `opened`.
    bool clipOpened(bool opened);
    // Shows what went wrong in the tracker's last steps.
    void showTrackerProblems();
    void rememberClip(const std::string& source);
    void updateRecentMenu();
    // Asks whether to forget the place of the clip `name`; then forgets it (through the tracker
    // when it is the open clip). True when it was forgotten.
    bool forgetAfterAsking(const std::string& key, const std::string& name);
    // Play > Forget This Place.
    void forgetOpenClip();
    void runKey(const PlayerKeys::Action& action);
    void toggleFullScreen();
    void updateChaptersMenu();
    void updateTrackMenus();
    void chooseSubtitleFile();
    void markCurrentChapter();
    void updateStatusText(const PlayerSnapshot& player);
    void updateButtons(const PlayerSnapshot& player);
    void applyPreferences();
    // The volume the user plays at, into the preferences: not the sleep timer's fade.
    void keepVolume(const PlayerSnapshot& player);

    Player& m_player;
    Messages& m_messages;
    Files& m_files;
    Settings& m_settings;
    OpenFileDialog& m_dialog;
    ProgramSetup m_setup;
    std::unique_ptr<Questions> m_ownQuestions;
    Questions* m_questions = nullptr;
    ProgramPreferences m_preferences{m_files, m_setup.preferencesFile};

    QtShortDate m_shortDate;
    PositionStore m_store;
    // While places are synced: the folder, the store seen through it (the tracker's storage),
    // and what tells of changes there. Before the tracker, which uses them.
    std::unique_ptr<SyncFolder> m_syncFolder;
    std::unique_ptr<SyncedStorage> m_synced;
    std::unique_ptr<FolderWatcher> m_syncWatcher;
    // Writes the store whole when the journal passes its limit, off the GUI thread. After the
    // store, so that it goes first: it waits for a write under way.
    std::optional<BackgroundWholeWrite> m_limitWriter;
    SideFiles m_sideFiles;
    PositionTracker m_tracker;
    // After the tracker, on each of the player's changes of phase: its problems are shown.
    struct AfterTracker final : PlayerListener {
        Program& program;
        explicit AfterTracker(Program& p) : program(p) {}
        void phaseChanged(PlayerPhase) override { program.showTrackerProblems(); }
    } m_afterTracker{*this};
    // The open clip's speed, tracks and subtitle delay, remembered with it.
    ClipSettings m_clipSettings;
    struct TrackFollower final : PlayerListener {
        Program& program;
        explicit TrackFollower(Program& p) : program(p) {}
        void tracksChanged() override { program.updateTrackMenus(); }
    } m_trackFollower{*this};
    // Reads clips for their fingerprints (a moved or renamed clip finds its place by them) and
    // the engine's playlists, on the open's worker, which may outlive the program (a hung
    // share): shared with it.
    struct ClipReaders {
        explicit ClipReaders(Files& files) : playlists(files), fingerprinter(files, playlists) {}
        FilePlaylistReader playlists;
        FileFingerprinter fingerprinter;
    };
    std::shared_ptr<ClipReaders> m_readers = std::make_shared<ClipReaders>(m_files);
    ClipOpener m_opener;
    // An open whose start waits for the clip's fingerprint.
    struct WaitingOpen {
        PreparedClip prepared;
        bool atStartup = false;
    };
    std::optional<WaitingOpen> m_waitingForFingerprint;
    bool m_startupOpenBegun = false;
    std::vector<std::function<void()>> m_afterLoad;
    Transport m_transport;
    Cleaning m_cleaning;
    AutoCleanSchedule m_schedule;
    RecentClips m_recent;
    PlaybackErrors m_playbackErrors;

    QString m_helpFilePath;
    bool m_storeLoadBegun = false;
    bool m_storeRead = false;                   // onStoreRead() has run
    std::vector<std::string> m_recentReadEarly; // by the store's worker (windowBeforeStore)
    bool m_loaded = false;
    bool m_unloaded = false;
    PlayerModel* m_model = nullptr;   // what the windows show of the player
    bool m_videoShownForClip = false; // the video window opened by itself for the open clip

    std::unique_ptr<ContinueShelf> m_continue;

    QTimer* m_sampleTimer = nullptr;
    SleepTimerControl* m_sleepTimer = nullptr;
    TimeLeftDisplay* m_timeLeft = nullptr;
    // Last, so that it goes first: nothing the window says at its end reaches a logic object
    // that is gone.
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<RecentMenu> m_recentMenu; // on the window
};

} // namespace tundrex
