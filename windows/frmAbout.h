#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tundrex {

class Messages;
class ProcessStarter;
class Settings;

inline constexpr const char* kAboutDescription =
    "Tundrex is a shell program of RealOne Player. It can play media files that can be played "
    "with RealOne Player (due to a bug in the RealOne Player ActiveX control, some kinds of files "
    "cannot be opened, such as WMA files and MID files). It remembers playing position every time "
    "it is stopped.";
inline constexpr const char* kAboutDisclaimer =
    "Warning: All modifications to this program must be described in the Help or the ReadMe "
    "file. I do not assume that modifications by others are safe and consistent.";

// "Version 1.0.16": the program's major, minor and revision numbers in plain decimal.
QString VersionLine(int major, int minor, int revision);

// The About box: title, version, description and disclaimer, OK and System Info. A fixed
// dialog, made afresh for each showing.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    frmAbout(const QString& appTitle, Settings& registry, ProcessStarter& starter,
             Messages& messages, QWidget* parent = nullptr);

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QWidget* Line1_0 = nullptr; // white, under the grey one: together an etched line
    QWidget* Line1_1 = nullptr; // grey
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    void StartSysInfo();

private:
    QString m_appTitle;
    Settings& m_registry;
    ProcessStarter& m_starter;
    Messages& m_messages;
};

} // namespace tundrex
