#include "platform/mpv/MpvHandle.h"

#include "platform/mpv/MpvProperties.h"

#include <QMetaObject>
#include <QtDebug>
#include <clocale>

namespace tundrex {

MpvHandle::MpvHandle(std::vector<EngineOption> options, std::string libraryName, Start start,
                     QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_libraryName(std::move(libraryName)) {
    if (start == Start::Now) this->start();
}

void MpvHandle::start(std::function<void()> beforeLoad) {
    if (m_startBegun) return;
    m_startBegun = true;
    // mpv parses numbers with the C library, so it refuses to start (mpv_create returns NULL)
    // under a numeric locale with a decimal comma such as de_DE. QApplication sets the locale
    // from the environment, hence this comes after it; nothing may change it afterwards, as
    // the engine starts on another thread.
    std::setlocale(LC_NUMERIC, "C");
    m_starting = std::async(std::launch::async, [this, options = std::move(m_options),
                                                 libraryName = std::move(m_libraryName),
                                                 beforeLoad = std::move(beforeLoad)] {
        if (beforeLoad) beforeLoad();
        Started started;
        const MpvLoad& load = loadMpvLibrary(libraryName);
        started.api = load.library;
        if (!started.api)
            started.error = load.error;
        else if (!(started.handle = startEngine(*started.api, options)))
            started.error = "The playback engine could not be started.";
        // Taken over on this object's thread, unless a call that needs the engine does it first.
        // The object outlives this task (its destructor waits for it), and a queued call dies
        // with the object.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_starting.valid()) finishStart();
            },
            Qt::QueuedConnection);
        return started;
    });
}

MpvHandle::~MpvHandle() {
    if (m_starting.valid()) {
        const Started started = m_starting.get();
        m_handle = started.handle;
        m_api = started.api;
    }
    if (!m_handle) return;
    // After this returns the engine calls no more wakeups into this object; a drain already
    // queued is dropped by Qt together with the object.
    m_api->set_wakeup_callback(m_handle, nullptr, nullptr);
    m_api->terminate_destroy(m_handle);
    m_handle = nullptr;
}

void MpvHandle::observe(const char* name, mpv_format format, PropertyHandler handler) {
    m_properties.emplace(name, std::move(handler));
    m_observations.push_back({name, format});
}

mpv_handle* MpvHandle::get() {
    start();
    if (m_starting.valid()) finishStart();
    return m_handle;
}

void MpvHandle::finishStart() {
    Started started = m_starting.get();
    m_startOver = true;
    m_api = started.api;
    m_handle = started.handle;
    m_startError = std::move(started.error);
    if (m_handle) {
        for (const Observation& observation : m_observations)
            m_api->observe_property(m_handle, 0, observation.name.c_str(), observation.format);
        m_api->request_log_messages(m_handle, "warn");
        if (m_api->hook_add(m_handle, 0, mpvprop::kHookBeforeLoad, 0) < 0)
            qWarning("tundrex: the engine refused the hook before an entry is opened");
        m_api->set_wakeup_callback(m_handle, &MpvHandle::wakeup, this);
        queueDrain(); // what the engine queued before the callback was there
    } else {
        qWarning("tundrex: %s", m_startError.c_str());
    }
    if (m_handlers.started) m_handlers.started();
}

// Runs on whatever thread the engine chooses; must not call the engine.
void MpvHandle::wakeup(void* context) {
    static_cast<MpvHandle*>(context)->queueDrain();
}

// At most one drain waits in the GUI thread's queue at a time.
void MpvHandle::queueDrain() {
    if (!m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
}

void MpvHandle::drain() {
    m_drainQueued = false;
    // A handler that runs an event loop may bring us here again; the outer loop below goes on
    // until the queue is empty, so the inner call has nothing to do.
    if (!get() || m_draining) return;
    m_draining = true;
    for (;;) {
        mpv_event* event = m_api->wait_event(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        dispatch(*event);
    }
    m_draining = false;
    if (m_handlers.drained) m_handlers.drained();
}

void MpvHandle::dispatch(const mpv_event& event) {
    if (event.event_id == MPV_EVENT_PROPERTY_CHANGE) {
        const auto& property = *static_cast<mpv_event_property*>(event.data);
        if (event.reply_userdata == 0) {
            const auto it = m_properties.find(property.name);
            if (it != m_properties.end()) it->second(property);
        } else if (event.reply_userdata <= m_observers.size()) {
            // A handler gone since (unobserved) drops what was still queued for it.
            const Observer& observer = m_observers[event.reply_userdata - 1];
            if (observer.handler)
                observer.handler(property.format == MPV_FORMAT_STRING
                                     ? std::optional<std::string>(
                                           *static_cast<const char* const*>(property.data))
                                     : std::nullopt);
        }
        return;
    }
    if (event.event_id == MPV_EVENT_HOOK) {
        // The engine waits for this before it opens the entry of the START_FILE just handled.
        if (m_handlers.beforeLoad) m_handlers.beforeLoad();
        m_api->hook_continue(m_handle, static_cast<mpv_event_hook*>(event.data)->id);
        return;
    }
    if (m_handlers.event) m_handlers.event(event);
}

bool MpvHandle::command(std::initializer_list<const char*> args) {
    if (!get()) return false;
    std::vector<const char*> list(args);
    list.push_back(nullptr);
    return m_api->command(m_handle, list.data()) >= 0;
}

bool MpvHandle::commandAsync(std::initializer_list<const char*> args, std::uint64_t userdata) {
    if (!get()) return false;
    std::vector<const char*> list(args);
    list.push_back(nullptr);
    return m_api->command_async(m_handle, userdata, list.data()) >= 0;
}

std::optional<std::int64_t> MpvHandle::readInt64(const char* name) {
    std::int64_t value = 0;
    if (!get() || m_api->get_property(m_handle, name, MPV_FORMAT_INT64, &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> MpvHandle::readText(const char* name) {
    if (!get() || !name) return std::nullopt;
    char* value = m_api->get_property_string(m_handle, name);
    if (!value) return std::nullopt;
    std::string text = value;
    m_api->free(value);
    return text;
}

bool MpvHandle::setText(const char* name, const char* value) {
    return get() && m_api->set_property_string(m_handle, name, value) >= 0;
}

bool MpvHandle::setTextAsync(const char* name, const char* value, std::uint64_t userdata) {
    return get() &&
           m_api->set_property_async(m_handle, userdata, name, MPV_FORMAT_STRING, &value) >= 0;
}

std::uint64_t MpvHandle::observeText(const char* name, TextHandler handler) {
    if (!get() || !name || !handler) return 0;
    m_observers.push_back({name, std::move(handler)});
    const std::uint64_t id = m_observers.size();
    if (m_api->observe_property(m_handle, id, name, MPV_FORMAT_STRING) < 0) {
        m_observers.back().handler = nullptr;
        return 0;
    }
    return id;
}

void MpvHandle::unobserveText(std::uint64_t id) {
    if (!get() || id == 0 || id > m_observers.size() || !m_observers[id - 1].handler) return;
    m_api->unobserve_property(m_handle, id);
    m_observers[id - 1].handler = nullptr;
}

} // namespace tundrex
