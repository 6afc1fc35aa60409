#include "app/ClipOpener.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace tundrex {

namespace {

std::atomic<int> g_workersRunning{0};

} // namespace

// What a worker reaches this opener through: once the opener is gone, nothing.
struct ClipOpener::Link {
    std::mutex mutex;
    ClipOpener* receiver = nullptr;
};

ClipOpener::ClipOpener(QObject* parent) : QObject(parent), m_link(std::make_shared<Link>()) {
    m_link->receiver = this;
}

ClipOpener::~ClipOpener() {
    // A worker posts its result under the same lock: none reaches this object once it is gone.
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->receiver = nullptr;
}

int ClipOpener::workersRunning() {
    return g_workersRunning.load();
}

void ClipOpener::open(const std::string& source, const ClipPreparer& preparer, Ready ready,
                      std::shared_ptr<const void> keepAlive) {
    const std::uint64_t number = ++m_lastNumber;
    m_awaited = number;
    m_ready = std::move(ready);
    ++g_workersRunning;
    std::thread([link = m_link, number, source, preparer, keepAlive = std::move(keepAlive)] {
        auto prepared = std::make_shared<PreparedClip>(preparer.prepare(source));
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            if (ClipOpener* opener = link->receiver)
                QMetaObject::invokeMethod(
                    opener, [opener, number, prepared] { opener->deliver(number, *prepared); },
                    Qt::QueuedConnection);
        }
        --g_workersRunning;
    }).detach();
}

void ClipOpener::abandon() {
    m_awaited = 0;
    m_ready = nullptr;
}

void ClipOpener::deliver(std::uint64_t number, PreparedClip prepared) {
    if (number != m_awaited) return; // a newer open, or abandoned
    m_awaited = 0;
    Ready ready = std::exchange(m_ready, nullptr);
    ready(std::move(prepared));
}

} // namespace tundrex
