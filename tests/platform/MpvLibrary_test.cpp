// The engine's library, loaded at run time: the system's gives every function, a missing or a
// wrong one gives the user a reason, and a player without it plays nothing, says why once, and
// leaves the rest of the program working.
#include "app/EngineErrors.h"
#include "platform/mpv/MpvLibrary.h"
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/PlayerModel.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/QtApplicationEnvironment.h"

#include <QObject>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The name is passed to the loader directly by one test and through the environment variable by
// the fixture below. The failure text has to contain it, so it must be a name that no system
// really provides.
constexpr const char* kMissingLibrary = "libtundrex-test-no-such-mpv.so.2";

TEST(MpvLibrary, TheSystemsLibraryIsLoadedOnceAndItsEngineStarts) {
    const MpvLoad& load = loadMpvLibrary(kMpvLibraryName);
    ASSERT_NE(load.library, nullptr) << load.error;
    EXPECT_EQ(load.error, "");
    // Comparing addresses, not contents, shows that the second call hands back the very result of
    // the first. The reference in `load` therefore stays usable for the whole test.
    EXPECT_EQ(&loadMpvLibrary(kMpvLibraryName), &load);

    const MpvLibrary& mpv = *load.library;
    mpv_handle* handle = mpv.create();
    ASSERT_NE(handle, nullptr);
    // The engine's functions report failure as a negative number, so zero or more means it
    // started. The handle comes from `create` of this table and must go back through
    // `terminate_destroy` of the same table, which also ends what `initialize` set going.
    EXPECT_GE(mpv.initialize(handle), 0);
    EXPECT_STREQ(mpv.error_string(MPV_ERROR_PROPERTY_NOT_FOUND), "property not found");
    mpv.terminate_destroy(handle);
}

TEST(MpvLibrary, AMissingOrWrongLibraryGivesAReasonForTheUser) {
    struct Case {
        const char* library;
        const char* reason;
    };
    const Case cases[] = {
        {kMissingLibrary, "could not be loaded"},
        {"/nonexistent/libmpv.so.2", "could not be loaded"},
        // A real library, but not the engine's: the first function of the table is missing.
        {"libz.so.1", "lacks the function mpv_error_string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const MpvLoad& load = loadMpvLibrary(c.library);
        EXPECT_EQ(load.library, nullptr);
        EXPECT_NE(load.error.find(c.reason), std::string::npos) << load.error;
        EXPECT_NE(load.error.find(c.library), std::string::npos) << load.error;
        EXPECT_NE(load.error.find("Install the package libmpv2"), std::string::npos) << load.error;
        // A failed load is remembered just as a good one is: the same name yields the same object,
        // so a missing library costs one search and each caller gets the same words.
        EXPECT_EQ(&loadMpvLibrary(c.library), &load) << "looked for once";
    }
}

class WithoutTheLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ClipMaker::clips().ok) << ClipMaker::clips().error;
        // The variable is set around the constructor alone. The player has to take the library's
        // name while it is being constructed, since its start may go on after the variable is
        // gone. Unsetting it here keeps later players in this process on the real library.
        qputenv("TUNDREX_MPV_LIBRARY", kMissingLibrary);
        player = std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions);
        qunsetenv("TUNDREX_MPV_LIBRARY");
        model = std::make_unique<PlayerModel>(*player);
        QObject::connect(model.get(), &PlayerModel::engineFailed, &context,
                         [this](const QString& reason) { failures << reason; });
        player->addListener(events);
    }
    void TearDown() override { player->removeListener(events); }

    struct Events final : PlayerListener {
        void entryStarted(int) override { ++count; }
        void entryEnded(int, EndReason, const std::string&) override { ++count; }
        void phaseChanged(PlayerPhase) override { ++count; }
        int count = 0;
    } events;
    QObject context;
    std::unique_ptr<MpvPlayer> player;
    // Declared after the player it refers to, so that it is destroyed before it.
    std::unique_ptr<PlayerModel> model;
    QStringList failures;
};

TEST_F(WithoutTheLibrary, AClipOpenedMeanwhileNeverStartsAndTheUserIsToldOnce) {
    MessageRecorder messages;
    connectEngineFailure(*model, messages, "Tundrex", &context);
    // Made before the engine's start is over, as the program opens its clip: taken at once.
    EXPECT_TRUE(player->open(ClipMaker::clips().single, StartPlace{0, 2500}));
    // The open above returned true although the engine can't start, so its failure reaches the
    // user through the message box alone. This wait runs the event loop that delivers it.
    ASSERT_TRUE(waitFor([&] { return !messages.shown.empty(); }));
    waitFor([] { return false; }, 300); // a second box would come meanwhile

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Tundrex");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_NE(messages.shown[0].text.find("could not be loaded"), std::string::npos);
    EXPECT_NE(messages.shown[0].text.find(kMissingLibrary), std::string::npos);
    // One text is checked in three places: the signal the fixture recorded, the reason the model
    // keeps, and the box. The list holding exactly one string also proves that the signal came
    // once.
    EXPECT_EQ(failures, QStringList{QString::fromStdString(messages.shown[0].text)});
    EXPECT_EQ(model->engineFailure().toStdString(), messages.shown[0].text);
    EXPECT_EQ(events.count, 0) << "nothing started, ended or changed phase";

    EXPECT_FALSE(player->isValid());
    const PlayerSnapshot snapshot = player->snapshot();
    EXPECT_EQ(snapshot.phase, PlayerPhase::Stopped);
    EXPECT_EQ(snapshot.positionMs, 0);
    // Once the start has failed, each command returns a failed result at once and raises no event.
    // The same open that was accepted before is refused now.
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->seek(1000));
    EXPECT_FALSE(player->stop());
    EXPECT_FALSE(player->setVolume(50));
    EXPECT_FALSE(player->open(ClipMaker::clips().single)) << "after the start, an open fails";
    EXPECT_EQ(events.count, 0);
}

TEST_F(WithoutTheLibrary, AFailureBeforeTheWiringIsToldAllTheSame) {
    // This settles the failure before anything is connected to show it, the reverse of the test
    // above. A wiring that relied on a later signal alone could miss it, so the box must still
    // come, and come once.
    EXPECT_FALSE(player->isValid()); // waits for the start
    MessageRecorder messages;
    connectEngineFailure(*model, messages, "Tundrex", &context);
    ASSERT_TRUE(waitFor([&] { return !messages.shown.empty(); }));
    waitFor([] { return false; }, 300);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(kMissingLibrary), std::string::npos);
}

} // namespace
} // namespace tundrex::testing
