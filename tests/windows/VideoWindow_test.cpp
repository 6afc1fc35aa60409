// The video window on a real engine, drawn through OpenGL: needs an X server (Xvfb), as the
// whole suite has under xvfb-run; the offscreen platform has no OpenGL for the render API.
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvVideoRenderer.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/GraphicsDrivers.h"
#include "tests/support/TempFolder.h"
#include "windows/SecondaryWindows.h"
#include "windows/VideoView.h"
#include "windows/VideoWindow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <clocale>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tundrex::testing {
namespace {

// Stays null when there is no display, which the TearDown methods use to tell that nothing was set
// up.
QApplication* g_app = nullptr;
bool g_haveDisplay = false;
// The one engine of the process, as the program has one; made once the application exists.
std::unique_ptr<MpvPlayer> g_engine;

// Builds the application and the engine once for the whole run and takes them down after the last
// test. The tests share this one engine, so each has to leave it stopped for the next.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
        if (!g_haveDisplay) return;
        // Set before the application is created, since Qt chooses its platform plugin at that
        // moment.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("TUNDREX_MPV_OPTIONS", kTestEngineOptions);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must outlast this method.
        static int argc = 1;
        static char name[] = "VideoWindow_test";
        static char* argv[] = {name, nullptr};
        // Has to come before the locale is set below: on Unix its constructor takes the locale
        // from the environment and would undo the "C" setting.
        g_app = new QApplication(argc, argv);
        // The tests close their windows again and again, and that must not ask the application to
        // quit.
        g_app->setQuitOnLastWindowClosed(false);
        // The engine refuses to start under a numeric locale that is not "C".
        std::setlocale(LC_NUMERIC, "C");
        g_engine = std::make_unique<MpvPlayer>(testPlaylistReader());
    }
    void TearDown() override {
        if (!g_app) return;
        keepGraphicsDriversLoaded();
        // The order of the teardown matters: windows that may still draw the engine's picture go
        // first, then the engine, and the application last.
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        g_engine.reset();
        delete g_app;
        g_app = nullptr;
    }
};
// The variable exists so that the registration runs before main does. GoogleTest takes ownership
// of the environment and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A property without a value turns into a visible word, so a comparison fails with readable text
// and an empty optional is not dereferenced.
QString PropertyText(MpvPlayer& engine, const char* name) {
    const std::optional<std::string> text = engine.propertyText(name);
    return text ? QString::fromStdString(*text) : QStringLiteral("(unavailable)");
}

// A longer picture than the clip maker's, so that a close and a reopening fit inside it.
const std::string& LongVideo() {
    // Declared before the path, so it is destroyed after it, and the clip stays available to every
    // test that plays it.
    static TempFolder folder;
    // Runs on the first call alone. The result is kept even if it is empty, so a failed attempt is
    // not repeated.
    static std::string path = [] {
        const std::string file = folder.file("long.mp4");
        QProcess ffmpeg;
        // Asks for 30 seconds at 25 frames a second, which is 750 frames of ffmpeg's moving test
        // pattern.
        ffmpeg.start("ffmpeg",
                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=320x240:rate=25:duration=30", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", QString::fromStdString(file)});
        // Also covers a missing ffmpeg, as waiting for a process that did not start returns false.
        // Play reports the empty path as "no test clip".
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return std::string();
        return file;
    }();
    return path;
}

VideoView* videoViewOf(const QWidget* window) {
    return window->findChild<VideoView*>();
}

// Distinct colours in a picture, sampled on a grid.
int ColourCount(const QImage& image) {
    // Every fourth pixel of every fourth row is enough: a picture of 438 x 339 gives 110 x 85 =
    // 9350 samples. A null image has no rows and counts 0 colours.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Waits until the window object itself is destroyed, not just hidden; the QPointer becomes null at
// that moment.
bool WaitDeleted(const QPointer<VideoWindow>& window, int timeoutMs = 10000) {
    return waitFor(
        [&] {
            // Deferred deletions normally wait for the event loop that was running when they were
            // asked for. The tests often run outside any loop, so these events are delivered by
            // hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        },
        timeoutMs);
}

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the first use of engine(), which would dereference a null pointer without a
        // display. TearDown still runs after a skip and so makes its own check.
        if (!g_haveDisplay) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        ASSERT_TRUE(engine().isValid());
    }
    void TearDown() override {
        if (!g_app) return;
        // A test may have closed its window already, in which case there is no open one and this
        // step is passed over.
        if (QPointer<VideoWindow> window = VideoWindow::openWindow()) {
            window->close();
            WaitDeleted(window);
        }
        // Any window still closing goes too.
        waitFor([] {
            // A closing window is no longer given by openWindow, though its object may still
            // exist, so the top-level widgets are searched instead.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<VideoWindow*>(widget)) return false;
            return true;
        });
        // The engine outlives the test, so the next one must find it stopped and not partway
        // through this clip.
        engine().stop();
        waitFor([this] { return engine().phase() == PlayerPhase::Stopped; });
    }

    static MpvPlayer& engine() { return *g_engine; }

    // Returns once the engine reports that it is playing. A failed check here ends this helper but
    // not the test that called it.
    void Play(const std::string& path) {
        ASSERT_FALSE(path.empty()) << "no test clip";
        ASSERT_TRUE(engine().open(path));
        ASSERT_TRUE(waitFor([] { return engine().phase() == PlayerPhase::Playing; }))
            << "the clip does not play";
    }

    // Waits until the window's image area shows a picture of many colours, and returns it.
    static QImage WaitForPicture(VideoWindow* window) {
        // After a timeout this holds the last picture grabbed, or a null one, so the caller has to
        // count the colours again.
        QImage picture;
        waitFor(
            [&] {
                if (!videoViewOf(window)->isAttached()) return false;
                picture = videoViewOf(window)->grabFramebuffer();
                // An area that is blank has a single colour, while the test pattern has far more
                // than 20.
                return !picture.isNull() && ColourCount(picture) > 20;
            },
            20000);
        return picture;
    }

    // Takes two pictures of the image area and expects them to differ while both are colourful,
    // which rules out a frozen frame as well as a change to a blank area.
    static void ExpectMovingPicture(VideoWindow* window) {
        const QImage first = WaitForPicture(window);
        ASSERT_GT(ColourCount(first), 20) << "the image area shows no picture";
        QImage later;
        const bool changed = waitFor(
            [&] {
                later = videoViewOf(window)->grabFramebuffer();
                // Images of different sizes are unequal too, so the sizes are compared first;
                // otherwise a resize would pass for movement.
                return later.size() == first.size() && later != first;
            },
            10000);
        EXPECT_TRUE(changed) << "the picture does not move";
        EXPECT_GT(ColourCount(later), 20);
    }

    // A clip at 3.0 seconds has to get past 3.5 within 10 seconds, and must still be playing then.
    static void ExpectPlaybackAdvances() {
        const double before = engine().position();
        EXPECT_TRUE(waitFor([&] { return engine().position() > before + 0.5; }, 10000))
            << "playback stands still at " << before;
        EXPECT_EQ(engine().phase(), PlayerPhase::Playing);
    }

    // Uses the same rule that the table test below checks against plain numbers, so it ties the
    // real widget to that rule.
    static QRect ExpectedControl(int clientWidth, int clientHeight) {
        return videoViewPlace(QSize(clientWidth, clientHeight));
    }
};

// --- the resize rule ---

TEST(VideoViewPlace, KeepsAMarginOf8PixelsAndNeverGoesNegative) {
    struct Case {
        int clientWidth, clientHeight;
        int width, height;
    };
    // Each side loses two margins of 8: 454 - 16 = 438 and 355 - 16 = 339. A width of 7 would give
    // -9 and is held at 0.
    const Case cases[] = {
        {454, 355, 438, 339},                    // the design size
        {16, 355, 0, 339},                       // exactly the two margins: nothing left
        {17, 355, 1, 339},    {7, 355, 0, 339},  // narrower than the margins
        {0, 355, 0, 339},     {454, 16, 438, 0}, // height the same way
        {454, 17, 438, 1},    {454, 2, 438, 0},  {8, 8, 0, 0},
    };
    for (const Case& c : cases) {
        const QRect place = videoViewPlace(QSize(c.clientWidth, c.clientHeight));
        // The corner stays at 8, 8 even when no width or height is left.
        EXPECT_EQ(place.topLeft(), QPoint(8, 8));
        EXPECT_EQ(place.width(), c.width) << c.clientWidth << " x " << c.clientHeight;
        EXPECT_EQ(place.height(), c.height) << c.clientWidth << " x " << c.clientHeight;
    }
}

TEST_F(VideoWindowTest, TheImageAreaFollowsTheWindowSize) {
    VideoWindow window(nullptr);
    window.show();
    struct Case {
        int clientWidth, clientHeight; // pixels
        QRect control;
    };
    const Case cases[] = {
        {454, 355, QRect(8, 8, 438, 339)}, // the design size
        {16, 355, QRect(8, 8, 0, 339)},    // the two margins
        {17, 355, QRect(8, 8, 1, 339)},    // one pixel left
        {5, 355, QRect(8, 8, 0, 339)},
        {700, 16, QRect(8, 8, 684, 0)},
        {700, 17, QRect(8, 8, 684, 1)},
        {700, 500, QRect(8, 8, 684, 484)}, // widened again: the margins come back
    };
    for (const Case& c : cases) {
        window.resize(c.clientWidth, c.clientHeight);
        // The window system may apply a new size later, so the size is waited for. This also fails
        // if a minimum size keeps the window from becoming as narrow as 5 pixels.
        ASSERT_TRUE(
            waitFor([&] { return window.size() == QSize(c.clientWidth, c.clientHeight); }, 5000))
            << "the window was not resized to " << c.clientWidth << " x " << c.clientHeight;
        EXPECT_EQ(videoViewOf(&window)->geometry(), c.control)
            << c.clientWidth << " x " << c.clientHeight;
        // Checked against the shared rule as well as the numbers in the table, so the two cannot
        // drift apart.
        EXPECT_EQ(videoViewOf(&window)->geometry(), ExpectedControl(c.clientWidth, c.clientHeight));
    }
}

TEST_F(VideoWindowTest, ADropIsHandedOnForTheMainWindowToOpen) {
    VideoWindow window(nullptr);
    window.show();
    // Bytes and not QString, because a file name that is not valid UTF-8 would not survive the
    // conversion.
    QByteArrayList dropped;
    QObject::connect(&window, &VideoWindow::clipDropped,
                     [&](const QByteArray& source) { dropped << source; });
    // Plays both halves of a drag. As in a real one, the drop follows only if the window accepted
    // the enter; the result tells whether both were accepted.
    const auto drop = [&](QMimeData& data) {
        const QPoint at(window.width() / 2, window.height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };
    // A local file comes out as a plain path, a stream keeps its whole URL, and plain text is
    // refused.
    QMimeData file, latin1, stream, text;
    file.setUrls({QUrl::fromLocalFile("/m/Season.1")});
    // A file manager's URL of a name that is not UTF-8: the escapes give its bytes.
    latin1.setUrls({QUrl::fromEncoded("file:///m/Caf%E9%20noir.ogg")});
    stream.setUrls({QUrl("rtsp://cam/live")});
    text.setText("not a clip");
    EXPECT_TRUE(drop(file));
    EXPECT_TRUE(drop(latin1));
    EXPECT_TRUE(drop(stream));
    EXPECT_FALSE(drop(text));
    // Three entries for four drops, in the order they were made. In the second, %E9 has become the
    // single byte E9 and %20 a blank.
    EXPECT_EQ(dropped,
              (QByteArrayList{"/m/Season.1", "/m/Caf\xe9 noir.ogg", "rtsp://cam/live"}));
}

TEST_F(VideoWindowTest, ItIsASizableWindowCalledVideoWindowAtItsDesignSize) {
    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Video Window");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr) << "no owner window";
    EXPECT_FALSE(window->isModal());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    // A window of fixed size has equal limits, so a minimum below the maximum means it can be
    // resized.
    EXPECT_LT(window->minimumWidth(), window->maximumWidth()) << "it can be resized";
    EXPECT_EQ(window->size(), QSize(454, 355));
    EXPECT_EQ(videoViewOf(window)->geometry(), QRect(8, 8, 438, 339));
    EXPECT_EQ(videoViewOf(window)->objectName(), "videoView");
}

TEST_F(VideoWindowTest, ChoosingTheMenuTwiceLeavesOneWindow) {
    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> first = VideoWindow::openWindow();
    ASSERT_TRUE(first);
    // Minimized first, so that the second call has something visible to do besides not making a
    // new window.
    first->showMinimized();
    showVideoWindow(engine().videoRenderer());
    EXPECT_EQ(VideoWindow::openWindow(), first.data());
    int count = 0;
    // Counted among all top-level widgets, since openWindow gives one window and would not reveal
    // a second.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<VideoWindow*>(widget)) ++count;
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isMinimized()) << "the open window is shown again";
}

TEST_F(VideoWindowTest, ShowsTheMovingPictureOfThePlayingClip) {
    Play(LongVideo());
    showVideoWindow(engine().videoRenderer());
    VideoWindow* window = VideoWindow::openWindow();
    ASSERT_TRUE(window);
    ExpectMovingPicture(window);
    // The name mpv gives to the output that draws through its render API, so the picture reaches
    // the window that way and not through a window of mpv's own.
    EXPECT_EQ(PropertyText(engine(), "current-vo"), "libmpv");
    ExpectPlaybackAdvances();
}

TEST_F(VideoWindowTest, ClosingKeepsPlaybackGoingAndReopeningShowsThePictureAgain) {
    Play(LongVideo());
    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    ASSERT_TRUE(window);
    ExpectMovingPicture(window);
    // Remembered to show later that closing did not switch to another track or turn video off.
    const QString track = PropertyText(engine(), "vid");
    // Any size but the design size will do: without this the check after reopening would pass even
    // if the old size were kept.
    window->resize(200, 150);

    window->close();
    EXPECT_EQ(VideoWindow::openWindow(), nullptr) << "a closing window is no longer the open one";
    ASSERT_TRUE(WaitDeleted(window)) << "closing unloads the window";
    // The picture went back to the null output, the track is kept, and the clip goes on.
    EXPECT_EQ(PropertyText(engine(), "vo"), "null");
    // "vo" is the output that is set and "current-vo" the one in use, so both are needed to show
    // that the change has taken effect.
    EXPECT_EQ(PropertyText(engine(), "current-vo"), "null");
    EXPECT_EQ(PropertyText(engine(), "vid"), track);
    ExpectPlaybackAdvances();

    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> again = VideoWindow::openWindow();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), QSize(454, 355)) << "the next opening starts at the design size";
    ExpectMovingPicture(again);
    ExpectPlaybackAdvances();
}

TEST_F(VideoWindowTest, ReopeningWhileTheLastWindowIsStillClosingShowsThePicture) {
    Play(LongVideo());
    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    ASSERT_TRUE(window);
    ExpectMovingPicture(window);
    window->close();
    showVideoWindow(
        engine().videoRenderer()); // at once, before the engine has left the closing window
    QPointer<VideoWindow> again = VideoWindow::openWindow();
    ASSERT_TRUE(again);
    // The closing window must not be revived: the second call has to make another object while the
    // first may still exist.
    EXPECT_NE(again.data(), window.data());
    // The old window must still finish closing although a new one now wants the same renderer.
    EXPECT_TRUE(WaitDeleted(window));
    ExpectMovingPicture(again);
    ExpectPlaybackAdvances();
}

// A clip with no sound must keep its own pace: without a picture to show it would otherwise
// run to its end at once, or be cut off.
TEST_F(VideoWindowTest, AVideoClipPlaysThroughInItsTimeWithOrWithoutTheWindow) {
    const Clips& clips = ClipMaker::clips();
    ASSERT_TRUE(clips.ok) << clips.error;
    // The passes build on each other: the window opened in the second stays open until the third
    // closes it.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass == 0   ? "no window yet"
                     : pass == 1 ? "window open"
                                 : "window closed again");
        if (pass == 1) showVideoWindow(engine().videoRenderer());
        if (pass == 2) {
            QPointer<VideoWindow> window = VideoWindow::openWindow();
            ASSERT_TRUE(window);
            window->close();
            ASSERT_TRUE(WaitDeleted(window));
        }
        // Started before the clip is opened, so the time measured includes the opening.
        QElapsedTimer clock;
        clock.start();
        Play(clips.video);
        if (pass == 1) {
            ASSERT_TRUE(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
            // Waits for more than 5 drawn frames, so this pass really has its picture taken by the
            // window and not merely a window standing open.
            QSignalSpy frames(videoViewOf(VideoWindow::openWindow()), &VideoView::frameRendered);
            ASSERT_TRUE(waitFor([&] { return frames.count() > 5; }));
        }
        double furthest = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                // The largest position seen is kept, because the position after the stop need not
                // tell how far the clip got.
                furthest = std::max(furthest, engine().position());
                return engine().phase() == PlayerPhase::Stopped;
            },
            30000))
            << "the clip does not end";
        const double seconds = clock.elapsed() / 1000.0;
        // For a clip of 2 seconds these limits mean at least 1.7 and less than 12 seconds of
        // running time, with a position of 1.5 or more reached. The upper one is loose to allow
        // for a slow machine.
        EXPECT_GE(seconds, clips.videoSeconds * 0.85) << "the clip ended too soon";
        EXPECT_LT(seconds, clips.videoSeconds * 6) << "the clip took far too long";
        EXPECT_GE(furthest, clips.videoSeconds - 0.5) << "the clip did not play to its end";
        EXPECT_NE(PropertyText(engine(), "vid"), "no") << "video was turned off";
    }
}

TEST_F(VideoWindowTest, AWindowDeletedAtOnceHandsThePictureBackFirst) {
    Play(LongVideo());
    showVideoWindow(engine().videoRenderer());
    VideoWindow* window = VideoWindow::openWindow();
    ASSERT_TRUE(window);
    ExpectMovingPicture(window);
    delete window; // no close event: the engine leaves the render context synchronously
    EXPECT_EQ(VideoWindow::openWindow(), nullptr);
    // Read directly after the delete with no waiting, so the output must already have changed when
    // the destructor returns.
    EXPECT_EQ(PropertyText(engine(), "current-vo"), "null");
    ExpectPlaybackAdvances();
    showVideoWindow(engine().videoRenderer());
    ASSERT_TRUE(VideoWindow::openWindow());
    ExpectMovingPicture(VideoWindow::openWindow());
}

TEST_F(VideoWindowTest, QuittingWithTheWindowOpenHandsThePictureBackBeforeTheEngineGoes) {
    Play(LongVideo());
    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    ASSERT_TRUE(window);
    ExpectMovingPicture(window);
    QSignalSpy released(videoViewOf(window), &VideoView::released);
    // Asked for from a timer, because a quit before exec has started would have no effect.
    QTimer::singleShot(100, [] { QCoreApplication::quit(); });
    // A way out if the quit is held up: the loop then ends with 1, and the test fails on that
    // result instead of hanging.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0) << "the window held up the quit";
    // Quitting closes the window; by the end of the loop its render context is gone, so the
    // engine can be destroyed now.
    EXPECT_FALSE(engine().videoRenderer().isBusy());
    // The window may already be deleted at this point; if it is not, its view must have reported
    // the release exactly once.
    EXPECT_TRUE(!window || released.count() == 1);
    EXPECT_EQ(PropertyText(engine(), "vo"), "null");
    EXPECT_EQ(PropertyText(engine(), "current-vo"), "null");
    // The loop can end before a deferred deletion has been carried out, so that is completed here.
    EXPECT_TRUE(WaitDeleted(window));
    ExpectPlaybackAdvances();
}

// Last: this one runs the application's own loop to its end.
TEST_F(VideoWindowTest, TheProgramEndsWhenTheVideoWindowClosesAfterTheMainWindow) {
    Play(LongVideo());
    // Turned on for this test to let the closing of windows end the loop, and turned off again
    // after it because the setting belongs to the shared application.
    g_app->setQuitOnLastWindowClosed(true);
    // Created with new and never deleted by hand, because WA_DeleteOnClose makes closing delete
    // it.
    auto* mainWindow = new QWidget;
    mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    mainWindow->resize(300, 100);
    mainWindow->show();
    showVideoWindow(engine().videoRenderer());
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    ASSERT_TRUE(window);

    bool videoOpenAfterMainClosed = false;
    bool quitTooEarly = false;
    // The main window closes after 500 ms and the video window 300 ms later. The state noted
    // between the two closings shows whether the first one took the video window with it.
    QTimer::singleShot(500, [&] {
        mainWindow->close();
        QTimer::singleShot(300, [&] {
            videoOpenAfterMainClosed = window && window->isVisible();
            window->close();
        });
    });
    // Notes whether the video window was still visible when the application began to quit, which
    // would mean that closing the main window alone had ended the program.
    const QMetaObject::Connection quitting =
        QObject::connect(g_app, &QCoreApplication::aboutToQuit,
                         [&] { quitTooEarly = window && window->isVisible(); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    const int result = QApplication::exec();
    // The handler refers to local variables of this test, while the application lives on, so it
    // must not stay connected.
    QObject::disconnect(quitting);
    g_app->setQuitOnLastWindowClosed(false);
    EXPECT_EQ(result, 0) << "the program did not end";
    EXPECT_TRUE(videoOpenAfterMainClosed) << "closing the main window closed the video window";
    EXPECT_FALSE(quitTooEarly);
    // Ending the loop does not stop the engine; the clip is still playing until TearDown stops it.
    EXPECT_EQ(engine().phase(), PlayerPhase::Playing);
}

} // namespace
} // namespace tundrex::testing
