#pragma once

#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

namespace tundrex {

// What a worker thread reaches an object of the GUI thread through: once the object has let
// go (close()), nothing. Shared between the object and its workers.
class WorkerLink {
public:
    explicit WorkerLink(QObject* receiver) : m_receiver(receiver) {}

    // Queues `deliver` onto the receiver's thread, unless it has let go.
    template <typename Deliver> void post(Deliver deliver) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::move(deliver), Qt::QueuedConnection);
    }
    // A worker's posting runs under the same lock: none reaches the receiver after this.
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

} // namespace tundrex
