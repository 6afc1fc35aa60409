#include "app/Program.h"

#include "app/ButtonStates.h"
#include "app/CommandLine.h"
#include "app/ContinueShelf.h"
#include "app/MainWindow.h"
#include "app/PlayerPanel.h"
#include "app/RecentMenu.h"
#include "app/SleepTimerControl.h"
#include "app/StatusText.h"
#include "app/TimeLeftDisplay.h"
#include "core/Player.h"
#include "platform/AppDataFolder.h"
#include "platform/FolderWatcher.h"
#include "platform/QtQuestions.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/ClipIdentity.h"
#include "playback/SavedDetails.h"
#include "store/StoreFileFormat.h"
#include "sync/SyncChoice.h"
#include "windows/SecondaryWindows.h"
#include "windows/TrackMenus.h"
#include "windows/VideoWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tundrex {

namespace {

constexpr int kSampleIntervalMs = 333;
constexpr int kRecentWriteDelayMs = 1000;
constexpr int kSyncReadPollMs = 2;

} // namespace

Program::Program(Player& player, Messages& messages, Files& files, Settings& settings,
                 OpenFileDialog& dialog, ProgramSetup setup, QObject* parent)
    : QObject(parent), m_player(player), m_messages(messages), m_files(files), m_settings(settings),
      m_dialog(dialog), m_setup(std::move(setup)), m_store(files, messages),
      m_sideFiles(files, messages), m_tracker(player), m_clipSettings(player),
      m_transport(player, m_tracker, dialog), m_cleaning(m_store, files, messages),
      m_schedule(m_store, m_cleaning, settings, m_shortDate, messages), m_recent(files),
      m_playbackErrors(player, messages, m_tracker.clip(), m_setup.startTimeout) {
    // A moved clip found by its fingerprint is the clip being opened.
    m_store.setMoveListener([this](const std::string& oldKey, const std::string&) {
        m_recentMenu->moved(oldKey, m_tracker.clip().source);
    });
    if (m_setup.windowBeforeStore) {
        m_preferences.beginRead();
        m_storeLoadBegun = true;
        m_schedule.setEnabled(true);
        m_schedule.setIntervalDays(AutoCleanSchedule::kDefaultIntervalDays);
        m_store.beginOpenAndLoad(findAppDataFolder, [this] {
            if (m_store.usesStoreFile())
                m_recentReadEarly = m_recent.readList(recentFilePath());
            QMetaObject::invokeMethod(this, &Program::onStoreRead, Qt::QueuedConnection);
        });
        // The clip's files are read meanwhile too: on a share, their round trips overlap the
        // building of the window and the store's reading.
        if (!m_setup.clip.empty()) {
            ClipPreparer preparer;
            preparer.workingFolder = QFile::encodeName(QDir::currentPath()).toStdString();
            preparer.files = &m_files;
            // The folder is only named here: its look-up is the worker's.
            if (appDataFolderPath()) preparer.fingerprinter = &m_readers->fingerprinter;
            startOpen(m_setup.clip, true, withEnginePlaylists(preparer));
            m_startupOpenBegun = true;
        }
    }
    // Told of each change of phase after the tracker has handled it.
    m_player.addListener(m_afterTracker);
    m_player.addListener(m_trackFollower);
    m_window = std::make_unique<MainWindow>(new PlayerPanel(m_player));
    m_recentMenu = std::make_unique<RecentMenu>(m_recent, *m_window, m_files, m_messages,
                                                [this](const QByteArray& s) { openClip(s); });
    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setObjectName("sampleTimer");
    connect(m_sampleTimer, &QTimer::timeout, this, &Program::onSampleTick);
    m_sleepTimer = new SleepTimerControl(m_player, *m_window,
                                         std::chrono::milliseconds(kSampleIntervalMs), this);
    m_timeLeft =
        new TimeLeftDisplay(m_window->playerPanel(), m_tracker, m_store, m_preferences, this);
    m_transport.setOpener([this](const std::string& source) {
        beginOpen(source, false);
        return true;
    });
    connectWindow();
}

Program::~Program() {
    // The store's worker uses the recent list and posts to the program: it ends first.
    m_store.waitForReading();
    // The engine can outlive the program's window (a video window keeps it playing).
    m_player.removeListener(m_afterTracker);
    m_player.removeListener(m_trackFollower);
}

void Program::showTrackerProblems() {
    // Shown once the tracker's step is over, so that no box runs inside it.
    for (const TrackerProblem& problem : m_tracker.takeProblems())
        m_messages.show(problem.text, problem.icon, problem.title);
}

void Program::connectWindow() {
    MainWindow& window = *m_window;
    connect(&window, &MainWindow::openRequested, this, &Program::chooseAndOpenFile);
    connect(&window, &MainWindow::openFolderRequested, this, &Program::openFolder);
    connect(&window, &MainWindow::continueRequested, this, &Program::showContinue);
    connect(&window, &MainWindow::clipDropped, this, &Program::openClip);
    connect(&window, &MainWindow::playPauseRequested, this, [this] { m_transport.playPause(); });
    connect(&window, &MainWindow::stopRequested, this, [this] { m_transport.stop(); });
    connect(&window, &MainWindow::previousRequested, this, [this] { m_transport.previous(); });
    connect(&window, &MainWindow::nextRequested, this, [this] { m_transport.next(); });
    connect(&window, &MainWindow::stopOrPlayRequested, this, [this] { m_transport.stopOrPlay(); });
    connect(&window, &MainWindow::restartRequested, this,
            [this] { m_tracker.restartFromBeginning(); });
    connect(&window, &MainWindow::forgetRequested, this, &Program::forgetOpenClip);
    TrackMenus& tracks = window.trackMenus();
    connect(&tracks, &TrackMenus::audioTrackChosen, this,
            [this](qint64 id) { m_clipSettings.chooseAudioTrack(id); });
    connect(&tracks, &TrackMenus::subtitleTrackChosen, this, [this](qint64 id) {
        m_clipSettings.chooseSubtitleTrack(id > 0 ? std::optional<std::int64_t>(id) : std::nullopt);
    });
    connect(&tracks, &TrackMenus::loadSubtitleFileRequested, this, &Program::chooseSubtitleFile);
    connect(&window, &MainWindow::chapterChosen, this, [this](int index) {
        if (m_model) m_model->goToChapter(index);
        VideoWindow::showPlaceInFullScreen();
    });
    connect(&window, &MainWindow::videoWindowRequested, this, &Program::videoWindowRequested);
    connect(&window, &MainWindow::cleanRequested, this, &Program::cleanOnCommand);
    connect(&window, &MainWindow::syncFolderRequested, this, &Program::chooseSyncFolder);
    connect(&window, &MainWindow::helpTopicsRequested, this,
            [this] { openHelpTopics(m_helpFilePath, m_window.get()); });
    connect(&window, &MainWindow::aboutRequested, this,
            [this] { showAboutBox(m_setup.appTitle, m_settings); });
    connect(&window, &MainWindow::closing, this, &Program::onWindowClosing);
    connect(&window.playerKeys(), &PlayerKeys::triggered, this, &Program::runKey);
    updateRecentMenu();
}

void Program::beginStoreLoad() {
    m_storeLoadBegun = true;
    m_schedule.setEnabled(true);
    m_schedule.setIntervalDays(AutoCleanSchedule::kDefaultIntervalDays);
    m_store.openFolder(findAppDataFolder());
    m_schedule.run(); // it may clean the file before the load
    m_store.beginLoad();
}

void Program::attachModel(PlayerModel& player) {
    m_model = &player;
    m_window->playerPanel().attachModel(player);
    m_sleepTimer->setModel(&player);
    connect(&player, &PlayerModel::chaptersChanged, this, &Program::updateChaptersMenu);
    connect(&player, &PlayerModel::currentChapterChanged, this, &Program::markCurrentChapter);
    // Whatever changed it (a key, the media controls' rate), the speed is the clip's.
    connect(&player, &PlayerModel::speedChanged, this,
            [this](double factor) { m_clipSettings.speedChanged(factor); });
    // Once per clip: closed by the user, the window stays closed until another clip opens (a
    // Play after a stop, which the player takes as an open at the stored place, is none).
    connect(&player, &PlayerModel::hasVideoChanged, this, [this](bool present) {
        if (!present || m_videoShownForClip) return;
        m_videoShownForClip = true;
        if (!VideoWindow::openWindow()) emit videoWindowRequested();
    });
    updateChaptersMenu();
}

void Program::runKey(const PlayerKeys::Action& action) {
    // In full screen, every key shows where playback is, once it has acted.
    const auto showPlace = qScopeGuard([] { VideoWindow::showPlaceInFullScreen(); });
    using C = PlayerKeys::Command;
    switch (action.command) {
    case C::PlayPause:
        m_transport.playPause();
        return;
    case C::SeekBack:
    case C::SeekForward: {
        const std::int64_t ms = std::llround(action.seconds * 1000);
        m_transport.seekBy(action.command == C::SeekBack ? -ms : ms);
        return;
    }
    case C::Open:
        chooseAndOpenFile();
        return;
    case C::Quit:
        emit quitRequested();
        return;
    case C::NextSubtitle:
        m_clipSettings.cycleSubtitleTrack(1);
        return;
    case C::PreviousSubtitle:
        m_clipSettings.cycleSubtitleTrack(-1);
        return;
    case C::ToggleSubtitles:
        m_clipSettings.toggleSubtitles();
        return;
    case C::NextAudio:
        m_clipSettings.cycleAudioTrack();
        return;
    case C::SubtitleDelayDown:
        m_clipSettings.stepSubtitleDelay(-PlayerKeys::kSubtitleDelayStep);
        return;
    case C::SubtitleDelayUp:
        m_clipSettings.stepSubtitleDelay(PlayerKeys::kSubtitleDelayStep);
        return;
    default:
        break;
    }
    if (!m_model) return;
    PlayerModel& engine = *m_model;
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
        engine.setMuted(!engine.muted());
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
void Program::toggleFullScreen() {
    VideoWindow* window = VideoWindow::openWindow();
    if (!window) {
        if (!m_model || !m_model->hasVideo()) return;
        emit videoWindowRequested();
        window = VideoWindow::openWindow();
        if (!window) return;
    }
    window->toggleFullScreen();
}

void Program::updateChaptersMenu() {
    m_window->setChapters(m_model ? m_model->chapterTitles() : QStringList());
    markCurrentChapter();
}

void Program::updateTrackMenus() {
    m_window->trackMenus().setTracks(m_player.snapshot().tracks);
}

void Program::chooseSubtitleFile() {
    const std::vector<OpenFileDialog::Filter> filters = {
        {"Subtitle Files (*.srt;*.ass;*.vtt;*.sub)", {"*.srt", "*.ass", "*.vtt", "*.sub"}},
        {"All Files (*.*)", {"*"}},
    };
    const std::string folder =
        m_tracker.clip().localPath.empty()
            ? QFile::encodeName(startFolder()).toStdString()
            : QFile::encodeName(QFileInfo(QFile::decodeName(QByteArray::fromStdString(
                                              m_tracker.clip().localPath)))
                                    .absolutePath())
                  .toStdString();
    const std::string path = m_dialog.getOpenFileName(filters, 1, folder);
    if (!path.empty()) loadSubtitleFile(QByteArray::fromStdString(path));
}

void Program::loadSubtitleFile(const QByteArray& path) {
    if (!path.isEmpty()) m_clipSettings.loadSubtitleFile(path.toStdString());
}

void Program::attachVideoWindow(VideoWindow& window) {
    connect(&window, &VideoWindow::clipDropped, this, &Program::openClip, Qt::UniqueConnection);
    connect(&window, &VideoWindow::subtitleDropped, this, &Program::loadSubtitleFile,
            Qt::UniqueConnection);
    window.setContextMenus(
        {&m_window->trackMenus().audioMenu(), &m_window->trackMenus().subtitlesMenu()});
    emit videoWindowAttached(&window);
}

void Program::markCurrentChapter() {
    m_window->markChapter(m_model ? m_model->currentChapter() : -1);
}

void Program::load() {
    m_helpFilePath = tundrex::helpFilePath(m_setup.programFolder);
    if (m_setup.windowBeforeStore) {
        m_window->show();
        return; // the rest once the store is read: onStoreRead()
    }
    if (!m_storeLoadBegun) beginStoreLoad();
    // The recent list lives beside the store; without a data folder it lasts for the run.
    if (m_store.usesStoreFile()) m_recent.setFile(recentFilePath());
    m_store.load();
    takeStore();
    m_window->show();
}

void Program::onStoreRead() {
    m_storeRead = true;
    if (m_unloaded) return;
    if (m_store.usesStoreFile()) m_recent.setFile(recentFilePath(), std::move(m_recentReadEarly));
    m_store.load();
    // The schedule's cleaning needs the store's folder, which the worker found: it runs now, and
    // the store it cleaned is read again.
    if (m_schedule.run()) m_store.load();
    takeStore();
}

std::string Program::recentFilePath() const {
    return m_store.storeFolderPath() + "/Tundrex.recent";
}

void Program::takeStore() {
    updateRecentMenu();
    m_store.sort();
    // Where positions live, decided once: the store file, or side files without a data folder.
    if (m_store.usesStoreFile()) {
        m_limitWriter.emplace(m_files, *m_store.appDataFolder());
        m_store.setLimitWriter([this] { m_limitWriter->start(); });
        m_tracker.setStorage(m_store);
        m_tracker.setFingerprinter(m_readers->fingerprinter);
        m_clipSettings.setStorage(m_store);
        // Off unless a folder was chosen: then its files are read meanwhile, and the first
        // restore waits for them.
        if (std::optional<std::string> folder = readSyncChoice(m_files, m_store.storeFolderPath()))
            startSyncing(*folder);
    } else {
        m_tracker.setStorage(m_sideFiles);
    }

    m_tracker.setLocalFiles(m_files, QFile::encodeName(QDir::currentPath()).toStdString());
    // Before the clip starts: it plays at the volume kept. Read on a worker while the window
    // was built; a read that has not answered yet is taken by a later tick.
    m_preferences.read();
    if (m_preferences.take()) applyPreferences();
    m_sampleTimer->start(kSampleIntervalMs);
    m_tracker.attach(PositionTracker::Listener::Restore);
    m_tracker.attach(PositionTracker::Listener::Save);

    if (!m_setup.clip.empty() && !m_startupOpenBegun) beginOpen(m_setup.clip, true);
    if (m_synced && !m_synced->firstReadDone()) {
        // The other computers' files are still being read: the clip's restore, which needs
        // them, comes once they are read; the window does not wait for them.
        auto* wait = new QTimer(this);
        wait->setInterval(kSyncReadPollMs);
        connect(wait, &QTimer::timeout, this, [this, wait] {
            if (m_synced && !m_synced->firstReadDone()) return;
            wait->stop();
            wait->deleteLater();
            finishLoad();
        });
        wait->start();
        return;
    }
    finishLoad();
}

void Program::finishLoad() {
    m_loaded = true;
    // What the clip's files gave while the program was loading (a message box of the start
    // runs the event loop, the store may be read after the window is shown) is taken now.
    for (const std::function<void()>& step : std::exchange(m_afterLoad, {}))
        step();
    // A clip whose files answered while the program loaded starts now.
    m_opener.takeReady();
    emit loaded();
}

void Program::whenLoaded(std::function<void()> step) {
    if (m_loaded)
        step();
    else
        m_afterLoad.push_back(std::move(step));
}

void Program::unload() {
    if (m_unloaded) return;
    // Ended before the store was read: nothing played, nothing to record, and nothing starts
    // once it is read.
    if (!m_loaded) {
        if (!isReadingStore()) return;
        m_unloaded = true;
        m_opener.abandon();
        return;
    }
    m_unloaded = true;
    // An open whose files have not answered (a hung share) is left behind: what is known is
    // recorded, and the program ends.
    m_opener.abandon();
    m_waitingForFingerprint.reset();
    // A session shorter than the recent list's delay is listed all the same.
    m_recentMenu->flush();
    const PlayerSnapshot player = m_player.snapshot();
    m_tracker.close(player.phase);
    showTrackerProblems();
    m_store.saveChanges();
    keepVolume(player);
    m_preferences.flush();
    m_sampleTimer->stop(); // the program is unloaded: no more ticks
}

void Program::onWindowClosing(bool anotherWindowOpen) {
    if (anotherWindowOpen) {
        // The video window plays on: the place is recorded and written now, and the clip stays
        // tracked until the last window closes (the caller unloads then).
        m_tracker.recordPlace();
        m_store.saveChanges();
    } else {
        unload();
    }
}

void Program::beginOpen(const std::string& source, bool atStartup) {
    // How a clip is prepared depends on where places live, known once the store is read: an
    // open before then (a data folder on a slow share) begins then, in place of any other.
    if (!m_loaded) {
        m_opener.abandon();
        m_waitingForFingerprint.reset();
        m_afterLoad.clear();
        m_afterLoad.push_back([this, source, atStartup] { beginOpen(source, atStartup); });
        return;
    }
    startOpen(source, atStartup, withEnginePlaylists(m_tracker.preparer()));
}

ClipPreparer Program::withEnginePlaylists(ClipPreparer preparer) {
    if (m_setup.enginePlaylists) preparer.playlists = &m_readers->playlists;
    return preparer;
}

void Program::startOpen(const std::string& source, bool atStartup, const ClipPreparer& preparer) {
    // The clip under way was recorded: it ends now, and the new one takes the engine once its
    // files are read.
    if (m_player.snapshot().phase != PlayerPhase::Stopped) m_player.stop();
    m_waitingForFingerprint.reset();
    m_afterLoad.clear();
    ClipOpener::Handlers handlers;
    // The key of the clip opened before its fingerprint came, once it is open.
    auto openedKey = std::make_shared<std::string>();
    handlers.identified = [this, atStartup, preparer, openedKey](PreparedClip prepared) {
        whenLoaded([this, atStartup, preparer, openedKey, prepared]() mutable {
            // A clip whose place is stored under its key starts now, while its fingerprint is
            // read; another may be a moved clip, which its fingerprint finds: its start waits.
            if (preparer.fingerprints(prepared) && !m_tracker.knowsPlaceOf(prepared.clip)) {
                m_waitingForFingerprint = WaitingOpen{std::move(prepared), atStartup};
                return;
            }
            std::string key = prepared.clip.key;
            if (finishOpen(std::move(prepared), atStartup)) *openedKey = std::move(key);
        });
    };
    handlers.fingerprinted = [this, openedKey](std::optional<Fingerprint> fingerprint) {
        whenLoaded([this, openedKey, fingerprint] {
            if (std::optional<WaitingOpen> waiting = std::exchange(m_waitingForFingerprint, {})) {
                waiting->prepared.clip.fingerprint = fingerprint;
                finishOpen(std::move(waiting->prepared), waiting->atStartup);
            } else if (fingerprint && !openedKey->empty()) {
                m_tracker.fingerprintFound(*openedKey, *fingerprint);
            }
        });
    };
    m_opener.open(source, preparer, std::move(handlers), m_readers);
}

bool Program::finishOpen(PreparedClip prepared, bool atStartup) {
    PreparedPlaylists* playlists = m_setup.enginePlaylists;
    // The engine's start reads the playlist from what the worker read.
    if (playlists && prepared.playlist) playlists->hold(std::move(*prepared.playlist));
    const bool opened = clipOpened(m_tracker.open(std::move(prepared)));
    if (playlists) playlists->drop(); // a later start reads it again
    // After the tracker's open: a moved clip's details have followed it to its key by then.
    if (opened) m_clipSettings.clipOpened(m_tracker.clip().key);
    showTrackerProblems();
    if (!opened) return false;
    if (!atStartup) {
        rememberClip(m_tracker.clip().source);
        return true;
    }
    // The list's flushed write waits a second: on the main thread it would hold up the events
    // of the engine's start.
    m_recentMenu->rememberLater(m_tracker.clip().source, kRecentWriteDelayMs);
    return true;
}

bool Program::clipOpened(bool opened) {
    if (opened) m_videoShownForClip = false;
    return opened;
}

void Program::openClip(const QByteArray& source) {
    if (source.isEmpty()) return;
    m_transport.openClip(source.toStdString());
    showTrackerProblems();
}

void Program::chooseAndOpenFile() {
    m_transport.openFile(QFile::encodeName(startFolder()).toStdString());
    showTrackerProblems();
}

void Program::openFolder() {
    m_transport.openFolder(QFile::encodeName(startFolder()).toStdString());
    showTrackerProblems();
}

void Program::cleanOnCommand() {
    // Not while a clip is being restored or the window closes; a tracked clip is recorded
    // first, so that the store file holds it when it is cleaned, and stays tracked: its next
    // seek or stop is its own, not undone by a restore.
    const ResumeState state = m_tracker.state();
    std::function<void()> recordCurrentClip;
    if (state == ResumeState::Tracking) recordCurrentClip = [this] { m_tracker.recordPlace(); };
    // Nor before the store is read (a data folder on a slow share).
    const bool allowedNow =
        m_loaded && (state == ResumeState::Waiting || state == ResumeState::Tracking);
    m_cleaning.cleanOnCommand(allowedNow, recordCurrentClip);
}

void Program::startSyncing(const std::string& folder) {
    const std::string storeFolder = m_store.storeFolderPath();
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::optional<SyncIdentity> identity = loadSyncIdentity(m_files, storeFolder, host);
    if (!identity) {
        std::fprintf(stderr, "tundrex: the sync id cannot be kept beside the store: places are "
                             "not synced\n");
        return;
    }
    m_syncFolder =
        std::make_unique<SyncFolder>(m_files, folder, *identity, storeFolder + "/Tundrex.synclock");
    m_synced = std::make_unique<SyncedStorage>(m_store, *m_syncFolder);
    m_synced->setNewIdentity(
        [this, storeFolder, host] { return makeSyncIdentity(m_files, storeFolder, host); });
    // Its files are read once the window's first turn is over, so that the read, which takes
    // memory and a core for a moment with many clips, does not compete with its showing.
    QTimer::singleShot(0, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_synced) m_synced->beginRead();
        });
    });
    m_tracker.setStorage(*m_synced);
    m_syncWatcher =
        std::make_unique<FolderWatcher>(QFile::decodeName(QByteArray::fromStdString(folder)));
    connect(m_syncWatcher.get(), &FolderWatcher::changed, this, [this] {
        if (m_synced) m_synced->refresh();
    });
    m_window->setSyncing(true);
}

void Program::endSyncing() {
    // Every place stays in the store.
    m_tracker.setStorage(m_store);
    m_syncWatcher.reset();
    m_synced.reset();
    m_syncFolder.reset();
    m_window->setSyncing(false);
}

void Program::chooseSyncFolder() {
    if (!m_store.usesStoreFile()) return;
    const std::string storeFolder = m_store.storeFolderPath();
    if (!m_questions) {
        auto questions = std::make_unique<QtQuestions>(m_window.get());
        m_questions = questions.get();
        m_ownQuestions = std::move(questions);
    }
    if (m_synced) {
        const std::string text = "Places are synced with the folder " + m_syncFolder->folder() +
                                 ". Stop syncing? Every place stays on this computer.";
        if (!m_questions->confirm(text, "Stop Syncing", "Sync Places")) return;
        endSyncing();
        if (!stopSyncing(m_files, storeFolder))
            m_messages.show("The choice of the sync folder could not be removed.",
                            MessageIcon::Error, "Sync Places");
        return;
    }
    const std::string folder = m_dialog.getExistingFolder({});
    if (folder.empty()) return;
    if (!tundrex::chooseSyncFolder(m_files, storeFolder, folder)) {
        m_messages.show("Places cannot be synced with the folder " + folder +
                            ": it cannot be marked, or the choice cannot be kept.",
                        MessageIcon::Error, "Sync Places");
        return;
    }
    startSyncing(folder);
}

void Program::rememberClip(const std::string& source) {
    m_recentMenu->remember(source);
}

void Program::updateRecentMenu() {
    m_recentMenu->update();
}

void Program::showContinue() {
    // The list is the store's: until the store is read, the window waits for it.
    if (!m_loaded) {
        whenLoaded([this] { showContinue(); });
        return;
    }
    if (!m_continue) {
        ContinueShelf::Actions actions;
        actions.open = [this](const QByteArray& source) { openClip(source); };
        actions.forget = [this](const std::string& key, const std::string& title) {
            return forgetAfterAsking(key, title);
        };
        m_continue =
            std::make_unique<ContinueShelf>(m_store, m_files, m_messages, std::move(actions));
    }
    m_continue->show();
}

bool Program::forgetAfterAsking(const std::string& key, const std::string& name) {
    if (key.empty()) return false;
    if (m_messages.ask("Forget the place in " + name + "?", "Forget This Place") != Answer::Yes)
        return false;
    m_clipSettings.forgetClip(key); // before the place: see ClipSettings::forgetClip
    if (!m_tracker.clip().key.empty() && indexKeyOf(m_tracker.clip().key) == indexKeyOf(key))
        m_tracker.forget(); // the clip under way: the rest of this run is not recorded
    else
        m_store.forget(key);
    return true;
}

void Program::forgetOpenClip() {
    const ClipIdentity& clip = m_tracker.clip();
    if (clip.key.empty()) return;
    const PlayerSnapshot player = m_player.snapshot();
    std::string name = titleFromTags(player.tags, player.entryCount);
    if (name.empty()) name = nameOfClip(clip.localPath.empty() ? clip.source : clip.localPath);
    forgetAfterAsking(clip.key, name);
}

QString Program::startFolder() const {
    for (const std::string& clip : m_recent.clips()) {
        // A name that is not UTF-8 is listed as its file URL.
        const std::string path = schemeOf(clip) == "file" ? localPathOfFileUrl(clip) : clip;
        const QString source = QFile::decodeName(QByteArray::fromStdString(path));
        if (!source.startsWith(QLatin1Char('/'))) continue; // a stream has no folder
        const QString folder = QFileInfo(source).absolutePath();
        if (QFileInfo(folder).isDir()) return folder;
    }
    return {};
}

void Program::onSampleTick() {
    if (!m_preferences.isRead() && m_preferences.take()) applyPreferences();
    m_tracker.tick();
    m_sleepTimer->tick(); // its end pauses before the place is sampled
    // One snapshot serves the sample, the status text and the buttons.
    const PlayerSnapshot player = m_player.snapshot();
    samplePlayer(player, m_tracker);
    m_playbackErrors.tick();
    keepVolume(player);
    m_timeLeft->tick(player);
    if (m_window->isMinimized()) return;
    updateStatusText(player);
    updateButtons(player);
    // The panel's place comes from this reading too: the engine is not watched for it.
    m_window->playerPanel().setPosition(static_cast<double>(player.positionMs) / 1000.0);
}

void Program::applyPreferences() {
    const Preferences& preferences = m_preferences.preferences();
    if (preferences.volume) m_player.setVolume(*preferences.volume);
    m_timeLeft->setDisplay(preferences.timeDisplay);
}

void Program::keepVolume(const PlayerSnapshot& player) {
    if (!m_preferences.isRead()) return; // the engine's own volume, not the one kept
    const std::optional<double> beforeFade = m_sleepTimer->timer().volumeBeforeFade();
    m_preferences.setVolume(beforeFade ? *beforeFade : player.volume);
}

void Program::updateStatusText(const PlayerSnapshot& player) {
    // No text before startup, and none while the bar is hidden.
    if (!m_loaded || !m_window->isStatusBarShown()) return;
    m_window->setStatusText(buildStatusText(player, m_setup.locale));
}

void Program::updateButtons(const PlayerSnapshot& player) {
    m_window->setButtonStates(computeButtonStates(player));
}

} // namespace tundrex
