#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tundrex {

class Messages;
class ProcessStarter;
class Settings;

inline constexpr const char* kAboutDescription =
    "Tundrex is a media player built on mpv. It plays what mpv plays: audio, video, streams and "
    "playlists, WMA files included. Every time a clip is stopped, it remembers the entry and "
    "the position, and plays the clip on from there next time.";
inline constexpr const char* kAboutDisclaimer =
    "Warning: All modifications to this program must be described in the Help or the ReadMe "
    "file. I do not assume that modifications by others are safe and consistent.";

// "Version 1.0.16": the program's major, minor and revision numbers in plain decimal.
QString versionLine(int major, int minor, int revision);

// The About box: title, version, description and disclaimer, OK and System Info. A fixed
// dialog, made afresh for each showing.
class AboutBox : public QDialog {
    Q_OBJECT

public:
    AboutBox(const QString& appTitle, Settings& settings, ProcessStarter& starter,
             Messages& messages, QWidget* parent = nullptr);

private:
    void startSystemInfo();

    QString m_appTitle;
    Settings& m_settings;
    ProcessStarter& m_starter;
    Messages& m_messages;

    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_disclaimerLabel = nullptr;
    QWidget* m_lineHighlight = nullptr; // white, under the grey one: together an etched line
    QWidget* m_lineShadow = nullptr;    // grey
    QPushButton* m_okButton = nullptr;
    QPushButton* m_systemInfoButton = nullptr;
};

} // namespace tundrex
