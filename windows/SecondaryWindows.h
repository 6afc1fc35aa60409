#pragma once

#include <QString>

class QWidget;

namespace tundrex {

class MpvVideoRenderer;
class Settings;

// What the main window's View and Help menus open.
// Loads and shows the video window on the engine's `renderer`, or shows and activates the one that
// is open.
void showVideoWindow(MpvVideoRenderer& renderer);
// Shows the About box modally, loaded afresh; appTitle is "Tundrex" or "unwanted instance".
void showAboutBox(const QString& appTitle, Settings& settings);
// Shows the help document in the program's help window, owned by `owner` (it closes with it);
// a missing document is said in that window.
void openHelpTopics(const QString& helpFilePath, QWidget* owner = nullptr);

} // namespace tundrex
