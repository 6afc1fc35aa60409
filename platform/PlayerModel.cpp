/*
 * Relays the engine's state to the windows. Getters and setters go straight to the engine, so only
 * the entry title is held here, copied when a file loads. The engine is held by reference and must
 * outlive the use of this object.
 */
#include "platform/PlayerModel.h"

#include "platform/MpvPlayer.h"

namespace tundrex {

PlayerModel::PlayerModel(MpvPlayer& engine, QObject* parent) : QObject(parent), m_engine(engine) {
    connect(&engine, &MpvPlayer::positionChanged, this, &PlayerModel::positionChanged);
    connect(&engine, &MpvPlayer::durationChanged, this, &PlayerModel::durationChanged);
    connect(&engine, &MpvPlayer::volumeChanged, this, &PlayerModel::volumeChanged);
    connect(&engine, &MpvPlayer::muteChanged, this, &PlayerModel::mutedChanged);
    connect(&engine, &MpvPlayer::speedChanged, this, &PlayerModel::speedChanged);
    connect(&engine, &MpvPlayer::playStateChanged, this,
            [this](int state) { emit playStateChanged(static_cast<PlayState>(state)); });
    connect(&engine, &MpvPlayer::fileLoadedChanged, this, &PlayerModel::readEntryTitle);
    // A file loaded before this object was made has already sent its signal, so the title is read
    // once by hand.
    readEntryTitle(engine.fileLoaded());
}

double PlayerModel::position() const {
    return m_engine.position();
}

double PlayerModel::duration() const {
    return m_engine.duration();
}

double PlayerModel::volume() const {
    return m_engine.volume();
}

bool PlayerModel::muted() const {
    return m_engine.mute();
}

double PlayerModel::speed() const {
    return m_engine.speed();
}

PlayState PlayerModel::playState() const {
    return m_engine.playState();
}

void PlayerModel::setVolume(double volume) {
    m_engine.setVolume(volume);
}

void PlayerModel::setMuted(bool muted) {
    m_engine.setMute(muted);
}

// The title stays as it was when the entry ends: the panel clears its own at a stop.
void PlayerModel::readEntryTitle(bool loaded) {
    const int entry = m_engine.snapshot().entry;
    // An unload, or an index outside the list, keeps the old title and emits nothing. With 3
    // entries, 0 to 2 pass.
    if (!loaded || entry < 0 || entry >= m_engine.entries().size()) return;
    m_entryTitle = m_engine.entries().at(entry);
    emit entryTitleChanged(m_entryTitle);
}

} // namespace tundrex
