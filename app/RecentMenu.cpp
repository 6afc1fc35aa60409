/*
 * Keeps the window's recent menu in step with the list of recent clips. Each change to the list
 * ends in update(), which hands the lines to the window and then has a worker look for files that
 * are gone. Workers only look up files; what they find is posted back through the link, and the
 * window, the messages and the open callback are used in those posted steps. The clip of the start
 * waits in m_waiting until its timer, flush() or another open lists it.
 */
#include "app/RecentMenu.h"

#include "app/MainWindow.h"
#include "app/WorkerLink.h"
#include "core/Files.h"
#include "core/Messages.h"
#include "playback/ClipIdentity.h"
#include "store/RecentClips.h"
#include "store/StoreFileFormat.h"

#include <QTimer>
#include <utility>

namespace tundrex {

namespace {

// The local path of a line of the list; empty for a stream.
std::string localPathOf(const std::string& clip) {
    // An empty result also covers other schemes and relative names, and isGone() takes it as not
    // gone, so a stream is never looked up or greyed.
    if (schemeOf(clip) == "file") return localPathOfFileUrl(clip);
    return !clip.empty() && clip.front() == '/' ? clip : std::string();
}

// Whether a local clip's file or folder is gone; a look-up that fails says nothing.
bool isGone(Files& files, const std::string& path) {
    Files::Kind kind = Files::Kind::Missing;
    return !path.empty() && files.lookup(path, kind) && kind == Files::Kind::Missing;
}

} // namespace

RecentMenu::RecentMenu(RecentClips& recent, MainWindow& window, Files& files, Messages& messages,
                       std::function<void(const QByteArray&)> open, QObject* parent)
    : QObject(parent), m_recent(recent), m_window(window), m_files(files), m_messages(messages),
      m_open(std::move(open)), m_link(std::make_shared<WorkerLink>(this)) {
    connect(&window, &MainWindow::recentClipChosen, this, &RecentMenu::choose);
    connect(&window, &MainWindow::recentMenuShown, this, &RecentMenu::checkMissing);
}

RecentMenu::~RecentMenu() {
    // The steps posted by workers use this object, so the link is closed before its members go.
    m_link->close();
}

void RecentMenu::remember(const std::string& source) {
    // Another open since the start's: the start's clip is listed before it.
    if (std::optional<std::string> first = std::exchange(m_waiting, {}))
        if (*first != source) m_recent.add(sourceAsText(*first));
    m_recent.add(sourceAsText(source));
    update();
}

void RecentMenu::rememberLater(const std::string& source, int delayMs) {
    m_waiting = source;
    QTimer::singleShot(delayMs, this, &RecentMenu::flush);
}

void RecentMenu::flush() {
    if (std::optional<std::string> clip = std::exchange(m_waiting, {})) remember(*clip);
}

void RecentMenu::update() {
    QByteArrayList clips;
    for (const std::string& clip : m_recent.clips())
        clips << QByteArray::fromStdString(clip);
    m_window.setRecentClips(clips);
    checkMissing();
}

void RecentMenu::checkMissing() {
    // The list is copied here, before the worker starts, so the worker never touches m_recent.
    // m_files is used from the worker and must outlive it.
    WorkerLink::run([link = m_link, files = &m_files, clips = m_recent.clips(), this] {
        QByteArrayList missing;
        for (const std::string& clip : clips)
            if (isGone(*files, localPathOf(clip))) missing << QByteArray::fromStdString(clip);
        link->post([this, missing] { m_window.setMissingRecentClips(missing); });
    });
}

void RecentMenu::choose(const QByteArray& source) {
    // Looked up afresh at the choice, since the greying may be out of date; the clip opens only
    // once the answer is back.
    WorkerLink::run([link = m_link, files = &m_files, source, this] {
        const std::string path = localPathOf(source.toStdString());
        const bool gone = isGone(*files, path);
        link->post([this, source, path, gone] {
            if (!gone) {
                m_open(source);
                return;
            }
            m_messages.show("The clip is not there any more:\n" + path, MessageIcon::Information,
                            "Recent");
            checkMissing();
        });
    });
}

void RecentMenu::moved(const std::string& oldKey, const std::string& source) {
    if (source.empty()) return;
    // oldKey is expected in the form indexKeyOf() gives, as both comparisons use it. A line for
    // /v/a.mkv is tried as the folder /v/a.mkv and as the file key /v/a; streams never match.
    const auto namesOldKey = [&oldKey](const std::string& clip) {
        const std::string path = localPathOf(clip);
        if (path.empty()) return false;
        // A folder's key is its whole path, a file's its path without the extension: the old
        // one, gone, no longer tells which it was.
        const ClipIdentity identity = identifyClip(path, "", nullptr);
        return indexKeyOf(path) == oldKey ||
               (!identity.key.empty() && indexKeyOf(identity.key) == oldKey);
    };
    m_recent.replace(namesOldKey, sourceAsText(source));
    update();
}

} // namespace tundrex
