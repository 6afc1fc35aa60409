#include "platform/mpv/MpvOnScreenDisplay.h"

#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvProperties.h"

#include <QByteArray>

namespace tundrex {

namespace {

// Async replies of the display carry this ticket, apart from other callers'.
constexpr quint64 kTicket = 0x4f53440000000000ull;

// The engine's own place text (its play or pause sign, the position, the length and how far in),
// and under it the title of the chapter that plays, when it has one. The engine expands the
// properties at each drawing, so the text follows playback while it is up.
constexpr const char* kPlaceText =
    "${osd-sym-cc} ${time-pos} / ${duration} (${percent-pos}%)"
    "${?chapter-metadata/title:${!chapter-metadata/title==(unnamed):\\n${chapter-metadata/title}}}";

} // namespace

bool MpvOnScreenDisplay::prepare() {
    if (m_prepared) return true;
    m_prepared = m_engine.setPropertyAsync(mpvprop::kOsdPlaceText, kPlaceText, kTicket);
    return m_prepared;
}

bool MpvOnScreenDisplay::showFor(std::chrono::milliseconds duration) {
    if (!prepare()) return false;
    // The engine reads its duration when it draws the display next, after every request queued
    // by then: the duration is the one of the last request, and stays set until another one.
    if (duration != m_engineDuration) {
        const QByteArray ms = QByteArray::number(static_cast<qint64>(duration.count()));
        if (!m_engine.setPropertyAsync(mpvprop::kOsdDuration, ms.constData(), kTicket))
            return false;
        m_engineDuration = duration;
    }
    // A command of a client shows nothing on the display unless it says so: the prefix asks for
    // both the text and the bar. Asynchronous, like every call of the windows into the engine
    // that may wait for its video.
    return m_engine.commandAsync({mpvprop::kWithTextAndBar, mpvprop::kCmdShowPlace}, kTicket);
}

void MpvOnScreenDisplay::showPlace() {
    if (showFor(m_showTime)) m_shownAt.start();
}

void MpvOnScreenDisplay::hide() {
    if (!isShown()) return;
    // The engine has no command that takes the display down: shown again for a millisecond, it
    // ends the showing under way.
    showFor(std::chrono::milliseconds(1));
    m_shownAt.invalidate();
}

bool MpvOnScreenDisplay::isShown() const {
    return m_shownAt.isValid() && !m_shownAt.hasExpired(m_showTime.count());
}

} // namespace tundrex
