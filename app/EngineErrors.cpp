#include "app/EngineErrors.h"

#include "platform/mpv/PlayerModel.h"
#include "playback/PlaybackErrors.h"

namespace tundrex {

void connectPlaybackErrors(PlayerModel& player, PlaybackErrors& errors, QObject* context) {
    QObject::connect(
        &player, &PlayerModel::playStateChanged, context,
        [&errors](PlayState state) { errors.playStateChanged(state); }, Qt::QueuedConnection);
    QObject::connect(
        &player, &PlayerModel::entryFailed, context,
        [&errors](const QString& reason) { errors.entryFailed(reason.toStdString()); },
        Qt::QueuedConnection);
    QObject::connect(
        &player, &PlayerModel::startRefused, context,
        [&errors](const QString& reason) { errors.startRefused(reason.toStdString()); },
        Qt::QueuedConnection);
}

} // namespace tundrex
