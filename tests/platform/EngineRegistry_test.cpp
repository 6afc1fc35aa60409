/*
 * Checks that playback engines are looked up by console name: one name gives one shared MpvPlayer,
 * another name gives a separate one, and after all are dropped the same name gives a fresh,
 * stopped one. The fixture sets the engine options before an engine is made and drops all engines
 * after each test, as they outlive the references the tests hold. Playback starts on another
 * thread's time, so the tests wait for the Playing state.
 */
#include "platform/EngineRegistry.h"
#include "platform/MpvPlayer.h"
#include "tests/platform/MpvEngineFixture.h"

namespace tundrex::testing {
namespace {

// The variable exists for its initializer, which registers the environment before the tests run.
// GoogleTest then owns the object and deletes it.
[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class EngineRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("TUNDREX_MPV_OPTIONS", kTestEngineOptions); }
    // Without the drop, the next test would find console1 already there, with its clip still open.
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
    ASSERT_TRUE(player.openSourceUrl(c.single));
    ASSERT_TRUE(player.startPlayback());
    ASSERT_TRUE(waitFor([&] { return video.playState() == PlayState::Playing; }));
    std::string url;
    ASSERT_TRUE(video.currentSourceUrl(url));
    EXPECT_EQ(url, c.single);
}

TEST_F(EngineRegistryTest, ConsolesOfOtherNamesHaveTheirOwnEngine) {
    MpvPlayer& first = EngineRegistry::engine("console1");
    MpvPlayer& second = EngineRegistry::engine("console2");
    EXPECT_NE(&first, &second);
    ASSERT_TRUE(first.openSourceUrl(ClipMaker::clips().single));
    std::string url;
    EXPECT_FALSE(second.currentSourceUrl(url)) << "nothing opened on console2";
}

TEST_F(EngineRegistryTest, DroppingAllEnginesLetsANewOneStartAfresh) {
    MpvPlayer& before = EngineRegistry::engine("console1");
    ASSERT_TRUE(before.openSourceUrl(ClipMaker::clips().single));
    ASSERT_TRUE(before.startPlayback());
    ASSERT_TRUE(waitFor([&] { return before.playState() == PlayState::Playing; }));
    EngineRegistry::dropAll(); // while playing: the handle goes down cleanly
    EXPECT_FALSE(EngineRegistry::exists("console1"));
    MpvPlayer& after = EngineRegistry::engine("console1");
    ASSERT_TRUE(after.isValid());
    std::string url;
    EXPECT_FALSE(after.currentSourceUrl(url));
    EXPECT_EQ(after.playState(), PlayState::Stopped);
}

} // namespace
} // namespace tundrex::testing
