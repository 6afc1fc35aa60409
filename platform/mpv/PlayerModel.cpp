/*
 * Forwards a player engine's state and controls to Qt properties, slots and signals. Reads ask the
 * engine afresh on each call; the one value kept here is the entry title, copied when an entry
 * loads. Changes come back by two paths: engine signals chained to the model's own, and listener
 * callbacks passed on by m_relay. The setters emit nothing themselves, so a change shows once the
 * engine reports it. Only the destructor checks that the engine still exists, so the calls that
 * reach it must end before it does.
 */
#include "platform/mpv/PlayerModel.h"

#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvProperties.h"

namespace tundrex {

// Taken from the engine so that the two ranges cannot drift apart; setSpeed() passes its factor on
// without checking it against them.
const double PlayerModel::kMinSpeed = MpvPlayer::kMinSpeed;
const double PlayerModel::kMaxSpeed = MpvPlayer::kMaxSpeed;

PlayerModel::PlayerModel(MpvPlayer& engine, QObject* parent) : QObject(parent), m_engine(engine) {
    connect(&engine, &MpvPlayer::durationChanged, this, &PlayerModel::durationChanged);
    connect(&engine, &MpvPlayer::volumeChanged, this, &PlayerModel::volumeChanged);
    connect(&engine, &MpvPlayer::muteChanged, this, &PlayerModel::mutedChanged);
    connect(&engine, &MpvPlayer::speedChanged, this, &PlayerModel::speedChanged);
    // Connected before loadedChanged because slots run in connection order: a handler of
    // loadedChanged then already finds the new entryTitle().
    connect(&engine, &MpvPlayer::fileLoadedChanged, this, &PlayerModel::readEntryTitle);
    connect(&engine, &MpvPlayer::fileLoadedChanged, this, &PlayerModel::loadedChanged);
    connect(&engine, &MpvPlayer::pauseChanged, this, &PlayerModel::pausedChanged);
    connect(&engine, &MpvPlayer::chaptersChanged, this, &PlayerModel::chaptersChanged);
    connect(&engine, &MpvPlayer::currentChapterChanged, this, &PlayerModel::currentChapterChanged);
    connect(&engine, &MpvPlayer::videoTrackChanged, this, &PlayerModel::hasVideoChanged);
    connect(&engine, &MpvPlayer::tagsChanged, this, &PlayerModel::tagsChanged);
    connect(&engine, &MpvPlayer::sourceOpened, this, &PlayerModel::clipOpened);
    connect(&engine, &MpvPlayer::startRefused, this, &PlayerModel::startRefused);
    connect(&engine, &MpvPlayer::engineFailed, this, &PlayerModel::engineFailed);
    m_engineAlive = &engine;
    engine.addListener(m_relay);
    // An entry loaded before the model was made sends no further signal, so its title is fetched
    // here.
    readEntryTitle(engine.fileLoaded());
}

PlayerModel::~PlayerModel() {
    // Qt drops the signal connections by itself but not the listener, which would leave the engine
    // calling into a destroyed m_relay. If the engine went first, m_engineAlive is null and
    // m_engine must not be touched.
    if (m_engineAlive) m_engine.removeListener(m_relay);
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

PlayerPhase PlayerModel::phase() const {
    return m_engine.phase();
}

QString PlayerModel::engineFailure() const {
    return m_engine.startError();
}

QString PlayerModel::mediaTitle() const {
    if (!m_engine.fileLoaded()) return {};
    return QString::fromStdString(m_engine.propertyText(mpvprop::kMediaTitle).value_or(""));
}

const QStringList& PlayerModel::entries() const {
    return m_engine.entries();
}

QString PlayerModel::listedTitle(int index) const {
    const QStringList& titles = m_engine.listedTitles();
    return index >= 0 && index < titles.size() ? titles[index] : QString();
}

QString PlayerModel::tag(const char* name) const {
    const std::map<std::string, std::string>& tags = m_engine.tags();
    // The match is exact, case included, and `name` must not be null, as a std::string key is
    // built from it.
    const auto found = tags.find(name);
    return found == tags.end() ? QString() : QString::fromStdString(found->second);
}

bool PlayerModel::paused() const {
    return m_engine.paused();
}

bool PlayerModel::loaded() const {
    return m_engine.fileLoaded();
}

QStringList PlayerModel::chapterTitles() const {
    QStringList titles;
    for (const MpvPlayer::Chapter& chapter : m_engine.chapters())
        titles << chapter.title;
    return titles;
}

int PlayerModel::currentChapter() const {
    return m_engine.currentChapter();
}

bool PlayerModel::hasVideo() const {
    return m_engine.hasVideoTrack();
}

void PlayerModel::setSpeed(double factor) {
    m_engine.setSpeed(factor);
}

void PlayerModel::seekTo(double seconds) {
    m_engine.seekSeconds(seconds);
}

void PlayerModel::goToChapter(int index) {
    m_engine.goToChapter(index);
}

void PlayerModel::goToNextChapter() {
    m_engine.goToNextChapter();
}

void PlayerModel::goToPreviousChapter() {
    m_engine.goToPreviousChapter();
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
    // With three entries, 0 to 2 pass, while -1 or 3 keeps the former title and emits nothing.
    if (!loaded || entry < 0 || entry >= m_engine.entries().size()) return;
    m_entryTitle = m_engine.entries().at(entry);
    emit entryTitleChanged(m_entryTitle);
}

} // namespace tundrex
