#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tundrex {

class Files;
class MainWindow;
class Messages;
class RecentClips;
class WorkerLink;

// File > Recent as the program keeps it: the list (RecentClips) shown in the window's menu, a
// clip whose file is gone greyed as a worker finds it (a share that hangs holds up the worker,
// never the menu), a gone one chosen said to be gone, a moved clip given its new place, and the
// clip of the start listed a moment after it starts, or at the end.
class RecentMenu : public QObject {
    Q_OBJECT

public:
    RecentMenu(RecentClips& recent, MainWindow& window, Files& files, Messages& messages,
               std::function<void(const QByteArray& source)> open, QObject* parent = nullptr);
    ~RecentMenu() override;

    // Puts the source first, now (after the clip of the start, when that is still waiting).
    void remember(const std::string& source);
    // As remember, after `delayMs`: the list's flushed write would hold up the engine's start.
    void rememberLater(const std::string& source, int delayMs);
    // What rememberLater holds is written now (the program ends).
    void flush();
    // The menu shows the list as it is, and its gone clips are looked for.
    void update();
    void checkMissing();
    // The menu's choice: opened, unless its file is gone (said so; the list stays as it is).
    void choose(const QByteArray& source);
    // The clip of oldKey moved to `source` (found by its fingerprint): its line takes it.
    void moved(const std::string& oldKey, const std::string& source);

private:
    RecentClips& m_recent;
    MainWindow& m_window;
    Files& m_files;
    Messages& m_messages;
    std::function<void(const QByteArray&)> m_open;
    std::optional<std::string> m_waiting; // the clip of the start, until it is listed
    std::shared_ptr<WorkerLink> m_link;
};

} // namespace tundrex
