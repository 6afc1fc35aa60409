#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <mutex>
#include <thread>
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

    // Runs work on a thread of its own, which nothing waits for: a share that hangs holds up
    // that thread only.
    template <typename Work> static void run(Work work) {
        ++runningCount();
        std::thread([work = std::move(work)]() mutable {
            work();
            --runningCount();
        }).detach();
    }
    // The threads run() started that have not ended yet: for tests, whose files seam must
    // outlive them.
    static int running() { return runningCount().load(); }

private:
    static std::atomic<int>& runningCount() {
        static std::atomic<int> count{0};
        return count;
    }

    std::mutex m_mutex;
    QObject* m_receiver;
};

} // namespace tundrex
