#pragma once

#include "platform/mpv/MpvLibrary.h"
#include "platform/mpv/MpvOptions.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tundrex {

// Owns one engine handle. The engine's library is loaded, and the engine created and initialised,
// on a worker thread, begun by the constructor or later by start(), so that the program builds
// and shows its window meanwhile; the start is taken over on this object's thread once it is
// done, or by the first call that needs the engine, which begins it if need be and waits. Every
// later call into the engine is made on the thread that created this object (the GUI thread): the
// engine's wakeup callback only queues a drain of its events onto that thread. Observed properties
// are dispatched by name through one table; the hook before an entry opens runs its handler while
// the engine waits.
class MpvHandle : public QObject {
    Q_OBJECT

public:
    using PropertyHandler = std::function<void(const mpv_event_property&)>;
    // An engine property as text, nullopt while it is unavailable.
    using TextHandler = std::function<void(const std::optional<std::string>&)>;
    struct Handlers {
        std::function<void(const mpv_event&)> event; // every event but the two above, in order
        std::function<void()> beforeLoad; // the engine waits for it before it opens an entry
        std::function<void()> drained;    // after each drain, once the queue is empty
        std::function<void()> started;    // once, when the start is over, whether it worked or not
    };

    enum class Start { Now, WhenAsked };

    // `libraryName` is the engine's library (see loadMpvLibrary).
    MpvHandle(std::vector<EngineOption> options, std::string libraryName, Start start = Start::Now,
              QObject* parent = nullptr);
    ~MpvHandle() override;
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    // Both before the first use: the property table, and what the drain calls.
    void observe(const char* name, mpv_format format, PropertyHandler handler);
    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    // Begins the start asked for later; nothing once it has begun. The engine's thread calls
    // `beforeLoad` first, if given, and loads the library once it returns.
    void start(std::function<void()> beforeLoad = {});
    // The handle, waiting for the start; nullptr when the engine could not start.
    mpv_handle* get();
    // The handle once started, without waiting; nullptr before.
    mpv_handle* started() const { return m_handle; }
    // The start is still to come or under way: neither over nor waited for yet.
    bool isStarting() const { return !m_startOver; }
    // Why the engine could not start, in words for the user; empty while it has not failed.
    const std::string& startError() const { return m_startError; }
    // The engine's functions; only while there is a handle.
    const MpvLibrary& api() const { return *m_api; }

    void queueDrain();
    bool command(std::initializer_list<const char*> args);
    // Its result comes with the events, as a COMMAND_REPLY carrying `userdata`.
    bool commandAsync(std::initializer_list<const char*> args, std::uint64_t userdata);
    // A property read now; nullopt when the engine does not have it.
    std::optional<std::int64_t> readInt64(const char* name);
    std::optional<std::string> readText(const char* name);
    bool setText(const char* name, const char* value);
    // Its result comes with the events, as a SET_PROPERTY_REPLY carrying `userdata`.
    bool setTextAsync(const char* name, const char* value, std::uint64_t userdata);

    // One more observation for another view (ids from 1; 0 when it failed), until unobserved.
    std::uint64_t observeText(const char* name, TextHandler handler);
    void unobserveText(std::uint64_t id);

private:
    struct Observer {
        std::string name;
        TextHandler handler;
    };
    struct Observation {
        std::string name;
        mpv_format format;
    };

    struct Started {
        mpv_handle* handle = nullptr;
        const MpvLibrary* api = nullptr;
        std::string error;
    };

    void finishStart();
    void drain();
    void dispatch(const mpv_event& event);
    static void wakeup(void* context);

    std::vector<EngineOption> m_options; // until the start begins
    std::string m_libraryName;
    bool m_startBegun = false;
    bool m_startOver = false;
    std::future<Started> m_starting; // the background start, until it is taken over
    mpv_handle* m_handle = nullptr;
    const MpvLibrary* m_api = nullptr;
    std::string m_startError;
    std::atomic<bool> m_drainQueued{false};
    bool m_draining = false;
    Handlers m_handlers;
    std::vector<Observation> m_observations; // the table's, observed with reply id 0
    std::unordered_map<std::string, PropertyHandler> m_properties;
    std::vector<Observer> m_observers; // by reply id - 1
};

} // namespace tundrex
