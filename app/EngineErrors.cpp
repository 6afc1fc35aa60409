/*
 * Bridges the player's Qt signals to plain C++ objects that show errors. Each connection is queued
 * and tied to a context object, so a handler runs from the context's event loop and goes away when
 * the context is destroyed.
 */
#include "app/EngineErrors.h"

#include "core/Messages.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/PlaybackErrors.h"

#include <QMetaObject>

namespace tundrex {

// The lambdas hold `errors` by reference, so it must live as long as `context` can still receive
// events.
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

void connectEngineFailure(PlayerModel& player, Messages& messages, const std::string& title,
                          QObject* context) {
    // `title` is copied because the queued call runs after this function has returned; `messages`
    // is held by reference and must outlive `context`.
    const auto show = [&messages, title](const QString& reason) {
        messages.show(reason.toStdString(), MessageIcon::Error, title);
    };
    QObject::connect(&player, &PlayerModel::engineFailed, context, show, Qt::QueuedConnection);
    if (const QString failure = player.engineFailure(); !failure.isEmpty())
        QMetaObject::invokeMethod(
            context, [show, failure] { show(failure); }, Qt::QueuedConnection);
}

} // namespace tundrex
