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

    // Queues `deliver` onto the opener's thread, unless the opener is gone.
    template <typename Deliver> void post(Deliver deliver) {
        std::lock_guard<std::mutex> lock(mutex);
        if (ClipOpener* opener = receiver)
            QMetaObject::invokeMethod(
                opener, [opener, deliver = std::move(deliver)]() mutable { deliver(*opener); },
                Qt::QueuedConnection);
    }
};

ClipOpener::ClipOpener(QObject* parent) : QObject(parent), m_link(std::make_shared<Link>()) {
    m_link->receiver = this;
}

ClipOpener::~ClipOpener() {
    // A worker posts its results under the same lock: none reaches this object once it is gone.
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->receiver = nullptr;
}

int ClipOpener::workersRunning() {
    return g_workersRunning.load();
}

void ClipOpener::open(const std::string& source, const ClipPreparer& preparer, Handlers handlers,
                      std::shared_ptr<const void> keepAlive) {
    const std::uint64_t number = ++m_lastNumber;
    m_awaited = number;
    m_handlers = std::move(handlers);
    ++g_workersRunning;
    std::thread([link = m_link, number, source, preparer, keepAlive = std::move(keepAlive)] {
        PreparedClip prepared = preparer.identify(source);
        const bool fingerprintFollows = preparer.fingerprints(prepared);
        // The engine may start on this while the fingerprint is read.
        link->post([number, prepared, fingerprintFollows](ClipOpener& opener) mutable {
            opener.deliverIdentity(number, std::move(prepared), fingerprintFollows);
        });
        if (fingerprintFollows) {
            std::optional<Fingerprint> fingerprint = preparer.fingerprint(prepared);
            link->post([number, fingerprint](ClipOpener& opener) {
                opener.deliverFingerprint(number, fingerprint);
            });
        }
        --g_workersRunning;
    }).detach();
}

void ClipOpener::abandon() {
    m_awaited = 0;
    m_handlers = {};
}

void ClipOpener::deliverIdentity(std::uint64_t number, PreparedClip prepared,
                                 bool fingerprintFollows) {
    if (number != m_awaited) return; // a newer open, or abandoned
    // A handler may open another clip: it runs on what is taken out first.
    auto identified = fingerprintFollows ? m_handlers.identified
                                         : std::exchange(m_handlers.identified, nullptr);
    if (!fingerprintFollows) {
        m_awaited = 0;
        m_handlers = {};
    }
    identified(std::move(prepared));
}

void ClipOpener::deliverFingerprint(std::uint64_t number, std::optional<Fingerprint> fingerprint) {
    if (number != m_awaited) return;
    m_awaited = 0;
    auto fingerprinted = std::exchange(m_handlers.fingerprinted, nullptr);
    m_handlers = {};
    fingerprinted(std::move(fingerprint));
}

} // namespace tundrex
