#pragma once

#include "playback/ClipPreparation.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tundrex {

// Runs the file work of opening a clip on a worker thread of its own and hands what it found
// to this object's thread in two steps: `identified` with the identity and the playlist, then,
// for a clip that is fingerprinted, `fingerprinted` with its fingerprint, read while the engine
// may already be starting. Nothing here waits for a worker: a newer open or abandon() drops an
// older one's results, and a worker held up by a hung share is left to end by itself.
class ClipOpener : public QObject {
    Q_OBJECT

public:
    struct Handlers {
        std::function<void(PreparedClip)> identified;
        std::function<void(std::optional<Fingerprint>)> fingerprinted;
    };

    explicit ClipOpener(QObject* parent = nullptr);
    ~ClipOpener() override; // abandons the open under way

    // keepAlive holds what the preparer points to for as long as the worker runs.
    void open(const std::string& source, const ClipPreparer& preparer, Handlers handlers,
              std::shared_ptr<const void> keepAlive = {});
    void abandon();
    // Hands over now what the worker has found already, without waiting for its queued
    // delivery: an open asked for early can start the engine as soon as the program is ready.
    void takeReady();
    // An open was asked for and not all of its results have been handed over yet.
    bool isBusy() const { return m_awaited != 0; }
    // The workers that have not ended yet, of every opener (abandoned ones too): for tests.
    static int workersRunning();

private:
    struct Link;
    void deliverIdentity(std::uint64_t number);
    void deliverFingerprint(std::uint64_t number, std::optional<Fingerprint> fingerprint);

    std::shared_ptr<Link> m_link;
    std::uint64_t m_lastNumber = 0;
    std::uint64_t m_awaited = 0; // the number of the open whose results are awaited; 0: none
    Handlers m_handlers;
};

} // namespace tundrex
