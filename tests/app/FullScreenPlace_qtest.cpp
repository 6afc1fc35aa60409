// Where playback is, over the picture in full screen: the real program on the real engine, its
// video window drawn through OpenGL on the X server of the test run (xvfb-run), playing clips of
// one colour made with ffmpeg, so that whatever the engine draws over the picture stands out in
// the window's rendered frame. Without an X server, everything is skipped.

#include "app/DesktopControls.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvOnScreenDisplay.h"
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvVideoRenderer.h"
#include "platform/mpv/PlayerModel.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/GraphicsDrivers.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"
#include "windows/SecondaryWindows.h"
#include "windows/VideoView.h"
#include "windows/VideoWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <memory>

namespace tundrex::testing {
namespace {

using namespace std::chrono_literals;

bool makeWithFfmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// 30 s of a picture of one colour, no sound: plain, and in two titled chapters.
struct PlaceClips {
    std::string plain;
    std::string chapters; // "Opening" from 0 s, "Second Part" from 15 s
    bool ok = false;
};

const PlaceClips& placeClips() {
    static PlaceClips clips = [] {
        PlaceClips c;
        const std::string metadata =
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=15000\ntitle=Opening\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=15000\nEND=30000\ntitle=Second Part\n";
        const QString metadataFile =
            QString::fromStdString(ClipMaker::writeFile("place/chapters.txt", metadata));
        const QString folder = QFileInfo(metadataFile).absolutePath();
        c.plain = (folder + "/plain.mkv").toStdString();
        c.chapters = (folder + "/chapters.mkv").toStdString();
        const QStringList picture{"-f", "lavfi", "-i", "color=c=0x204080:s=320x240:r=25:d=30"};
        const QStringList encoding{"-c:v",      "libx264",  "-preset",
                                   "ultrafast", "-pix_fmt", "yuv420p"};
        c.ok = !metadataFile.isEmpty() &&
               makeWithFfmpeg(picture + encoding + QStringList{QString::fromStdString(c.plain)}) &&
               makeWithFfmpeg(
                   picture +
                   QStringList{"-i", metadataFile, "-map_metadata", "1", "-map_chapters", "1"} +
                   encoding + QStringList{QString::fromStdString(c.chapters)});
        return c;
    }();
    return clips;
}

// What is drawn over a picture of one colour: the points of a grid, 2 pixels apart, that are
// much lighter than the picture's colour (its most frequent one), and the rows they span in the
// upper third, where the engine writes its text (its bar lies across the middle).
struct Marks {
    int count = 0;
    int textTop = -1;
    int textBottom = -1;
    int textRows() const { return textTop < 0 ? 0 : textBottom - textTop + 1; }
};

Marks marksOver(const QImage& image) {
    QHash<QRgb, int> frequency;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            ++frequency[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = frequency.cbegin(); it != frequency.cend(); ++it)
        if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
    // The engine's text and bar are white (edged in black, as the bars beside a picture of
    // another shape are black): only what is lighter counts.
    const auto far = [background](QRgb colour) {
        return std::min({qRed(colour) - qRed(background), qGreen(colour) - qGreen(background),
                         qBlue(colour) - qBlue(background)}) > 48;
    };
    Marks marks;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            if (!far(image.pixel(x, y))) continue;
            ++marks.count;
            if (y >= image.height() / 3) continue;
            if (marks.textTop < 0) marks.textTop = y;
            marks.textBottom = y;
        }
    return marks;
}

// Enough points for a line of text; a picture of one colour has none.
constexpr int kShownMarks = 40;

// A file-open dialog that answers with the clip the test chose.
class ChosenClipDialog final : public OpenFileDialog {
public:
    std::string answer;
    std::string getOpenFileName(const std::vector<Filter>&, int, const std::string&) override {
        return answer;
    }
    std::string getExistingFolder(const std::string&) override { return {}; }
};

bool waitGone(const QPointer<VideoWindow>& window) {
    return waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

} // namespace

class FullScreenPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void seeksChapterStepsSpeedAndKeysShowThePlace();
    void aMovingMouseShowsThePlace();
    void thePlaceStaysItsTimeAndGoes();
    void underThePlaceIsTheChaptersTitle();
    void inTheWindowNothingIsShownNorFollowed();
    void leavingFullScreenTakesThePlaceDown();

private:
    // The program on the engine, wired as main() wires it, with its store in a temporary data
    // home.
    struct Rig {
        TempFolder home;
        ScopedEnv dataHome{"XDG_DATA_HOME", home.path().c_str()};
        MessageRecorder messages;
        PosixFiles files;
        FakeSettings registry;
        ChosenClipDialog dialog;
        PlayerModel model;
        std::unique_ptr<Program> program;
        MainWindow* window = nullptr;

        explicit Rig(MpvPlayer& engine) : model(engine) {
            ProgramSetup setup;
            setup.locale = QLocale::c();
            program = std::make_unique<Program>(engine, messages, files, registry, dialog, setup);
            window = &program->window();
            program->attachModel(model);
            QObject::connect(program.get(), &Program::videoWindowRequested, program.get(),
                             [&engine] { showVideoWindow(engine.videoRenderer()); });
            program->load();
        }
    };

    MpvPlayer& engine() { return *m_engine; }
    MpvOnScreenDisplay& display() { return engine().videoRenderer().onScreenDisplay(); }
    // Opens the clip with Ctrl+O, as File > Open does, waits until it plays in its video window,
    // and puts that window full screen (or not).
    VideoWindow* play(Rig& rig, const std::string& path, bool fullScreen = true);
    // The window's frame as it is drawn now.
    static Marks marksNow(VideoWindow* window) {
        return marksOver(window->findChild<VideoView*>()->grabFramebuffer());
    }
    static bool waitShown(VideoWindow* window, int timeoutMs = 5000) {
        return waitFor([&] { return marksNow(window).count >= kShownMarks; }, timeoutMs);
    }
    static bool waitClear(VideoWindow* window, int timeoutMs = 5000) {
        return waitFor([&] { return marksNow(window).count == 0; }, timeoutMs);
    }
    // No frame drawn over `ms` shows anything over the picture.
    static bool staysClear(VideoWindow* window, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (marksNow(window).count > 0) return false;
            QTest::qWait(50);
        }
        return true;
    }

    std::unique_ptr<MpvPlayer> m_engine;
    bool m_haveDisplay = false;
    std::unique_ptr<QSignalSpy> m_replies;
};

void FullScreenPlaceTest::initTestCase() {
    std::setlocale(LC_NUMERIC, "C");
    m_haveDisplay = QGuiApplication::platformName() == "xcb";
    if (!m_haveDisplay) return;
    QVERIFY2(ClipMaker::clips().ok, ClipMaker::clips().error.c_str());
    QVERIFY(placeClips().ok);
    m_engine = std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions);
    QVERIFY(m_engine->isValid());
}

void FullScreenPlaceTest::init() {
    if (!m_haveDisplay) QSKIP("needs an X server (run under xvfb-run)");
    engine().setSpeed(1);
    display().setShowTime(MpvOnScreenDisplay::kDefaultShowTime);
    m_replies = std::make_unique<QSignalSpy>(&engine(), &MpvPlayer::asyncReply);
}

void FullScreenPlaceTest::cleanup() {
    if (!m_engine) return;
    // The engine took every request of the display and the windows.
    for (const QList<QVariant>& reply : *m_replies)
        QVERIFY2(reply.at(1).toInt() >= 0, qPrintable(QString("engine error %1 for request %2")
                                                          .arg(reply.at(1).toInt())
                                                          .arg(reply.at(0).toULongLong(), 0, 16)));
    if (QPointer<VideoWindow> window = VideoWindow::openWindow()) {
        window->close();
        waitGone(window);
    }
    engine().stop();
    waitFor([this] { return engine().phase() == PlayerPhase::Stopped; });
}

void FullScreenPlaceTest::cleanupTestCase() {
    keepGraphicsDriversLoaded();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<VideoWindow*>(widget)) delete widget;
    m_engine.reset();
}

VideoWindow* FullScreenPlaceTest::play(Rig& rig, const std::string& path, bool fullScreen) {
    rig.dialog.answer = path;
    const QSignalSpy opened(&engine(), &MpvPlayer::sourceOpened);
    QTest::keyClick(rig.window, Qt::Key_O, Qt::ControlModifier);
    if (!waitFor([&] {
            return opened.count() == 1 && engine().fileLoaded() &&
                   engine().phase() == PlayerPhase::Playing && VideoWindow::openWindow();
        }))
        return nullptr;
    VideoWindow* window = VideoWindow::openWindow();
    if (window->isFullScreen() != fullScreen) window->toggleFullScreen();
    auto* view = window->findChild<VideoView*>();
    // The picture, of its one colour, fills the view (the screen, in full screen).
    const bool ready = waitFor([&] {
        if (window->isFullScreen() != fullScreen || !view->isAttached()) return false;
        if (fullScreen && view->geometry() != window->rect()) return false;
        const QImage frame = view->grabFramebuffer();
        const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
        return qBlue(centre) > 100 && qRed(centre) < 60 && marksOver(frame).count == 0;
    });
    return ready ? window : nullptr;
}

void FullScreenPlaceTest::seeksChapterStepsSpeedAndKeysShowThePlace() {
    Rig rig(engine());
    VideoWindow* window = play(rig, placeClips().chapters);
    QVERIFY(window);
    display().setShowTime(300ms);
    DesktopControls desktop(*rig.program, rig.model); // not on a bus: called as the bus would
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a seek key", [&] { QTest::keyClick(window, Qt::Key_Right); }},
        {"a chapter key", [&] { QTest::keyClick(window, Qt::Key_PageDown); }},
        {"a chapter from the menu", [&] { emit rig.window->chapterChosen(0); }},
        {"a speed key", [&] { QTest::keyClick(window, Qt::Key_BracketRight); }},
        {"the volume key", [&] { QTest::keyClick(window, Qt::Key_0); }},
        {"a key that is not the player's", [&] { QTest::keyClick(window, Qt::Key_A); }},
        {"a key in the main window", [&] { QTest::keyClick(rig.window, Qt::Key_Left); }},
        {"a seek from the desktop's controls", [&] { desktop.seekTo(20'000'000); }},
        {"a speed from the desktop's controls", [&] { desktop.setRate(1.5); }},
    };
    for (const Step& step : steps) {
        QVERIFY2(waitClear(window), step.name);
        step.act();
        QVERIFY2(waitShown(window), step.name);
    }
    QVERIFY(window->isFullScreen());
}

void FullScreenPlaceTest::aMovingMouseShowsThePlace() {
    Rig rig(engine());
    VideoWindow* window = play(rig, placeClips().plain);
    QVERIFY(window);
    display().setShowTime(300ms);
    auto* view = window->findChild<VideoView*>();
    QTest::mouseMove(view, QPoint(100, 100));
    QTest::mouseMove(view, QPoint(140, 120));
    QVERIFY(waitShown(window));
    QVERIFY(waitClear(window));
    // Still, the mouse shows nothing more.
    QVERIFY(staysClear(window, 600));
    QTest::mouseMove(view, QPoint(300, 200));
    QVERIFY(waitShown(window));
}

void FullScreenPlaceTest::thePlaceStaysItsTimeAndGoes() {
    QCOMPARE(display().showTime(), 2000ms);
    Rig rig(engine());
    VideoWindow* window = play(rig, placeClips().plain);
    QVERIFY(window);
    QElapsedTimer sinceShown;
    sinceShown.start();
    VideoWindow::showPlaceInFullScreen();
    QVERIFY(waitShown(window));
    // The engine keeps it up for the show time, and then takes it down; the picture stays.
    QCOMPARE(engine().propertyText("osd-duration").value_or(""), std::string("2000"));
    QVERIFY(waitClear(window, 8000));
    QVERIFY2(sinceShown.elapsed() >= 1900, qPrintable(QString::number(sinceShown.elapsed())));
    const QImage frame = window->findChild<VideoView*>()->grabFramebuffer();
    QVERIFY(qBlue(frame.pixel(frame.width() / 2, frame.height() / 2)) > 100);
}

void FullScreenPlaceTest::underThePlaceIsTheChaptersTitle() {
    Rig rig(engine());
    display().setShowTime(10s);
    int rowsWithout = 0;
    {
        VideoWindow* window = play(rig, placeClips().plain);
        QVERIFY(window);
        VideoWindow::showPlaceInFullScreen();
        QVERIFY(waitShown(window));
        rowsWithout = marksNow(window).textRows();
        QVERIFY(rowsWithout > 0);
    }
    VideoWindow* window = play(rig, placeClips().chapters);
    QVERIFY(window);
    VideoWindow::showPlaceInFullScreen();
    QVERIFY(waitShown(window));
    // A second line, as high as the first.
    const int rowsWith = marksNow(window).textRows();
    QVERIFY2(
        rowsWith > rowsWithout * 3 / 2,
        qPrintable(QString("%1 rows of text, %2 without chapters").arg(rowsWith).arg(rowsWithout)));
}

void FullScreenPlaceTest::inTheWindowNothingIsShownNorFollowed() {
    Rig rig(engine());
    VideoWindow* window = play(rig, placeClips().chapters, /*fullScreen=*/false);
    QVERIFY(window);
    auto* view = window->findChild<VideoView*>();
    // The mouse is not followed outside full screen: a move costs nothing.
    QVERIFY(!view->hasMouseTracking());
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_PageDown);
    QTest::keyClick(window, Qt::Key_A);
    QTest::mouseMove(view, QPoint(50, 50));
    QTest::mouseMove(view, QPoint(80, 60));
    VideoWindow::showPlaceInFullScreen();
    QVERIFY(staysClear(window, 1000));
    QVERIFY(engine().position() >= 5);
}

void FullScreenPlaceTest::leavingFullScreenTakesThePlaceDown() {
    Rig rig(engine());
    VideoWindow* window = play(rig, placeClips().plain);
    QVERIFY(window);
    display().setShowTime(30s);
    VideoWindow::showPlaceInFullScreen();
    QVERIFY(waitShown(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !window->isFullScreen(); }));
    // Long before its show time is over.
    QVERIFY(waitClear(window));
    QVERIFY(staysClear(window, 500));
    // Full screen again, the next showing lasts its time as before.
    window->toggleFullScreen();
    QVERIFY(waitFor([&] { return window->isFullScreen(); }));
    VideoWindow::showPlaceInFullScreen();
    QVERIFY(waitShown(window));
    QVERIFY(!staysClear(window, 1000));
}

} // namespace tundrex::testing

// The windows are real windows on the X server when there is one: the video window needs its
// OpenGL.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    tundrex::testing::FullScreenPlaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FullScreenPlace_qtest.moc"
