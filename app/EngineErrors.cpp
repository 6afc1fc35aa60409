#include "app/EngineErrors.h"

#include "platform/mpv/MpvPlayer.h"
#include "playback/PlaybackErrors.h"

namespace tundrex {

void connectPlaybackErrors(MpvPlayer& engine, PlaybackErrors& errors, QObject* context) {
    QObject::connect(
        &engine, &MpvPlayer::playStateChanged, context,
        [&errors](int state) { errors.playStateChanged(static_cast<PlayState>(state)); },
        Qt::QueuedConnection);
    QObject::connect(
        &engine, &MpvPlayer::entryFailed, context,
        [&errors](const QString& reason) { errors.entryFailed(reason.toStdString()); },
        Qt::QueuedConnection);
    QObject::connect(
        &engine, &MpvPlayer::startRefused, context,
        [&errors](const QString& reason) { errors.startRefused(reason.toStdString()); },
        Qt::QueuedConnection);
}

} // namespace tundrex
