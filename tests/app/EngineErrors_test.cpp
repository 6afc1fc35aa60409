// The "Error Playing Clip" box on the real engine: clips that cannot be played, each reported
// once with the engine's own reason, and clips that play, never.
#include "app/EngineErrors.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/PlaybackErrors.h"
#include "tests/platform/MpvEngineFixture.h"
#include "tests/support/MessageRecorder.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tundrex::testing {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class EngineErrorsTest : public EngineTest {
protected:
    void watch(std::chrono::milliseconds startTimeout = PlaybackErrors::kDefaultStartTimeout) {
        errorsReport = std::make_unique<PlaybackErrors>(*player, messages, clip, startTimeout);
        model = std::make_unique<PlayerModel>(*player);
        connectPlaybackErrors(*model, *errorsReport, &context);
    }
    // Opens and starts `source` as the tracker does, which knows the clip by it.
    void play(const std::string& source) {
        clip.source = source;
        player->open(source);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& shown : messages.shown)
            result.push_back(shown.text);
        return result;
    }

    QObject context;
    MessageRecorder messages;
    ClipIdentity clip;
    std::unique_ptr<PlaybackErrors> errorsReport;
    std::unique_ptr<PlayerModel> model;
};

TEST_F(EngineErrorsTest, clipsThatCannotBePlayedShowTheEnginesReason) {
    expectErrors = true;
    const std::string missing = clips().folder + "/gone/Missing Talk.ogg";
    const std::string notMedia =
        ClipMaker::writeFile("notes/Not Media.ogg", std::string(4096, 'x') + "plain text\n");
    const std::string empty = ClipMaker::writeFile("lists/Empty.m3u", "#EXTM3U\n# nothing\n\n");
    ASSERT_FALSE(notMedia.empty());
    ASSERT_FALSE(empty.empty());
    struct Case {
        std::string source;
        std::string reason;
    };
    const Case cases[] = {
        {missing, "loading failed"},
        {notMedia, "unrecognized file format"},
        {empty, "the playlist has no entries"},
    };
    watch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        messages.shown.clear();
        play(c.source);
        ASSERT_TRUE(waitFor([&] { return !messages.shown.empty(); }));
        waitFor([] { return false; }, 300); // a second box would come meanwhile
        ASSERT_EQ(texts(),
                  std::vector<std::string>{"Cannot play\r\n" + c.source + "\r\n" + c.reason});
        EXPECT_EQ(messages.shown[0].title, "Error Playing Clip");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(player->phase(), PlayerPhase::Stopped);
    }

    // The program goes on: the next clip plays, without a box.
    messages.shown.clear();
    play(clips().single);
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    EXPECT_TRUE(messages.shown.empty());

    // A clip that cannot be played, opened while another plays, is reported all the same.
    play(missing);
    ASSERT_TRUE(waitFor([&] { return !messages.shown.empty(); }));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Cannot play\r\n" + missing + "\r\nloading failed"});
}

TEST_F(EngineErrorsTest, playingClipsAndAStopWhileOpeningShowNothing) {
    watch();
    play(clips().playlist);
    ASSERT_TRUE(waitForSettled(PlayerPhase::Playing));
    ASSERT_TRUE(goNext());
    ASSERT_TRUE(
        waitFor([&] { return entryIndex() == 1 && player->phase() == PlayerPhase::Playing; }));
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));

    // Stopped at once by the user, before it could play.
    play(clips().single);
    ASSERT_TRUE(player->stop());
    waitFor([] { return false; }, 500);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(EngineErrorsTest, aStreamThatNeverStartsIsStoppedAndReported) {
    expectErrors = true;
    // A server that takes the connection and never answers: the engine waits for it.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            held << socket;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/live";

    watch(1500ms);
    QTimer ticks; // the main window's sample timer
    QObject::connect(&ticks, &QTimer::timeout, [&] { errorsReport->tick(); });
    ticks.start(100);
    play(url);
    ASSERT_TRUE(waitFor([&] { return !messages.shown.empty(); }, 15000));
    EXPECT_FALSE(held.isEmpty()) << "the engine never reached the server";
    EXPECT_EQ(texts(), std::vector<std::string>{"Cannot play\r\n" + url +
                                                "\r\nit has not started after 1 second"});
    ASSERT_TRUE(waitForSettled(PlayerPhase::Stopped));
    waitFor([] { return false; }, 500);
    EXPECT_EQ(messages.shown.size(), 1u);
}

} // namespace
} // namespace tundrex::testing
