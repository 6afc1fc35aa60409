#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tundrex {

class ContinueWindow;
class Files;
class Messages;
class PositionStore;
class WorkerLink;

// File > Continue…: the window of the clips with a remembered place. Each showing reads the
// list afresh on a worker thread (the store's records are copied here, the details file read
// and the list sorted there), then checks on another whether each clip's file is still there,
// the most recent first; the window goes on meanwhile. Made at its first showing, so that a
// launch reads none of it.
class ContinueShelf : public QObject {
    Q_OBJECT

public:
    struct Actions {
        // Opens a clip as File > Open does.
        std::function<void(const QByteArray& source)> open;
        // Asks, and forgets the clip's place when the answer is Yes; true when it was forgotten.
        std::function<bool(const std::string& key, const std::string& title)> forget;
    };

    ContinueShelf(PositionStore& store, Files& files, Messages& messages, Actions actions,
                  QObject* parent = nullptr);
    ~ContinueShelf() override;

    // Shows the window (raised when it is open) and reads the list into it.
    void show();
    ContinueWindow& window() { return *m_window; }

signals:
    // The rows of the latest reading are in the window.
    void listed();
    // The check of the files has answered for every row of the latest reading.
    void presenceChecked();

private:
    void resume(const QByteArray& key);
    void forget(const QByteArray& key, const QString& title);

    PositionStore& m_store;
    Files& m_files;
    Messages& m_messages;
    Actions m_actions;
    std::shared_ptr<WorkerLink> m_link;
    std::uint64_t m_reading = 0; // the number of the latest reading
    ContinueWindow* m_window = nullptr;
};

} // namespace tundrex
