#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tundrex {

// What the desktop's media controls (MPRIS) act on and show: the program implements it with
// the same steps as its own buttons and menus. Times are in microseconds, as the desktop
// counts them.
class MediaControls {
public:
    enum class Status { Playing, Paused, Stopped };

    // The entry that is open, for the desktop's player widgets.
    struct Track {
        QString id;          // unique for this entry of this clip: one path element ([A-Za-z0-9_])
        QString title;       // the entry's title, or its file name
        QString url;         // a file:// URL for a local entry
        qint64 lengthUs = 0; // 0 when unknown
        QString artist;      // from the entry's tags; empty when they have none
        QString album;
        int trackNumber = 0; // the entry's number in the clip, from 1; 0 when unknown
        QString artUrl;      // a file:// URL of its cover picture; empty when none is known
        bool operator==(const Track&) const = default;
    };

    virtual ~MediaControls() = default;

    virtual void raise() = 0;
    virtual void quit() = 0;
    virtual bool fullscreen() = 0;
    virtual void setFullscreen(bool on) = 0;

    virtual void playPause() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // A place in the entry that plays, within 0..its length.
    virtual void seekTo(qint64 positionUs) = 0;
    // False when the URI is not one the program plays (nothing happens then).
    virtual bool openUri(const QString& uri) = 0;

    virtual Status status() = 0;
    virtual qint64 positionUs() = 0;
    virtual std::optional<Track> track() = 0; // nullopt while nothing is open
    virtual double volume() = 0;              // 0..1
    virtual void setVolume(double volume) = 0;
    virtual double rate() = 0;
    virtual void setRate(double rate) = 0; // within minimumRate()..maximumRate()
    virtual double minimumRate() = 0;
    virtual double maximumRate() = 0;
    virtual bool canGoNext() = 0;
    virtual bool canGoPrevious() = 0;
    virtual bool canPlay() = 0;
    virtual bool canPause() = 0;
    virtual bool canSeek() = 0;
};

} // namespace tundrex
