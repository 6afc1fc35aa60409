// The media controls' adaptors against a scripted MediaControls, without a bus: what each call
// and each property set of the desktop turns into.
#include "platform/Mpris.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <gtest/gtest.h>
#include <limits>

namespace tundrex::testing {
namespace {

// Each command is added to the list as text, while the questions are answered from the fields or
// with constants and leave no trace. An empty list therefore means that no command was given, not
// that nothing was asked.
class ScriptedControls final : public MediaControls {
public:
    std::vector<std::string> calls;
    // Commands do not change this: after pause() the state is still Playing until a test sets it.
    Status state = Status::Playing;
    // Times are in microseconds: the place is 10 seconds into a track of 60. The offsets and
    // expected places in the tables below start from these two values unless a row sets its own.
    qint64 position = 10'000'000;
    std::optional<Track> current =
        Track{"clip1_entry0", "Talk", "file:///m/Talk.ogg", 60'000'000, {}, {}, 0, {}};
    bool seekable = true;

    void raise() override { calls.push_back("raise"); }
    void quit() override { calls.push_back("quit"); }
    bool fullscreen() override { return false; }
    void setFullscreen(bool on) override {
        calls.push_back(on ? "fullscreen on" : "fullscreen off");
    }
    void playPause() override { calls.push_back("playPause"); }
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    void stop() override { calls.push_back("stop"); }
    void next() override { calls.push_back("next"); }
    void previous() override { calls.push_back("previous"); }
    void seekTo(qint64 positionUs) override {
        calls.push_back("seekTo " + std::to_string(positionUs));
    }
    bool openUri(const QString& uri) override {
        calls.push_back("openUri " + uri.toStdString());
        return true;
    }
    Status status() override { return state; }
    qint64 positionUs() override { return position; }
    std::optional<Track> track() override { return current; }
    double volume() override { return 0.5; }
    void setVolume(double volume) override {
        // std::to_string writes six decimals, so a volume of 0.25 is recorded as "setVolume
        // 0.250000". The expected texts must have that form.
        calls.push_back("setVolume " + std::to_string(volume));
    }
    double rate() override { return 1; }
    void setRate(double rate) override { calls.push_back("setRate " + std::to_string(rate)); }
    // The lower and upper limits that the rate test expects, 0.5 and 3, come from these two
    // answers.
    double minimumRate() override { return 0.5; }
    double maximumRate() override { return 3; }
    bool canGoNext() override { return true; }
    bool canGoPrevious() override { return true; }
    bool canPlay() override { return true; }
    bool canPause() override { return true; }
    bool canSeek() override { return seekable; }
};

struct Rig {
    // The controls are declared before the Mpris object that is given them, so they are built
    // first and destroyed last.
    ScriptedControls controls;
    Mpris mpris{controls, {"audio/ogg"}};
    // The adaptors are found as child objects of the Mpris object. The tests call them directly,
    // so no bus is needed.
    MprisPlayerAdaptor& player() { return *mpris.findChild<MprisPlayerAdaptor*>(); }
    MprisRootAdaptor& root() { return *mpris.findChild<MprisRootAdaptor*>(); }
};

using Calls = std::vector<std::string>;

constexpr qlonglong kMax = std::numeric_limits<qlonglong>::max();
constexpr qlonglong kMin = std::numeric_limits<qlonglong>::min();

TEST(Mpris, SeekMovesByTheOffsetStopsAtTheStartAndGoesOnPastTheEnd) {
    struct Case {
        const char* name;
        qlonglong offset;
        Calls expected;
    };
    // The sum of place and offset decides. 10000000 + 50000000 is exactly the length and is still
    // a seek; one microsecond more is past the end and becomes "next". 10000000 - 30000000 is
    // below 0 and becomes a seek to 0.
    const Case cases[] = {
        {"forward", 5'000'000, {"seekTo 15000000"}},
        {"back", -4'000'000, {"seekTo 6000000"}},
        {"back before the start: to 0", -30'000'000, {"seekTo 0"}},
        {"to the very end", 50'000'000, {"seekTo 60000000"}},
        {"past the end: the next entry", 50'000'001, {"next"}},
        {"the largest offset: the next entry", kMax, {"next"}},
        {"the smallest offset: to 0", kMin, {"seekTo 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row starts with an empty list, so the row sees only its own calls.
        Rig rig;
        rig.player().Seek(c.offset);
        EXPECT_EQ(rig.controls.calls, c.expected);
    }
    // Not seekable (a live stream), or an entry of unknown length (no end to pass).
    Rig rig;
    // The offset of 1 second would be a plain seek in this track, so it is the flag alone that
    // stops it.
    rig.controls.seekable = false;
    rig.player().Seek(1'000'000);
    EXPECT_TRUE(rig.controls.calls.empty());
    rig.controls.seekable = true;
    // A length of 0 means unknown, so no place counts as past the end: 10000000 + 100000000 gives
    // a seek to 110000000 instead of "next". The rig can be used again because the refused seek
    // left the list empty.
    rig.controls.current->lengthUs = 0;
    rig.player().Seek(100'000'000);
    EXPECT_EQ(rig.controls.calls, Calls{"seekTo 110000000"});
}

// The desktop may send any 64-bit offset, and the engine may report a place a little before 0:
// the sum stops at the ends of the range instead of wrapping round to the other end.
TEST(Mpris, ASeekByAnExtremeOffsetStopsAtTheEndOfTheRange) {
    struct Case {
        const char* name;
        qlonglong position;
        qlonglong lengthUs;
        qlonglong offset;
        Calls expected;
    };
    // The sum is held in range first and compared with the track afterwards. kMax - 1 + 5 becomes
    // kMax: with no known length that is the place to seek to, and with a length of 60000000 it is
    // past the end, so "next". In the other direction, -1 + kMin would wrap round to kMax and skip
    // to the next entry; held at kMin, it becomes a seek to 0.
    const Case cases[] = {
        {"the largest offset, length unknown",
         10'000'000,
         0,
         kMax,
         {"seekTo " + std::to_string(kMax)}},
        {"near the largest place, length unknown",
         kMax - 1,
         0,
         5,
         {"seekTo " + std::to_string(kMax)}},
        {"the largest offset at the largest place",
         kMax,
         0,
         kMax,
         {"seekTo " + std::to_string(kMax)}},
        {"near the largest place, past the end", kMax - 1, 60'000'000, 5, {"next"}},
        {"the smallest offset before the start", -1, 60'000'000, kMin, {"seekTo 0"}},
        {"the smallest offset at the smallest place", kMin, 0, kMin, {"seekTo 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.controls.position = c.position;
        // The optional track is filled in every new rig, so it can be changed here without a
        // check.
        rig.controls.current->lengthUs = c.lengthUs;
        rig.player().Seek(c.offset);
        EXPECT_EQ(rig.controls.calls, c.expected);
    }
}

TEST(Mpris, SetPositionTakesOnlyTheCurrentTrackAndAPlaceInIt) {
    // The object path is a fixed prefix followed by the id of the scripted track, clip1_entry0.
    // The stale track below differs from it in the last digit only.
    const QDBusObjectPath current("/org/tundrex/Tundrex/Track/clip1_entry0");
    struct Case {
        const char* name;
        QDBusObjectPath track;
        qlonglong position;
        Calls expected;
    };
    // Unlike Seek, a place outside the track is dropped, not moved to the nearest end or turned
    // into "next": 60000000 is the end and is taken, 60000001 gives no call. An id that is not the
    // current track's gives no call either, even though place 1 lies within the track.
    const Case cases[] = {
        {"a place in the track", current, 42'000'000, {"seekTo 42000000"}},
        {"its end", current, 60'000'000, {"seekTo 60000000"}},
        {"beyond its end", current, 60'000'001, {}},
        {"before its start", current, -1, {}},
        {"a stale track", QDBusObjectPath("/org/tundrex/Tundrex/Track/clip1_entry1"), 1, {}},
        {"no track", QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"), 1, {}},
        {"the largest place", current, kMax, {}},
        {"the smallest place", current, kMin, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.player().SetPosition(c.track, c.position);
        EXPECT_EQ(rig.controls.calls, c.expected);
    }
    {
        // Of unknown length (a stream): any place from 0 on, the largest too.
        Rig rig;
        rig.controls.current->lengthUs = 0;
        rig.player().SetPosition(current, kMax);
        // The list must still hold one call after this one: an unknown length lifts the upper
        // limit, but places below 0 stay refused.
        rig.player().SetPosition(current, kMin);
        EXPECT_EQ(rig.controls.calls, Calls{"seekTo " + std::to_string(kMax)});
    }
    Rig rig;
    // With no track there is no current id for the request to match, and place 0 is otherwise a
    // valid one, so only the missing track can refuse it.
    rig.controls.current.reset(); // nothing open: even the "no track" id seeks nowhere
    rig.player().SetPosition(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"), 0);
    EXPECT_TRUE(rig.controls.calls.empty());
}

TEST(Mpris, RateAndVolumeAreKeptInTheirRanges) {
    struct Case {
        const char* name;
        const char* property;
        double value;
        Calls expected;
    };
    // NaN compares as false with any limit, so comparing it with the ends of a range cannot bring
    // it into range. The two rows with it expect no call at all.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A rate is moved to the nearest limit, 8 to 3 and 0.1 to 0.5, but exactly 0 is not raised to
    // 0.5: it becomes a pause. A volume is held between 0 and 1.
    const Case cases[] = {
        {"a rate in range", "Rate", 1.5, {"setRate 1.500000"}},
        {"a rate above the maximum", "Rate", 8, {"setRate 3.000000"}},
        {"a rate below the minimum", "Rate", 0.1, {"setRate 0.500000"}},
        {"a rate of 0 is a pause", "Rate", 0, {"pause"}},
        {"a rate that is no number", "Rate", nan, {}},
        {"a volume", "Volume", 0.25, {"setVolume 0.250000"}},
        {"a negative volume is silence", "Volume", -1, {"setVolume 0.000000"}},
        {"a volume above full", "Volume", 1.7, {"setVolume 1.000000"}},
        {"a volume that is no number", "Volume", nan, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // setProperty is true when the class declares the property and the value has a fitting
        // type. It says nothing about whether the value was used, so it is true for the NaN rows
        // as well.
        ASSERT_TRUE(rig.player().setProperty(c.property, c.value));
        EXPECT_EQ(rig.controls.calls, c.expected);
    }
}

TEST(Mpris, MethodsAndPropertiesGoToTheControls) {
    Rig rig;
    rig.player().PlayPause();
    rig.player().Play();
    rig.player().Pause();
    rig.player().Stop();
    rig.player().Next();
    rig.player().Previous();
    rig.root().Raise();
    rig.root().setProperty("Fullscreen", true);
    rig.root().Quit();
    // The whole list is compared, so an extra, missing or swapped call fails too.
    EXPECT_EQ(rig.controls.calls, (Calls{"playPause", "play", "pause", "stop", "next", "previous",
                                         "raise", "fullscreen on", "quit"}));

    const std::pair<MediaControls::Status, const char*> statuses[] = {
        {MediaControls::Status::Playing, "Playing"},
        {MediaControls::Status::Paused, "Paused"},
        {MediaControls::Status::Stopped, "Stopped"},
    };
    for (const auto& [status, text] : statuses) {
        // The state is changed behind the adaptor's back, without a refresh, so the property has
        // to ask the controls at each read.
        rig.controls.state = status;
        EXPECT_EQ(rig.player().property("PlaybackStatus").toString(), QString(text));
    }
    EXPECT_EQ(rig.root().property("SupportedMimeTypes").toStringList(), QStringList{"audio/ogg"});
    EXPECT_EQ(rig.player().property("Position").toLongLong(), 10'000'000);
}

TEST(Mpris, MetadataNamesTheTrackAndLeavesOutWhatIsUnknown) {
    MediaControls::Track track{
        "clip3_entry2", "Chapter 3", "file:///m/Book/03.ogg", 754'200'000, {}, {}, 0, {}};
    QVariantMap metadata = Mpris::metadataOf(track);
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
              QString("/org/tundrex/Tundrex/Track/clip3_entry2"));
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 754'200'000);
    // toLongLong would convert a smaller integer as well, so the value alone does not fix the type
    // that a reader of the map gets. The type is checked on its own for that reason.
    EXPECT_EQ(metadata.value("mpris:length").metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(metadata.value("xesam:title").toString(), QString("Chapter 3"));
    EXPECT_EQ(metadata.value("xesam:url").toString(), QString("file:///m/Book/03.ogg"));
    // The track was made with these fields empty or 0. An unknown field must have no key at all,
    // not a key with an empty value.
    for (const char* unknown : {"xesam:artist", "xesam:album", "xesam:trackNumber", "mpris:artUrl"})
        EXPECT_FALSE(metadata.contains(unknown)) << unknown;

    // The types the desktop's widgets read: a list of artists, a 32-bit track number.
    track.artist = "Ann Example";
    track.album = "Roads";
    track.trackNumber = 3;
    track.artUrl = "file:///home/u/.cache/Mirabont/Tundrex/covers/a.jpg";
    metadata = Mpris::metadataOf(track);
    EXPECT_EQ(metadata.value("xesam:artist").metaType(), QMetaType::fromType<QStringList>());
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Ann Example"});
    EXPECT_EQ(metadata.value("xesam:album").toString(), QString("Roads"));
    EXPECT_EQ(metadata.value("xesam:trackNumber").metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), 3);
    EXPECT_EQ(metadata.value("mpris:artUrl").toString(), track.artUrl);

    // 0 and the empty text mean unknown, also in a track that had these values before. The map is
    // made anew from the track at each call, so the old keys must be gone.
    track.lengthUs = 0; // a stream
    track.title.clear();
    track.trackNumber = 0;
    metadata = Mpris::metadataOf(track);
    EXPECT_FALSE(metadata.contains("mpris:length"));
    EXPECT_FALSE(metadata.contains("xesam:title"));
    EXPECT_FALSE(metadata.contains("xesam:trackNumber"));

    // With nothing open the track id is the one key that stays, and it holds the path that stands
    // for no track.
    metadata = Mpris::metadataOf(std::nullopt);
    EXPECT_EQ(metadata.keys(), QStringList{"mpris:trackid"});
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
              QString("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

TEST(Mpris, UnregisteredItSendsNothingAndHasNoName) {
    // Nothing here registers the object on the bus, which is the state under test.
    Rig rig;
    EXPECT_TRUE(rig.mpris.serviceName().isEmpty());
    int seeks = 0;
    // The signal is sent and received on one thread, so the slot runs within the call that sends
    // it and the count is complete when it is checked.
    QObject::connect(&rig.mpris, &Mpris::seeked, [&] { ++seeks; });
    rig.mpris.refresh();
    rig.mpris.announceSeek();
    EXPECT_EQ(seeks, 0);
    // Neither call may turn into a command to the player. The list does not show whether they
    // asked it for its state.
    EXPECT_TRUE(rig.controls.calls.empty());
}

} // namespace
} // namespace tundrex::testing
