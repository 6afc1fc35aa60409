/*
 * Fills the window of remembered clips from worker threads and acts on what is chosen there.
 * show() numbers each reading; its worker posts the rows first, then the presence of their files
 * batch by batch, and each posted step compares its number with m_reading before touching the
 * window. Resuming also looks the file up on a worker, while forgetting runs directly. The workers
 * use Files through a plain pointer, so it has to outlive them.
 */
#include "app/ContinueShelf.h"

#include "app/WorkerLink.h"
#include "core/Messages.h"
#include "playback/KeySource.h"
#include "store/Cleaning.h"
#include "store/ContinueList.h"
#include "store/FilePos.h"
#include "store/PositionStore.h"
#include "windows/ContinueModel.h"
#include "windows/ContinueWindow.h"

#include <QFile>
#include <algorithm>

namespace tundrex {

namespace {

// The rows that show first are checked alone, so that they are greyed at once; the rest go by
// larger batches, each of whose folders is listed once.
constexpr std::size_t kFirstBatch = 64;
constexpr std::size_t kBatch = 4096;

} // namespace

ContinueShelf::ContinueShelf(PositionStore& store, Files& files, Messages& messages,
                             Actions actions, QObject* parent)
    : QObject(parent), m_store(store), m_files(files), m_messages(messages),
      m_actions(std::move(actions)), m_link(std::make_shared<WorkerLink>(this)),
      m_window(new ContinueWindow) {
    connect(m_window, &ContinueWindow::resumeRequested, this, &ContinueShelf::resume);
    connect(m_window, &ContinueWindow::forgetRequested, this, &ContinueShelf::forget);
}

ContinueShelf::~ContinueShelf() {
    // Closed before the window goes, because the posted steps use both this object and its window.
    m_link->close();
    delete m_window;
}

void ContinueShelf::show() {
    m_window->showReading();
    if (m_window->isMinimized()) m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();

    // Showing the window again outdates the reading before it: that worker runs on, but its steps
    // find another number and do nothing.
    const std::uint64_t number = ++m_reading;
    // The source is taken from the store here, in the caller's thread; the worker itself never
    // touches m_store.
    WorkerLink::run([link = m_link, files = &m_files, source = m_store.continueSource(), number,
                     this]() mutable {
        std::vector<ContinueEntry> entries = continueEntries(*files, source);
        source = {};
        // Copied before the entries are moved into the rows; the presence check goes by these
        // keys, in the entries' order.
        std::vector<std::string> keys;
        keys.reserve(entries.size());
        for (const ContinueEntry& entry : entries)
            keys.push_back(entry.key);
        ContinueModel::Rows rows = ContinueModel::rowsOf(std::move(entries));
        link->post([this, number, rows = std::move(rows)]() mutable {
            if (number != m_reading) return;
            m_window->setRows(std::move(rows));
            emit listed();
        });
        // Whether each clip is still there, by the cleaning's rule, the first rows first.
        std::vector<unsigned char> records;
        // For 5000 keys the batches start at 0, 64 and 4160 and hold 64, 4096 and 840.
        for (std::size_t first = 0; first < keys.size();) {
            const std::size_t count =
                std::min(keys.size() - first, first == 0 ? kFirstBatch : kBatch);
            records.resize(count * kRecordBytes);
            // presenceOfClips takes encoded records, so each key is wrapped in one; the other two
            // values are the same throughout.
            for (std::size_t i = 0; i < count; ++i)
                encodeFilePos(makeFilePos(keys[first + i], 1, 0),
                              records.data() + i * kRecordBytes);
            std::vector<ClipPresence> presence =
                presenceOfClips(reinterpret_cast<const char*>(records.data()), count, *files);
            link->post([this, number, first, presence = std::move(presence)] {
                if (number == m_reading) m_window->setPresence(int(first), presence);
            });
            first += count;
        }
        // Posted for an empty list too, where the loop above does not run.
        link->post([this, number] {
            if (number == m_reading) emit presenceChecked();
        });
    });
}

void ContinueShelf::resume(const QByteArray& key) {
    // The key of a file has lost its extension: its folder is listed for it, off this thread.
    WorkerLink::run([link = m_link, files = &m_files, key, this] {
        const std::optional<std::string> source = sourceOfKey(*files, key.toStdString());
        link->post([this, key, source] {
            if (!source) {
                m_messages.show("The clip is not there any more: " + key.toStdString() +
                                    "\nOpen it where it is now, and it resumes at its place.",
                                MessageIcon::Information, "Continue");
                // The window stays open when the file is not found.
                return;
            }
            m_window->close();
            m_actions.open(QByteArray::fromStdString(*source));
        });
    });
}

void ContinueShelf::forget(const QByteArray& key, const QString& title) {
    // The row goes only when the action reports the place forgotten.
    if (m_actions.forget(key.toStdString(), title.toStdString())) m_window->removeClip(key);
}

} // namespace tundrex
