#include "app/EngineErrors.h"

#include "platform/mpv/PlayerModel.h"
#include "playback/PlaybackErrors.h"

namespace tundrex {

void connectPlaybackErrors(PlayerModel& player, PlaybackErrors& errors, QObject* context) {
    QObject::connect(
        &player, &PlayerModel::clipOpened, context, [&errors] { errors.clipOpened(); },
        Qt::QueuedConnection);
    QObject::connect(
        &player, &PlayerModel::entryStarted, context, [&errors](int) { errors.entryStarted(); },
        Qt::QueuedConnection);
    QObject::connect(
        &player, &PlayerModel::entryEnded, context,
        [&errors](int, EndReason reason, const QString& error) {
            errors.entryEnded(reason, error.toStdString());
        },
        Qt::QueuedConnection);
    QObject::connect(
        &player, &PlayerModel::phaseChanged, context,
        [&errors](PlayerPhase phase) { errors.phaseChanged(phase); }, Qt::QueuedConnection);
    QObject::connect(
        &player, &PlayerModel::startRefused, context,
        [&errors](const QString& reason) { errors.startRefused(reason.toStdString()); },
        Qt::QueuedConnection);
}

} // namespace tundrex
