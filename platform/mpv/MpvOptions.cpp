#include "platform/mpv/MpvOptions.h"

#include "platform/mpv/MpvLibrary.h"
#include "platform/mpv/MpvProperties.h"

#include <QStringList>
#include <QtDebug>
#include <chrono>

namespace tundrex {

namespace {

constexpr int kIdleTimeoutMs = 5000;

// No config files or scripts of the user's mpv, nor mpv's own scripts (its on-screen
// controller, console and statistics: the program has its own controls, and loading them holds
// up the engine's start by 12-16 ms), no terminal, an idle engine that drops a finished clip. Video
// goes to the null output until a video window switches it: without a render context the libmpv
// output drops video and a clip with no audio would end at once. The audio list ends in the null
// output so that a machine without a sound device still plays, silently, in real time.
const EngineOption kDefaultOptions[] = {
    {"config", "no"},
    {"terminal", "no"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"ytdl", "no"},
    {"load-scripts", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"audio-client-name", "tundrex"},
    // Subtitle files beside the clip whose names hold its own ("Episode 3.en.srt" beside
    // "Episode 3.mkv") are loaded with it.
    {"sub-auto", "fuzzy"},
    {mpvprop::kVideoOutput, mpvprop::kVideoToNothing},
    {"ao", "pipewire,pulse,alsa,null"},
};

} // namespace

std::vector<EngineOption> parseEngineOptions(const QString& options) {
    std::vector<std::pair<QString, QString>> parsed;
    for (const QString& piece : options.split(',', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf('=');
        if (equals > 0)
            parsed.emplace_back(piece.left(equals).trimmed(), piece.mid(equals + 1).trimmed());
        else if (!parsed.empty())
            parsed.back().second += ',' + piece.trimmed();
        else
            parsed.emplace_back(piece.trimmed(), QStringLiteral("yes"));
    }
    std::vector<EngineOption> result;
    for (const auto& [name, value] : parsed)
        result.emplace_back(name.toStdString(), value.toStdString());
    return result;
}

std::vector<EngineOption> engineOptions(const QString& environment, const QString& extra) {
    std::vector<EngineOption> options(std::begin(kDefaultOptions), std::end(kDefaultOptions));
    for (const QString& text : {environment, extra})
        for (EngineOption& option : parseEngineOptions(text))
            options.push_back(std::move(option));
    return options;
}

mpv_handle* startEngine(const MpvLibrary& mpv, const std::vector<EngineOption>& options) {
    mpv_handle* handle = mpv.create();
    if (!handle) {
        qWarning("tundrex: the playback engine could not be created");
        return nullptr;
    }
    for (const auto& [name, value] : options)
        if (mpv.set_option_string(handle, name.c_str(), value.c_str()) < 0)
            qWarning("tundrex: engine option %s=%s refused", name.c_str(), value.c_str());
    if (mpv.initialize(handle) < 0) {
        qWarning("tundrex: the playback engine could not be initialised");
        mpv.terminate_destroy(handle);
        return nullptr;
    }
    // The engine's core reaches its idle loop a little after this; entries appended before
    // then would be played as a playlist given at start-up, from the first, and the idle flag
    // reads "yes" from the outset. Its idle event is what tells, so the engine is handed over
    // after that (no one else takes its events yet).
    bool idle = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdleTimeoutMs);
    while (!idle && std::chrono::steady_clock::now() < deadline) {
        const mpv_event* event = mpv.wait_event(handle, 0.1);
        idle = event->event_id == MPV_EVENT_IDLE;
    }
    if (!idle) qWarning("tundrex: the playback engine did not become idle");
    return handle;
}

} // namespace tundrex
