#pragma once

#include <QString>

namespace tundrex {

class MpvPlayer;
class Settings;

// What the main window's View and Help menus open.
// Loads and shows the video window on `engine`, or shows and activates the one that is open.
void showVideoWindow(MpvPlayer& engine);
// Shows the About box modally, loaded afresh; appTitle is "Tundrex" or "unwanted instance".
void showAboutBox(const QString& appTitle, Settings& registry);
// Opens the help document with the desktop's default handler; the outcome is ignored.
void openHelpTopics(const QString& helpFilePath);

} // namespace tundrex
