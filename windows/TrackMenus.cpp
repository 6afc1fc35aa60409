/*
 * Builds the Audio and Subtitles menus from a track list and turns clicks into signals that carry
 * track ids. Each setTracks call empties both menus and builds them anew, so no action outlives
 * the list it came from. The menus themselves stay the same objects, so whoever shows them need
 * not fetch them again.
 */
#include "windows/TrackMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QStringList>
#include <QWidget>

namespace tundrex {

QString trackLabel(const PlayerTrack& track) {
    // An untitled track with id 3, language "ger" and codec "aac" becomes "Track 3 (ger, aac)";
    // with no details at all the brackets are left out.
    QString label = track.title.empty() ? QStringLiteral("Track %1").arg(track.id)
                                        : QString::fromStdString(track.title);
    QStringList about;
    if (!track.language.empty()) about << QString::fromStdString(track.language);
    if (!track.codec.empty()) about << QString::fromStdString(track.codec);
    if (track.isDefault) about << QStringLiteral("default");
    if (track.forced) about << QStringLiteral("forced");
    if (!about.isEmpty()) label += QStringLiteral(" (%1)").arg(about.join(QStringLiteral(", ")));
    return label;
}

namespace {

// `caption` with its mnemonic; a track's label has none (an "&" in a title is shown).
QAction* addChoice(QMenu& menu, QActionGroup& group, const QString& caption, bool checked) {
    QAction* item = menu.addAction(caption);
    item->setCheckable(true);
    item->setChecked(checked);
    group.addAction(item);
    return item;
}

QString captionOf(const PlayerTrack& track) {
    // Menus read a single "&" as a mnemonic marker, so "Rock & Roll" is passed as "Rock && Roll".
    return trackLabel(track).replace('&', QLatin1String("&&"));
}

void clear(QMenu& menu) {
    menu.clear();
    // Clearing the menu deletes its actions but not the groups, which are its children; without
    // this, each refill would leave another group behind.
    qDeleteAll(menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
}

} // namespace

TrackMenus::TrackMenus(QWidget* parent) : QObject(parent) {
    m_audio = new QMenu(QStringLiteral("&Audio"), parent);
    m_audio->setObjectName("audioMenu");
    m_subtitles = new QMenu(QStringLiteral("&Subtitles"), parent);
    m_subtitles->setObjectName("subtitlesMenu");
    // An empty list already gives a usable start: Off is checked, loading a file is offered and
    // Audio is disabled.
    setTracks({});
}

TrackMenus::~TrackMenus() = default;

void TrackMenus::setTracks(const std::vector<PlayerTrack>& tracks) {
    clear(*m_audio);
    clear(*m_subtitles);
    // An action group is exclusive by default, so checking one track unchecks the others in its
    // menu.
    auto* audio = new QActionGroup(m_audio);
    auto* subtitles = new QActionGroup(m_subtitles);
    bool anySubtitle = false;
    // Off is added before the tracks, so whether a subtitle is selected must be known in advance.
    for (const PlayerTrack& track : tracks) {
        if (track.type == PlayerTrack::Type::Subtitle && track.selected) anySubtitle = true;
    }
    QAction* off = addChoice(*m_subtitles, *subtitles, QStringLiteral("&Off"), !anySubtitle);
    off->setObjectName("subtitlesOffAction");
    // triggered comes from a user's choice, not from setChecked, so refilling the menus does not
    // send a track choice back.
    connect(off, &QAction::triggered, this, [this] { emit subtitleTrackChosen(0); });
    m_subtitles->addSeparator();
    int audioCount = 0;
    for (const PlayerTrack& track : tracks) {
        // The handlers run long after this loop, so they capture the id by value and not the track
        // reference.
        const qint64 id = track.id;
        if (track.type == PlayerTrack::Type::Audio) {
            QAction* item = addChoice(*m_audio, *audio, captionOf(track), track.selected);
            item->setObjectName(QStringLiteral("audioTrack%1").arg(id));
            connect(item, &QAction::triggered, this, [this, id] { emit audioTrackChosen(id); });
            ++audioCount;
        } else if (track.type == PlayerTrack::Type::Subtitle) {
            QAction* item = addChoice(*m_subtitles, *subtitles, captionOf(track), track.selected);
            item->setObjectName(QStringLiteral("subtitleTrack%1").arg(id));
            connect(item, &QAction::triggered, this, [this, id] { emit subtitleTrackChosen(id); });
        }
    }
    // Subtitles stays enabled without tracks, since Off and the load item remain.
    m_audio->setEnabled(audioCount > 0);
    m_subtitles->addSeparator();
    QAction* load = m_subtitles->addAction(QStringLiteral("&Load Subtitle File…"));
    load->setObjectName("loadSubtitleAction");
    connect(load, &QAction::triggered, this, &TrackMenus::loadSubtitleFileRequested);
}

} // namespace tundrex
