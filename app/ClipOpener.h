#pragma once

#include "playback/ClipPreparation.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tundrex {

// Runs the file work of opening a clip (ClipPreparer::prepare) on a worker thread of its own
// and hands what it found to `ready` on this object's thread. Nothing here waits for a worker:
// a newer open or abandon() drops an older one's result, and a worker held up by a hung share
// is left to end by itself, never joined.
class ClipOpener : public QObject {
    Q_OBJECT

public:
    using Ready = std::function<void(PreparedClip)>;

    explicit ClipOpener(QObject* parent = nullptr);
    ~ClipOpener() override; // abandons the open under way

    // keepAlive holds what the preparer points to for as long as the worker runs.
    void open(const std::string& source, const ClipPreparer& preparer, Ready ready,
              std::shared_ptr<const void> keepAlive = {});
    void abandon();
    // An open was asked for and its result has not been handed over yet.
    bool isBusy() const { return m_awaited != 0; }
    // The workers that have not ended yet, of every opener (abandoned ones too): for tests.
    static int workersRunning();

private:
    struct Link;
    void deliver(std::uint64_t number, PreparedClip prepared);

    std::shared_ptr<Link> m_link;
    std::uint64_t m_lastNumber = 0;
    std::uint64_t m_awaited = 0; // the number of the open whose result is awaited; 0: none
    Ready m_ready;
};

} // namespace tundrex
