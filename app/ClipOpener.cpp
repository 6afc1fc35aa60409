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
    // The identity found last, until it is taken (by its queued delivery or by takeReady()).
    struct Identified {
        std::uint64_t number = 0;
        PreparedClip prepared;
        bool fingerprintFollows = false;
    };
    std::optional<Identified> identified;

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
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->identified = Link::Identified{number, prepared, fingerprintFollows};
        }
        link->post([number](ClipOpener& opener) { opener.deliverIdentity(number); });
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
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->identified.reset();
}

void ClipOpener::takeReady() {
    if (m_awaited != 0) deliverIdentity(m_awaited);
}

void ClipOpener::deliverIdentity(std::uint64_t number) {
    if (number != m_awaited) return; // a newer open, or abandoned
    std::optional<Link::Identified> identity;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (!m_link->identified || m_link->identified->number != number) return; // taken
        identity = std::exchange(m_link->identified, std::nullopt);
    }
    PreparedClip prepared = std::move(identity->prepared);
    const bool fingerprintFollows = identity->fingerprintFollows;
    // A handler may open another clip: it runs on what is taken out first.
    auto identified =
        fingerprintFollows ? m_handlers.identified : std::exchange(m_handlers.identified, nullptr);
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
