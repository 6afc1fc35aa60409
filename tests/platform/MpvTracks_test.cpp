// The player's tracks on the real engine: what it lists of a clip's tracks, the choice of an
// audio track, a subtitle track or none, a subtitle file added by hand or found beside the clip,
// and the subtitle delay.

#include "playback/ClipSettings.h"
#include "tests/platform/MpvEngineFixture.h"
#include "tests/support/DetailsMemory.h"

#include <QFileInfo>

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

using Type = PlayerTrack::Type;

class TrackTest : public EngineTest {
protected:
    void SetUp() override {
        const TrackClips& c = ClipMaker::trackClips();
        ASSERT_TRUE(c.ok) << c.error;
        EngineTest::SetUp();
    }
    const TrackClips& clips() const { return ClipMaker::trackClips(); }

    std::vector<PlayerTrack> tracksOf(Type type) const {
        std::vector<PlayerTrack> found;
        for (const PlayerTrack& track : player->snapshot().tracks)
            if (track.type == type) found.push_back(track);
        return found;
    }
    std::string joinedEvents() const {
        std::string all;
        for (const std::string& event : record.told)
            all += event + "; ";
        return all;
    }
    std::optional<std::int64_t> selected(Type type) const {
        for (const PlayerTrack& track : tracksOf(type))
            if (track.selected) return track.id;
        return std::nullopt;
    }
    // Opens the clip and waits until it plays with its subtitle tracks listed (the file beside
    // it is loaded a moment after the entry).
    void openAndPlay(const std::string& clip, std::size_t subtitles) {
        ASSERT_TRUE(player->open(clip).ok());
        ASSERT_TRUE(waitFor([&] {
            return player->phase() == PlayerPhase::Playing &&
                   tracksOf(Type::Subtitle).size() == subtitles;
        })) << "subtitle tracks: "
            << tracksOf(Type::Subtitle).size() << " of " << player->snapshot().tracks.size()
            << ", events: " << joinedEvents();
        player->pause();
    }
};

TEST_F(TrackTest, TheEngineListsEachTrackWithItsLanguageTitleCodecAndFlags) {
    openAndPlay(clips().episode3, 3);
    const std::vector<PlayerTrack> audio = tracksOf(Type::Audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].id, 1);
    EXPECT_EQ(audio[0].language, "eng");
    EXPECT_EQ(audio[0].title, "English");
    EXPECT_EQ(audio[0].codec, "vorbis");
    EXPECT_TRUE(audio[0].isDefault);
    EXPECT_EQ(audio[1].id, 2);
    EXPECT_EQ(audio[1].language, "ger");
    EXPECT_EQ(audio[1].title, "German");
    EXPECT_FALSE(audio[1].isDefault);
    EXPECT_EQ(selected(Type::Audio), 1); // the engine's own choice: the default one

    const std::vector<PlayerTrack> subtitles = tracksOf(Type::Subtitle);
    EXPECT_EQ(subtitles[0].title, "English");
    EXPECT_EQ(subtitles[0].codec, "subrip");
    EXPECT_EQ(subtitles[1].language, "ger");
    EXPECT_TRUE(subtitles[0].externalFile.empty());
}

// The engine's fuzzy matching loads a file whose name begins with the clip's and adds a
// language, as it is named beside episodes; the language comes from its name.
TEST_F(TrackTest, ASubtitleFileBesideTheClipWithALanguageSuffixLoadsByItself) {
    openAndPlay(clips().episode3, 3);
    const PlayerTrack beside = tracksOf(Type::Subtitle).back();
    EXPECT_EQ(beside.id, 3);
    EXPECT_EQ(QFileInfo(QString::fromStdString(beside.externalFile)).canonicalFilePath(),
              QFileInfo(QString::fromStdString(clips().episode3Subtitles)).canonicalFilePath());
    EXPECT_EQ(beside.language, "en");
    // Episode 4 has none beside it.
    openAndPlay(clips().episode4, 2);
}

TEST_F(TrackTest, AnAudioTrackASubtitleTrackOrNoneIsChosenAndReported) {
    openAndPlay(clips().episode3, 3);
    ASSERT_TRUE(player->selectAudioTrack(2).ok());
    EXPECT_TRUE(waitFor([&] { return selected(Type::Audio) == 2; }));
    ASSERT_TRUE(player->selectSubtitleTrack(2).ok());
    EXPECT_TRUE(waitFor([&] { return selected(Type::Subtitle) == 2; }));
    ASSERT_TRUE(player->selectSubtitleTrack(std::nullopt).ok());
    EXPECT_TRUE(waitFor([&] { return !selected(Type::Subtitle).has_value(); }));
    EXPECT_FALSE(player->selectAudioTrack(9).ok() && selected(Type::Audio) == 9);
}

TEST_F(TrackTest, ASubtitleFileAddedByHandIsListedAndShown) {
    openAndPlay(clips().episode4, 2);
    ASSERT_TRUE(player->addSubtitleFile(clips().looseSubtitles).ok());
    ASSERT_TRUE(waitFor([&] { return tracksOf(Type::Subtitle).size() == 3; }));
    const PlayerTrack added = tracksOf(Type::Subtitle).back();
    EXPECT_EQ(added.externalFile, clips().looseSubtitles);
    EXPECT_TRUE(waitFor([&] { return selected(Type::Subtitle) == added.id; }));
    // Nothing is loaded: nothing to add to.
    player->stop();
    ASSERT_TRUE(waitForPhase(PlayerPhase::Stopped));
    EXPECT_FALSE(player->addSubtitleFile(clips().looseSubtitles).ok());
}

TEST_F(TrackTest, TheSubtitleDelayIsSetAndReadBack) {
    openAndPlay(clips().episode3, 3);
    ASSERT_TRUE(player->setSubtitleDelay(-0.3).ok());
    EXPECT_DOUBLE_EQ(player->snapshot().subtitleDelaySeconds, -0.3);
    EXPECT_EQ(player->propertyText("sub-delay").value_or(""), "-0.300000");
}

// A series whose episodes order their tracks otherwise keeps the languages chosen, through the
// clip settings on the real engine: German audio and English subtitles in both.
TEST_F(TrackTest, ChosenLanguagesFindTheirTracksInAnEpisodeThatOrdersThemOtherwise) {
    DetailsMemory storage;
    ClipSettings settings(*player);
    settings.setStorage(storage);

    openAndPlay(clips().episode3, 3);
    settings.clipOpened("series");
    settings.chooseAudioTrack(2);    // German
    settings.chooseSubtitleTrack(1); // English, of the file
    EXPECT_EQ(storage.clips["series"]["audio_track"], "2:ger:German");
    EXPECT_EQ(storage.clips["series"]["subtitle_track"], "1:eng:English");

    // Opened and paused at its start (a short clip on a busy machine would end first); its
    // tracks are chosen as the settings take the clip.
    openAndPlay(clips().episode4, 2);
    settings.clipOpened("series");
    // In episode 4, German audio is track 1 and English subtitles track 2.
    EXPECT_TRUE(waitFor([&] {
        return selected(Type::Audio) == 1 && selected(Type::Subtitle) == 2;
    })) << "audio "
        << selected(Type::Audio).value_or(-1) << ", subtitles "
        << selected(Type::Subtitle).value_or(-1);
}

} // namespace
} // namespace tundrex::testing
