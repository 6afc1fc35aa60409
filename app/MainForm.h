#pragma once

#include "playback/PositionTracker.h"
#include "playback/Transport.h"
#include "store/AutoCleanSchedule.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"

#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMap>
#include <QString>

class QAction;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;

namespace tundrex {

class Files;
class Messages;
class OpenFileDialog;
class PlayerControl;
class PlayerPanel;
class Registry;

// What the main window is started with.
struct MainFormSetup {
    QString appTitle = QStringLiteral("Tundrex"); // "unwanted instance" in a copy that carried on
    QString commandLine;                          // the text after the program's name
    QString programFolder;                        // where the help document lies
    QLocale locale = QLocale::system();           // the decimal separator of the status text
};

// The main window. It owns the position store, the restore state and the transport commands,
// and wires them to its controls; the rules it follows live in plain classes of their own.
class MainForm : public QMainWindow {
    Q_OBJECT

public:
    MainForm(PlayerControl& player, Messages& messages, Files& files, Registry& registry,
             OpenFileDialog& dialog, MainFormSetup setup, QWidget* parent = nullptr);
    ~MainForm() override;

    // Startup: every step after the single-instance check, which the caller has made before
    // the window was created; ends by showing the window.
    void Load();
    // Shutdown, once: the current position is saved and the store written. closeEvent runs it.
    void Unload();
    bool isLoaded() const { return m_loaded; }
    bool isUnloaded() const { return m_unloaded; }

    // Another copy of the program asked for this window: restored if minimized, raised and
    // activated.
    void ActivateFromAnotherCopy();

    // The timer's tick: sample the player, then the status text and the buttons.
    void DefaultTimer_Timer();
    void UpdateStatusText(PlayState state);
    void UpdateButtons(PlayState state);
    // Stacks the parts that the View menu shows and sets the window's height from them.
    void UpdateWindowLayout();

    const QString& appTitle() const { return m_setup.appTitle; }
    const QString& helpFilePath() const { return m_helpFilePath; }
    PositionStore& store() { return m_store; }
    PositionTracker& tracker() { return m_tracker; }
    AutoCleanSchedule& schedule() { return m_schedule; }
    PlayerPanel& playerPanel() { return *DefaultRealPlayer; }
    QWidget& clientArea() { return *m_client; }
    QTimer& timer() { return *DefaultTimer; }
    const QIcon& buttonImage(const QString& key) const;

signals:
    // View > Video Window was chosen; the caller shows the video window on its engine.
    void videoWindowRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenus();
    void dockStatusBar();

    PlayerControl& m_player;
    Messages& m_messages;
    Files& m_files;
    Registry& m_registry;
    MainFormSetup m_setup;

    PositionStore m_store;
    PositionTracker m_tracker;
    Transport m_transport;
    Cleaning m_cleaning;
    AutoCleanSchedule m_schedule;

    QString m_helpFilePath;
    bool m_loaded = false;
    bool m_unloaded = false;

    QWidget* m_client = nullptr;
    PlayerPanel* DefaultRealPlayer = nullptr;
    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdPreviousEntry = nullptr;
    QPushButton* cmdNextEntry = nullptr;
    QPushButton* cmdStop = nullptr;
    QStatusBar* DefaultStatusBar = nullptr;
    QLabel* m_statusBarPanel = nullptr; // the first panel of DefaultStatusBar
    QLabel* m_statusPanel = nullptr;    // the status panel, taken at startup
    QTimer* DefaultTimer = nullptr;
    QMap<QString, QIcon> ButtonImageList;

    QAction* mnuFile_Open = nullptr;
    QAction* mnuFile_Exit = nullptr;
    QAction* mnuPlay_PlayPause = nullptr;
    QAction* mnuView_VideoWindow = nullptr;
    QAction* mnuView_Buttons = nullptr;
    QAction* mnuView_PlayerControl = nullptr;
    QAction* mnuView_StatusBar = nullptr;
    QAction* mnuTools_Maintenance_Clean = nullptr;
    QAction* mnuHelp_HelpTopics = nullptr;
    QAction* mnuHelp_About = nullptr;
};

} // namespace tundrex
