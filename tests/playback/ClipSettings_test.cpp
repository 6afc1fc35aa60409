// A clip's own speed, tracks and subtitle delay: how they are stored as details, given back to
// the player when the clip opens and each entry's tracks come, and recorded when the user
// changes them; on the fake player.

#include "playback/ClipSettings.h"
#include "tests/support/DetailsMemory.h"
#include "tests/support/FakePlayer.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Type = PlayerTrack::Type;
using Details = std::map<std::string, std::string>;

PlayerTrack track(Type type, std::int64_t id, std::string language, std::string title,
                  bool selected = false) {
    PlayerTrack made;
    made.type = type;
    made.id = id;
    made.language = std::move(language);
    made.title = std::move(title);
    made.selected = selected;
    return made;
}

// Episode 3 lists English then German; episode 4 the other way round.
std::vector<PlayerTrack> episode3() {
    return {track(Type::Video, 1, "", ""), track(Type::Audio, 1, "eng", "English", true),
            track(Type::Audio, 2, "ger", "German"),
            track(Type::Subtitle, 1, "eng", "English", true),
            track(Type::Subtitle, 2, "ger", "Deutsch")};
}
std::vector<PlayerTrack> episode4() {
    return {track(Type::Video, 1, "", ""), track(Type::Audio, 1, "ger", "German", true),
            track(Type::Audio, 2, "eng", "English"),
            track(Type::Subtitle, 1, "ger", "Deutsch", true),
            track(Type::Subtitle, 2, "eng", "English")};
}

TEST(TrackChoiceText, ReadsBackWhatItWritesAndRefusesWhatIsNoTrack) {
    struct Case {
        const char* text;
        std::optional<TrackChoice> choice;
    } const cases[] = {
        {"2", TrackChoice{2, "", ""}},
        {"0", TrackChoice{0, "", ""}},
        {"2:ger:German", TrackChoice{2, "ger", "German"}},
        {"1::Commentary: the director", TrackChoice{1, "", "Commentary: the director"}},
        {"3:en:", TrackChoice{3, "en", ""}},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"two", std::nullopt},
        {"2ger", std::nullopt},
        {"2:ger", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTrackChoice(c.text), c.choice);
        if (c.choice) {
            EXPECT_EQ(trackChoiceText(*c.choice), c.text);
        }
    }
}

TEST(PlaybackSettingsDetails, EachSettingHasItsNameAndAnAbsentOneIsNeverChanged) {
    PlaybackSettings settings;
    settings.speed = 1.3;
    settings.audioTrack = TrackChoice{2, "ger", "German"};
    settings.subtitleTrack = TrackChoice{};
    settings.subtitleFile = "/films/extra/Commentary.srt";
    settings.subtitleDelaySeconds = -0.2;
    const Details details = detailsOf(settings);
    EXPECT_EQ(details, (Details{{"speed", "1.3"},
                                {"audio_track", "2:ger:German"},
                                {"subtitle_track", "0"},
                                {"subtitle_file", "/films/extra/Commentary.srt"},
                                {"subtitle_delay_s", "-0.2"}}));
    EXPECT_EQ(playbackSettingsOf(details), settings);
    EXPECT_EQ(detailsOf(PlaybackSettings{}), Details{});
    // Text that is no value of its kind counts as never changed; other names are not these.
    EXPECT_EQ(playbackSettingsOf({{"speed", "fast"},
                                  {"audio_track", "0"},
                                  {"subtitle_delay_s", "nan"},
                                  {"title", "Episode 3"}}),
              PlaybackSettings{});
}

TEST(ChosenTrack, IsFoundByLanguageAndTitleThenByNumber) {
    const std::vector<PlayerTrack> tracks = episode4();
    struct Case {
        const char* name;
        TrackChoice choice;
        Type type;
        std::optional<std::int64_t> found;
    } const cases[] = {
        {"its language and title, at another number", {2, "ger", "German"}, Type::Audio, 1},
        {"no track has them: its number", {2, "fre", "French"}, Type::Audio, 2},
        {"only a number", {1, "", ""}, Type::Subtitle, 1},
        {"a number beyond the list", {7, "", ""}, Type::Subtitle, std::nullopt},
        {"off", {0, "", ""}, Type::Subtitle, std::nullopt},
        {"the same title of another type does not count", {9, "eng", "English"}, Type::Audio, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findChosenTrack(c.choice, c.type, tracks), c.found);
    }
}

class ClipSettingsTest : public ::testing::Test {
protected:
    ClipSettingsTest() { settings.setStorage(storage); }
    // The clip opens; its entry is loaded and its tracks come.
    void openWith(const std::string& key, std::vector<PlayerTrack> tracks) {
        player.phase = PlayerPhase::Contacting;
        settings.clipOpened(key);
        player.deliver(PlayerPhase::Buffering);
        player.changeTracks(std::move(tracks));
    }
    FakePlayer player;
    DetailsMemory storage;
    ClipSettings settings{player};
};

TEST_F(ClipSettingsTest, AClipNeverPlayedStartsAt1xWithTheEnginesOwnTracks) {
    player.speed = 1.5; // the clip before played faster
    openWith("/films/new", episode3());
    EXPECT_EQ(player.commands(), std::vector<std::string>{"setSpeed(1.000000)"});
    EXPECT_TRUE(storage.records.empty());
}

TEST_F(ClipSettingsTest, WhatTheClipRemembersIsGivenBackAtItsOpenAndItsEntrysTracks) {
    storage.clips["/series/s1"] = {{"speed", "1.25"},
                                   {"audio_track", "2:ger:German"},
                                   {"subtitle_track", "2:eng:English"},
                                   {"subtitle_delay_s", "0.3"}};
    openWith("/series/s1", episode4());
    // German is track 1 of this episode and English subtitles track 2: the audio stays, as
    // the engine chose it.
    EXPECT_EQ(
        player.commands(),
        (std::vector<std::string>{"setSpeed(1.250000)", "subtitleDelay(0.300000)", "subtitle(2)"}));
    // The next entry of the folder: its tracks again (English subtitles are its engine's choice
    // already), its speed not: the engine keeps it.
    player.clear();
    player.playEntry(1);
    player.changeTracks(episode3());
    EXPECT_EQ(player.commands(), std::vector<std::string>{"audio(2)"});
    // A track list that changes within the entry (a file added) chooses nothing again.
    player.clear();
    player.changeTracks(episode3());
    EXPECT_TRUE(player.commands().empty());
    EXPECT_TRUE(storage.records.empty());
}

TEST_F(ClipSettingsTest, SubtitlesRememberedOffStayOffAndAFileLoadedByHandComesBack) {
    storage.clips["/films/a"] = {{"subtitle_track", "0"}};
    openWith("/films/a", episode3());
    EXPECT_EQ(player.commands(), std::vector<std::string>{"subtitle(no)"});

    player.clear();
    storage.clips["/films/b"] = {{"subtitle_file", "/films/extra/Commentary.srt"}};
    openWith("/films/b", episode3());
    EXPECT_EQ(player.commands(),
              std::vector<std::string>{"addSubtitle(/films/extra/Commentary.srt)"});
    // Already among the entry's tracks (the engine found it): not added twice.
    player.clear();
    std::vector<PlayerTrack> withFile = episode3();
    withFile.push_back(track(Type::Subtitle, 3, "", "Commentary.srt", true));
    withFile.back().externalFile = "/films/extra/Commentary.srt";
    openWith("/films/b", withFile);
    EXPECT_TRUE(player.commands().empty());
}

TEST_F(ClipSettingsTest, TheUsersChoicesAreRecordedWithTheirLanguageAndTitle) {
    openWith("/series/s1", episode3());
    player.clear();
    settings.chooseAudioTrack(2);
    settings.chooseSubtitleTrack(std::nullopt);
    settings.speedChanged(1.3);
    settings.speedChanged(1.3); // told again: nothing new
    settings.setSubtitleDelay(-0.25);
    EXPECT_EQ(player.commands(),
              (std::vector<std::string>{"audio(2)", "subtitle(no)", "subtitleDelay(-0.250000)"}));
    EXPECT_EQ(storage.clips["/series/s1"], (Details{{"speed", "1.3"},
                                                    {"audio_track", "2:ger:German"},
                                                    {"subtitle_track", "0"},
                                                    {"subtitle_delay_s", "-0.25"}}));
    EXPECT_EQ(storage.records.size(), 4u);
    // A file loaded by hand is the subtitle choice now: the track number goes.
    settings.loadSubtitleFile("/films/extra/Commentary.srt");
    EXPECT_EQ(storage.clips["/series/s1"].count("subtitle_track"), 0u);
    EXPECT_EQ(storage.clips["/series/s1"]["subtitle_file"], "/films/extra/Commentary.srt");
}

TEST_F(ClipSettingsTest, ARefusedChoiceOrAStreamRecordsNothing) {
    openWith("/films/a", episode3());
    player.fail(FakeCall::SelectAudioTrack);
    settings.chooseAudioTrack(2);
    settings.chooseAudioTrack(7); // no such track: not even asked for
    EXPECT_EQ(player.count(FakeCall::SelectAudioTrack), 1);
    EXPECT_TRUE(storage.records.empty());
    openWith("", episode3()); // a stream has no key
    settings.speedChanged(2.0);
    settings.chooseSubtitleTrack(2);
    EXPECT_TRUE(storage.records.empty());
    EXPECT_EQ(player.count(FakeCall::SelectSubtitleTrack), 1); // it plays as chosen
}

TEST_F(ClipSettingsTest, TheKeysCycleSubtitlesThroughOffToggleThemAndStepTheAudioAndDelay) {
    openWith("/series/s1", episode3());
    player.clear();
    settings.cycleSubtitleTrack(1);  // 1 -> 2
    settings.cycleSubtitleTrack(1);  // 2 -> off
    settings.cycleSubtitleTrack(1);  // off -> 1
    settings.cycleSubtitleTrack(-1); // 1 -> off
    settings.cycleSubtitleTrack(-1); // off -> 2
    settings.toggleSubtitles();      // 2 -> off
    settings.toggleSubtitles();      // back to 2
    settings.cycleAudioTrack();      // 1 -> 2
    settings.cycleAudioTrack();      // 2 -> 1
    settings.stepSubtitleDelay(0.1);
    settings.stepSubtitleDelay(0.1);
    settings.stepSubtitleDelay(0.1);
    settings.stepSubtitleDelay(-0.1);
    EXPECT_EQ(
        player.commands(),
        (std::vector<std::string>{"subtitle(2)", "subtitle(no)", "subtitle(1)", "subtitle(no)",
                                  "subtitle(2)", "subtitle(no)", "subtitle(2)", "audio(2)",
                                  "audio(1)", "subtitleDelay(0.100000)", "subtitleDelay(0.200000)",
                                  "subtitleDelay(0.300000)", "subtitleDelay(0.200000)"}));
    EXPECT_EQ(storage.clips["/series/s1"]["subtitle_delay_s"], "0.2");
}

TEST_F(ClipSettingsTest, AForgottenClipsSettingsNoLongerChooseForItsNextEntries) {
    storage.clips["/book"] = {{"speed", "1.3"}, {"audio_track", "2"}};
    openWith("/book", episode3());
    settings.forget();
    EXPECT_EQ(storage.clips["/book"], Details{});
    storage.records.clear();
    player.clear();
    player.playEntry(1);
    player.changeTracks(episode3());
    EXPECT_TRUE(player.commands().empty());
    EXPECT_EQ(settings.settings(), PlaybackSettings{});
    // What plays now goes on: the speed it plays at is no change.
    settings.speedChanged(1.3);
    EXPECT_TRUE(storage.records.empty());
}

} // namespace
} // namespace tundrex::testing
