#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <chrono>
#include <optional>

namespace tundrex {

class MpvPlayer;

// The engine's own on-screen display, which it draws over the picture through the render API:
// where playback is (position and length, the chapter's title) and a progress bar, as the
// engine's seek display, for a moment. Nothing of it is set up before the first showing, so that
// an engine whose picture is never shown full screen does no work for it.
class MpvOnScreenDisplay {
public:
    static constexpr std::chrono::milliseconds kDefaultShowTime{2000};

    explicit MpvOnScreenDisplay(MpvPlayer& engine) : m_engine(engine) {}

    // Shows the place for the show time from now (from now again when it is up).
    void showPlace();
    // Takes it down at once, when it is up.
    void hide();
    // Shown less than the show time ago.
    bool isShown() const;

    std::chrono::milliseconds showTime() const { return m_showTime; }
    // From the next showing on.
    void setShowTime(std::chrono::milliseconds showTime) { m_showTime = showTime; }

private:
    bool prepare();
    bool showFor(std::chrono::milliseconds duration);

    MpvPlayer& m_engine;
    std::chrono::milliseconds m_showTime = kDefaultShowTime;
    bool m_prepared = false;
    std::optional<std::chrono::milliseconds> m_engineDuration; // the engine's osd-duration
    QElapsedTimer m_shownAt;
};

} // namespace tundrex
