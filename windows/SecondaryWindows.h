#pragma once

#include <QString>

namespace tundrex {

class Settings;

// What the main window's View and Help menus open.
// Loads and shows the video window on the "console1" engine, or shows and activates the one
// that is open.
void ShowVideoWindow();
// Shows the About box modally, loaded afresh; appTitle is "Tundrex" or "unwanted instance".
void showAboutBox(const QString& appTitle, Settings& registry);
// Opens the help document with the desktop's default handler; the outcome is ignored.
void openHelpTopics(const QString& helpFilePath);

} // namespace tundrex
