#include "platform/EngineRegistry.h"
#include "platform/MpvPlayer.h"
#include "tests/platform/MpvEngineFixture.h"

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class EngineRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("TUNDREX_MPV_OPTIONS", kTestEngineOptions); }
    void TearDown() override {
        EngineRegistry::dropAll();
        qunsetenv("TUNDREX_MPV_OPTIONS");
    }
};

TEST_F(EngineRegistryTest, ViewsOfOneConsoleShareOnePlayback) {
    EXPECT_FALSE(EngineRegistry::exists("console1"));
    MpvPlayer& player = EngineRegistry::engine("console1");
    MpvPlayer& video = EngineRegistry::engine("console1");
    EXPECT_EQ(&player, &video);
    EXPECT_TRUE(EngineRegistry::exists("console1"));
    ASSERT_TRUE(player.isValid());

    const Clips& c = ClipMaker::clips();
    ASSERT_TRUE(c.ok) << c.error;
    ASSERT_TRUE(player.OpenSourceUrl(c.single));
    ASSERT_TRUE(player.StartPlayback());
    ASSERT_TRUE(waitFor([&] { return video.playState() == psPlaying; }));
    std::string url;
    ASSERT_TRUE(video.CurrentSourceUrl(url));
    EXPECT_EQ(url, c.single);
}

TEST_F(EngineRegistryTest, ConsolesOfOtherNamesHaveTheirOwnEngine) {
    MpvPlayer& first = EngineRegistry::engine("console1");
    MpvPlayer& second = EngineRegistry::engine("console2");
    EXPECT_NE(&first, &second);
    ASSERT_TRUE(first.OpenSourceUrl(ClipMaker::clips().single));
    std::string url;
    EXPECT_FALSE(second.CurrentSourceUrl(url)) << "nothing opened on console2";
}

TEST_F(EngineRegistryTest, DroppingAllEnginesLetsANewOneStartAfresh) {
    MpvPlayer& before = EngineRegistry::engine("console1");
    ASSERT_TRUE(before.OpenSourceUrl(ClipMaker::clips().single));
    ASSERT_TRUE(before.StartPlayback());
    ASSERT_TRUE(waitFor([&] { return before.playState() == psPlaying; }));
    EngineRegistry::dropAll(); // while playing: the handle goes down cleanly
    EXPECT_FALSE(EngineRegistry::exists("console1"));
    MpvPlayer& after = EngineRegistry::engine("console1");
    ASSERT_TRUE(after.isValid());
    std::string url;
    EXPECT_FALSE(after.CurrentSourceUrl(url));
    EXPECT_EQ(after.playState(), psStopped);
}

} // namespace
} // namespace tundrex::testing
