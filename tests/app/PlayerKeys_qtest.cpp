// The player's keys on the real main and video windows, with the real engine playing clips made
// with ffmpeg: seeks that are recorded, volume, speed, chapters (keys and Play > Chapters), full
// screen, the video window opening by itself, and the picture cleared at a stop. The video
// window draws through OpenGL, so this runs on the X server of the test run (xvfb-run); without
// one, only the key table is checked.

#include "app/MainWindow.h"
#include "app/PlayerKeys.h"
#include "app/PlayerPanel.h"
#include "app/Program.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/PlaybackSettings.h"
#include "store/FilePos.h"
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
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <clocale>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<tundrex::PlayerKeys::Action>)

namespace tundrex::testing {
namespace {

using C = PlayerKeys::Command;
using Action = PlayerKeys::Action;

VideoView* videoViewOf(const QWidget* window) {
    return window->findChild<VideoView*>();
}

bool makeWithFfmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// The clips of these tests, beside the clip maker's.
struct KeyClips {
    std::string chapters;  // 12 s of sound in chapters "Opening" (0 s), untitled (4 s), "Q&A" (8 s)
    std::string coverArt;  // 3 s of sound with a picture attached as its cover
    std::string longTone;  // 120 s of sound
    std::string longVideo; // 20 s of moving picture, no sound
    bool ok = false;
};

const KeyClips& keyClips() {
    static KeyClips clips = [] {
        KeyClips c;
        const std::string metadata =
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Opening\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=8000\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=8000\nEND=12000\ntitle=Q&A\n";
        const QString metadataFile =
            QString::fromStdString(ClipMaker::writeFile("keys/chapters.txt", metadata));
        const QString folder = QFileInfo(metadataFile).absolutePath();
        c.chapters = (folder + "/chapters.mka").toStdString();
        c.coverArt = (folder + "/cover.mp3").toStdString();
        c.longTone = (folder + "/long.ogg").toStdString();
        c.longVideo = (folder + "/long.mp4").toStdString();
        c.ok =
            !metadataFile.isEmpty() &&
            makeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=12", "-i",
                            metadataFile, "-map_metadata", "1", "-map_chapters", "1", "-c:a",
                            "libvorbis", QString::fromStdString(c.chapters)}) &&
            makeWithFfmpeg({"-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:duration=3",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=red:s=64x64:d=1",
                            "-map",
                            "0:a",
                            "-map",
                            "1:v",
                            "-frames:v",
                            "1",
                            "-c:a",
                            "libmp3lame",
                            "-c:v",
                            "png",
                            "-disposition:v",
                            "attached_pic",
                            "-id3v2_version",
                            "3",
                            QString::fromStdString(c.coverArt)}) &&
            makeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=8000:duration=120",
                            "-ac", "1", "-c:a", "libvorbis", QString::fromStdString(c.longTone)}) &&
            makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=20", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                            QString::fromStdString(c.longVideo)});
        return c;
    }();
    return clips;
}

// A file-open dialog that answers with the clip the test chose.
class ChosenClipDialog final : public OpenFileDialog {
public:
    std::string answer;
    std::string getOpenFileName(const std::vector<Filter>&, int, const std::string&) override {
        return answer;
    }
    std::string getExistingFolder(const std::string&) override { return {}; }
};

// Distinct colours in a picture, sampled on a grid.
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

bool waitGone(const QPointer<VideoWindow>& window) {
    return waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

} // namespace

class PlayerKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void theKeyTable_data();
    void theKeyTable();

    void spaceWithAFocusedButtonPlaysAndPausesAndPressesNothing();
    void keysAreNotTakenInATextFieldOrADialog();
    void keySeeksAddUpStayInTheEntryAndAreRecorded();
    void volumeAndMuteKeys();
    void speedKeysKeepTheirLimitsAndStayWithTheClip();
    void trackKeysAndTheTrackMenus();
    void aClipsTracksAndDelayComeBackAtItsNextStart();
    void chapterKeysAndTheChaptersMenu();
    void ctrlQAsksToQuit();

    void theVideoWindowOpensByItselfOncePerClip();
    void coverArtDoesNotOpenTheVideoWindow();
    void fullScreenByKeysAndDoubleClick();
    void keysWorkInTheVideoWindow();
    void thePictureIsClearedAtAStop();

private:
    // The program on the engine, wired as main() wires it, with its store in a temporary data
    // home.
    struct Rig {
        TempFolder home;
        std::string dataFolder; // the home's, or one given: the store of an earlier start
        ScopedEnv dataHome{"XDG_DATA_HOME", dataFolder.c_str()};
        MessageRecorder messages;
        PosixFiles files;
        FakeSettings registry;
        ChosenClipDialog dialog;
        PlayerModel model;
        std::unique_ptr<Program> program;
        MainWindow* window = nullptr;

        explicit Rig(MpvPlayer& engine, std::string data = {})
            : dataFolder(data.empty() ? home.path() : std::move(data)), model(engine) {
            ProgramSetup setup;
            setup.locale = QLocale::c();
            program = std::make_unique<Program>(engine, messages, files, registry, dialog, setup);
            window = &program->window();
            program->attachModel(model);
            QObject::connect(program.get(), &Program::videoWindowRequested, program.get(),
                             [&engine] { showVideoWindow(engine.videoRenderer()); });
            program->load();
        }
        std::string key(const std::string& path) const { return path.substr(0, path.rfind('.')); }
        // The position recorded for the clip, in the store as it is now; -1 when none.
        double recorded(const std::string& path) const {
            const std::optional<int> found = findClip(program->store().records(), key(path));
            return found ? program->store().records().at(*found).posSec : -1;
        }
    };

    MpvPlayer& engine() { return *m_engine; }
    bool haveDisplay() const { return m_haveDisplay; }
    // Opens the clip with Ctrl+O, as File > Open does, and waits until it plays.
    bool play(Rig& rig, const std::string& path);
    bool waitPlaying() {
        return waitFor([this] { return engine().phase() == PlayerPhase::Playing; });
    }
    // The engine has told of the stop: the buttons and keys act on a stopped clip now.
    bool stopped() {
        return engine().phase() == PlayerPhase::Stopped &&
               engine().snapshot().phase == PlayerPhase::Stopped;
    }

    std::unique_ptr<MpvPlayer> m_engine;
    bool m_haveDisplay = false;
};

void PlayerKeysTest::initTestCase() {
    std::setlocale(LC_NUMERIC, "C");
    m_haveDisplay = QGuiApplication::platformName() == "xcb";
    if (!m_haveDisplay) return;
    QVERIFY2(ClipMaker::clips().ok, ClipMaker::clips().error.c_str());
    QVERIFY(keyClips().ok);
    m_engine = std::make_unique<MpvPlayer>(testPlaylistReader(), kTestEngineOptions);
    QVERIFY(m_engine->isValid());
}

void PlayerKeysTest::init() {
    if (!m_haveDisplay) {
        if (QByteArray(QTest::currentTestFunction()).startsWith("theKeyTable")) return;
        QSKIP("needs an X server (run under xvfb-run)");
    }
    engine().setSpeed(1);
    engine().setVolume(100);
    engine().setMute(false);
}

void PlayerKeysTest::cleanup() {
    if (!m_engine) return;
    if (QPointer<VideoWindow> window = VideoWindow::openWindow()) {
        window->close();
        waitGone(window);
    }
    engine().stop();
    waitFor([this] { return stopped(); });
}

void PlayerKeysTest::cleanupTestCase() {
    keepGraphicsDriversLoaded();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<VideoWindow*>(widget)) delete widget;
    m_engine.reset();
}

bool PlayerKeysTest::play(Rig& rig, const std::string& path) {
    rig.dialog.answer = path;
    const QSignalSpy opened(&engine(), &MpvPlayer::sourceOpened);
    QTest::keyClick(rig.window, Qt::Key_O, Qt::ControlModifier);
    // Loaded: the entry of the clip opened now, not one of a clip before.
    return waitFor([&] {
        return opened.count() == 1 && engine().fileLoaded() &&
               engine().phase() == PlayerPhase::Playing;
    });
}

void PlayerKeysTest::theKeyTable_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<std::optional<Action>>("action");
    const auto row = [](const char* name, int key, Qt::KeyboardModifiers modifiers,
                        std::optional<Action> action) {
        QTest::newRow(name) << key << modifiers << action;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    row("Space", Qt::Key_Space, none, Action{C::PlayPause});
    row("Left", Qt::Key_Left, none, Action{C::SeekBack, 5});
    row("Right", Qt::Key_Right, none, Action{C::SeekForward, 5});
    row("Shift+Left", Qt::Key_Left, Qt::ShiftModifier, Action{C::SeekBack, 1});
    row("Shift+Right", Qt::Key_Right, Qt::ShiftModifier, Action{C::SeekForward, 1});
    row("Up", Qt::Key_Up, none, Action{C::SeekForward, 60});
    row("Down", Qt::Key_Down, none, Action{C::SeekBack, 60});
    row("9", Qt::Key_9, none, Action{C::VolumeDown});
    row("0", Qt::Key_0, none, Action{C::VolumeUp});
    row("keypad 0", Qt::Key_0, Qt::KeypadModifier, Action{C::VolumeUp});
    row("volume down key", Qt::Key_VolumeDown, none, Action{C::VolumeDown});
    row("volume up key", Qt::Key_VolumeUp, none, Action{C::VolumeUp});
    row("mute key", Qt::Key_VolumeMute, none, Action{C::ToggleMute});
    row("M", Qt::Key_M, none, Action{C::ToggleMute});
    row("Page Up", Qt::Key_PageUp, none, Action{C::PreviousChapter});
    row("Page Down", Qt::Key_PageDown, none, Action{C::NextChapter});
    row("Ctrl+O", Qt::Key_O, Qt::ControlModifier, Action{C::Open});
    row("Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, Action{C::Quit});
    row("[", Qt::Key_BracketLeft, none, Action{C::Slower});
    row("]", Qt::Key_BracketRight, none, Action{C::Faster});
    row("[ on a layout group", Qt::Key_BracketLeft, Qt::GroupSwitchModifier, Action{C::Slower});
    row("Backspace", Qt::Key_Backspace, none, Action{C::NormalSpeed});
    row("F", Qt::Key_F, none, Action{C::ToggleFullScreen});
    row("F11", Qt::Key_F11, none, Action{C::ToggleFullScreen});
    row("Alt+Return", Qt::Key_Return, Qt::AltModifier, Action{C::ToggleFullScreen});
    row("Alt+keypad Enter", Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier,
        Action{C::ToggleFullScreen});
    row("Esc", Qt::Key_Escape, none, Action{C::LeaveFullScreen});
    row("j", Qt::Key_J, none, Action{C::NextSubtitle});
    row("J", Qt::Key_J, Qt::ShiftModifier, Action{C::PreviousSubtitle});
    row("v", Qt::Key_V, none, Action{C::ToggleSubtitles});
    row("#", Qt::Key_NumberSign, none, Action{C::NextAudio});
    row("Shift+3 as #", Qt::Key_NumberSign, Qt::ShiftModifier, Action{C::NextAudio});
    row("z", Qt::Key_Z, none, Action{C::SubtitleDelayDown});
    row("x", Qt::Key_X, none, Action{C::SubtitleDelayUp});
    // Not the player's: mnemonics, Ctrl+P (the menu's own shortcut), other modifiers.
    row("Alt+O (a mnemonic)", Qt::Key_O, Qt::AltModifier, std::nullopt);
    row("Alt+N (a mnemonic)", Qt::Key_N, Qt::AltModifier, std::nullopt);
    row("Ctrl+P", Qt::Key_P, Qt::ControlModifier, std::nullopt);
    row("O", Qt::Key_O, none, std::nullopt);
    row("Return", Qt::Key_Return, none, std::nullopt);
    row("Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, std::nullopt);
    row("Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, std::nullopt);
    row("Shift+Up", Qt::Key_Up, Qt::ShiftModifier, std::nullopt);
    row("Shift+M", Qt::Key_M, Qt::ShiftModifier, std::nullopt);
    row("Ctrl+J", Qt::Key_J, Qt::ControlModifier, std::nullopt);
    row("Shift+V", Qt::Key_V, Qt::ShiftModifier, std::nullopt);
}

void PlayerKeysTest::theKeyTable() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(std::optional<Action>, action);
    QCOMPARE(PlayerKeys::actionFor(key, modifiers), action);
}

void PlayerKeysTest::spaceWithAFocusedButtonPlaysAndPausesAndPressesNothing() {
    Rig rig(engine());
    QVERIFY(play(rig, ClipMaker::clips().playlist));
    auto* next = rig.window->findChild<QPushButton*>("nextButton");
    QSignalSpy pressed(next, &QPushButton::pressed);
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Space);
    QVERIFY(waitFor([&] { return engine().phase() == PlayerPhase::Paused; }));
    QTest::keyClick(next, Qt::Key_Space);
    QVERIFY(waitPlaying());
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(engine().snapshot().entry, 0); // Next was not pressed
    // The mnemonic still presses it.
    QTest::keyClick(rig.window, Qt::Key_N, Qt::AltModifier);
    QVERIFY(waitFor([&] { return engine().snapshot().entry == 1; }));
}

void PlayerKeysTest::keysAreNotTakenInATextFieldOrADialog() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().longTone));
    auto* field = new QLineEdit(&rig.window->clientArea());
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "a 9");
    QTest::keyClick(field, Qt::Key_Left);
    QCOMPARE(field->text(), QString("a 9"));
    QCOMPARE(field->cursorPosition(), 2);

    QDialog dialog(rig.window);
    auto* button = new QPushButton("OK", &dialog);
    QSignalSpy clicked(button, &QPushButton::clicked);
    dialog.show();
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
    QTest::qWait(300);
    QCOMPARE(engine().phase(), PlayerPhase::Playing);
    QCOMPARE(engine().volume(), 100.0);
}

void PlayerKeysTest::keySeeksAddUpStayInTheEntryAndAreRecorded() {
    const std::string& clip = keyClips().longTone;
    Rig rig(engine());
    QVERIFY(play(rig, clip));
    QWidget* window = rig.window;
    // Two steps at once add up, even before the engine has landed after the first.
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Right);
    QVERIFY(waitFor([&] { return engine().position() >= 65 && engine().position() < 68; }));
    QVERIFY(waitPlaying());
    // Recorded like any seek: once it has settled, without a stop.
    QVERIFY(waitFor([&] { return rig.recorded(clip) >= 65; }, 5000));
    QCOMPARE(rig.program->tracker().state(), ResumeState::Tracking);

    const double before = engine().position();
    QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
    QVERIFY(waitFor([&] { return engine().position() < before - 0.5; }));
    QVERIFY2(engine().position() > before - 1.5, qPrintable(QString::number(engine().position())));
    // Never before the start.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    QVERIFY(waitFor([&] { return engine().position() < 2; }));
    QVERIFY(waitFor([&] { return rig.recorded(clip) >= 0 && rig.recorded(clip) < 2; }, 5000));
    QCOMPARE(engine().phase(), PlayerPhase::Playing);
    // Not beyond the end: the clip ends, as at its end, and it is recorded as finished.
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Up);
    QVERIFY(waitFor([&] { return stopped(); }));
    QVERIFY2(waitFor([&] { return rig.recorded(clip) == 0; }, 5000),
             qPrintable(QString::number(rig.recorded(clip))));
    QVERIFY(rig.messages.shown.empty());
}

void PlayerKeysTest::volumeAndMuteKeys() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().longTone));
    QWidget* window = rig.window;
    QTest::keyClick(window, Qt::Key_9);
    QTest::keyClick(window, Qt::Key_9);
    QVERIFY(waitFor([&] { return engine().volume() == 96; }));
    auto* slider = rig.window->findChild<QSlider*>("volumeSlider");
    QVERIFY(waitFor([&] { return slider->value() == 96; }));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(window, Qt::Key_0);
    QVERIFY(waitFor([&] { return engine().volume() == 100; })); // no further than the slider
    QTest::keyClick(window, Qt::Key_VolumeDown);
    QVERIFY(waitFor([&] { return engine().volume() == 98; }));
    QTest::keyClick(window, Qt::Key_M);
    QVERIFY(waitFor([&] { return engine().mute(); }));
    auto* muteButton = rig.window->findChild<QAbstractButton*>("mute");
    QVERIFY(waitFor([&] { return muteButton->isChecked(); }));
    QTest::keyClick(window, Qt::Key_M);
    QVERIFY(waitFor([&] { return !engine().mute(); }));
}

void PlayerKeysTest::speedKeysKeepTheirLimitsAndStayWithTheClip() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().longTone));
    QWidget* window = rig.window;
    auto* shown = rig.window->findChild<QLabel*>("speed");
    QVERIFY(shown->isHidden()); // 1x is not shown
    QTest::keyClick(window, Qt::Key_BracketRight);
    QVERIFY(waitFor([&] { return qFuzzyCompare(engine().speed(), 1.1); }));
    QVERIFY(waitFor([&] { return shown->text() == QString("1.1×"); }));
    QVERIFY(shown->isVisible());
    auto* status = rig.window->findChild<QLabel*>("statusPanel");
    QVERIFY(waitFor([&] { return status->text().startsWith("Playing 1/1 "); }));

    for (int i = 0; i < 15; ++i)
        QTest::keyClick(window, Qt::Key_BracketRight);
    QVERIFY(waitFor([&] { return engine().speed() == MpvPlayer::kMaxSpeed; }));
    QVERIFY(waitFor([&] { return shown->text() == QString("3×"); }));
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(window, Qt::Key_BracketLeft);
    QVERIFY(waitFor([&] { return engine().speed() == MpvPlayer::kMinSpeed; }));
    QTest::keyClick(window, Qt::Key_Backspace);
    QVERIFY(waitFor([&] { return engine().speed() == 1.0; }));
    QVERIFY(waitFor([&] { return shown->isHidden(); }));
    // Five steps up and five down come back to 1x.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(window, Qt::Key_BracketRight);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(window, Qt::Key_BracketLeft);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    QVERIFY(waitFor([&] { return qFuzzyCompare(engine().speed(), 0.91); }));

    // Kept with the clip: another clip, never played, starts at 1x, and this one comes back at
    // its own speed, with its pitch kept.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(window, Qt::Key_BracketRight);
    QVERIFY(waitFor([&] { return qFuzzyCompare(engine().speed(), 1.95); }));
    QVERIFY(play(rig, ClipMaker::clips().single));
    QCOMPARE(engine().speed(), 1.0);
    QVERIFY(waitFor([&] { return shown->isHidden(); }, 5000));
    QVERIFY(play(rig, keyClips().longTone));
    QCOMPARE(engine().speed(), 1.95);
    QVERIFY(waitFor([&] { return shown->text() == QString("1.95×"); }, 5000));
    QCOMPARE(engine().propertyText("audio-pitch-correction"), std::optional<std::string>("yes"));
}

// The track keys and menus on the real windows and engine: j/J cycle the subtitles through
// off, v turns them off and back on, # steps the audio, z/x move the subtitles, and the menus
// check what plays and choose a track, in the main window and the video window's context menu.
void PlayerKeysTest::trackKeysAndTheTrackMenus() {
    const TrackClips& clips = ClipMaker::trackClips();
    QVERIFY2(clips.ok, clips.error.c_str());
    Rig rig(engine());
    QVERIFY(play(rig, clips.episode3));
    engine().pause(); // the episode is short: it stays loaded
    const auto selected = [this](PlayerTrack::Type type) -> std::int64_t {
        for (const PlayerTrack& track : engine().snapshot().tracks)
            if (track.type == type && track.selected) return track.id;
        return 0;
    };
    using T = PlayerTrack::Type;
    QVERIFY(waitFor([&] {
        const std::vector<PlayerTrack> tracks = engine().snapshot().tracks;
        return std::count_if(tracks.begin(), tracks.end(),
                             [](const PlayerTrack& t) { return t.type == T::Subtitle; }) == 3;
    }));
    QMenu* audio = rig.window->findChild<QMenu*>("audioMenu");
    QMenu* subtitles = rig.window->findChild<QMenu*>("subtitlesMenu");
    const auto checked = [](QMenu* menu) {
        QStringList items;
        for (QAction* action : menu->actions())
            if (action->isChecked()) items << action->text();
        return items.join(" | ");
    };
    QVERIFY(waitFor([&] { return checked(audio) == "English (eng, vorbis, default)"; }));
    QCOMPARE(audio->actions().size(), 2);
    QCOMPARE(audio->actions().at(1)->text(), QString("German (ger, vorbis)"));
    // The engine shows the file beside the clip first.
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 3; }));
    QVERIFY(waitFor([&] { return checked(subtitles) == "Episode 3.en.srt (en, subrip)"; }));

    QWidget* window = rig.window;
    QTest::keyClick(window, Qt::Key_J); // after the last comes off
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 0; }));
    QVERIFY(waitFor([&] { return checked(subtitles) == "&Off"; }));
    QTest::keyClick(window, Qt::Key_J);
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 1; }));
    QTest::keyClick(window, Qt::Key_J, Qt::ShiftModifier);
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 0; }));
    QTest::keyClick(window, Qt::Key_J, Qt::ShiftModifier);
    QVERIFY2(waitFor([&] { return selected(T::Subtitle) == 3; }),
             qPrintable(QString::number(selected(T::Subtitle))));
    QTest::keyClick(window, Qt::Key_V);
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 0; }));
    QTest::keyClick(window, Qt::Key_V); // back on: the one that was shown
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 3; }));
    QTest::keyClick(window, Qt::Key_NumberSign);
    QVERIFY(waitFor([&] { return selected(T::Audio) == 2; }));
    QVERIFY(waitFor([&] { return checked(audio) == "German (ger, vorbis)"; }));
    QTest::keyClick(window, Qt::Key_X);
    QTest::keyClick(window, Qt::Key_X);
    QTest::keyClick(window, Qt::Key_Z);
    QTest::keyClick(window, Qt::Key_X);
    QCOMPARE(engine().snapshot().subtitleDelaySeconds, 0.2);
    QCOMPARE(engine().propertyText("sub-delay"), std::optional<std::string>("0.200000"));

    // A menu's choice.
    audio->actions().at(0)->trigger();
    QVERIFY(waitFor([&] { return selected(T::Audio) == 1; }));
    subtitles->findChild<QAction*>("subtitleTrack2")->trigger();
    QVERIFY(waitFor([&] { return selected(T::Subtitle) == 2; }));

    // The video window's context menu holds the same two menus.
    QTest::keyClick(window, Qt::Key_F);
    QVERIFY(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
    VideoWindow* video = VideoWindow::openWindow();
    rig.program->attachVideoWindow(*video);
    QStringList shown;
    QTimer::singleShot(200, video, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        }
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20),
                            video->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(video, &click);
    QCOMPARE(shown, QStringList({"&Audio", "&Subtitles"}));

    // A subtitle file dropped on the video window is loaded and shown; the clip plays on.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(clips.looseSubtitles))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(video, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    const QSignalSpy subtitleDrops(video, &VideoWindow::subtitleDropped);
    QApplication::sendEvent(video, &drop);
    QCOMPARE(subtitleDrops.count(), 1);
    QVERIFY2(waitFor([&] { return selected(T::Subtitle) == 4; }),
             qPrintable(QString::number(selected(T::Subtitle))));
    QCOMPARE(engine().snapshot().entry, 0);
    QVERIFY(waitFor([&] { return checked(subtitles) == "Commentary.srt (subrip)"; }));
    QTest::keyClick(window, Qt::Key_F);
}

// What the user chose is durable at once (a kill -9 would find it in the store), and the next
// start of the program gives it back: German audio and English subtitles with their delay, for
// the series folder's next episode too, which orders its tracks otherwise; Restart From the
// Beginning keeps them, Forget This Place forgets them.
void PlayerKeysTest::aClipsTracksAndDelayComeBackAtItsNextStart() {
    const TrackClips& clips = ClipMaker::trackClips();
    QVERIFY2(clips.ok, clips.error.c_str());
    using T = PlayerTrack::Type;
    const auto selected = [this](T type) -> std::int64_t {
        for (const PlayerTrack& track : engine().snapshot().tracks)
            if (track.type == type && track.selected) return track.id;
        return 0;
    };
    const auto listed = [this](T type) {
        const std::vector<PlayerTrack> tracks = engine().snapshot().tracks;
        return std::count_if(tracks.begin(), tracks.end(),
                             [type](const PlayerTrack& t) { return t.type == type; });
    };
    TempFolder data;
    const std::string folderKey = clips.seriesFolder;
    {
        Rig rig(engine(), data.path());
        QVERIFY(play(rig, clips.seriesFolder));
        engine().pause();
        QVERIFY(waitFor([&] { return listed(T::Subtitle) == 3; }));
        rig.window->findChild<QAction*>("audioTrack2")->trigger();    // German
        rig.window->findChild<QAction*>("subtitleTrack1")->trigger(); // English, of the file
        QTest::keyClick(rig.window, Qt::Key_Z);
        QVERIFY(waitFor([&] { return selected(T::Audio) == 2 && selected(T::Subtitle) == 1; }));
        // Durable now, as a kill would leave it.
        PositionStore store(rig.files, rig.messages);
        store.openFolder(data.path());
        store.load();
        QCOMPARE(detailsOf(playbackSettingsOf(store.details(folderKey))),
                 (ClipDetails{{"audio_track", "2:ger:German"},
                              {"subtitle_delay_s", "-0.1"},
                              {"subtitle_track", "1:eng:English"}}));
        // Restart From the Beginning keeps them.
        rig.window->findChild<QAction*>("restartAction")->trigger();
        QTest::qWait(300);
        QCOMPARE(selected(T::Audio), 2);
        QCOMPARE(selected(T::Subtitle), 1);
    }
    engine().stop();
    QVERIFY(waitFor([this] { return stopped(); }));
    engine().setSubtitleDelay(0);
    {
        Rig rig(engine(), data.path());
        QVERIFY(play(rig, clips.seriesFolder));
        engine().pause();
        QVERIFY(waitFor([&] { return selected(T::Audio) == 2 && selected(T::Subtitle) == 1; }));
        QCOMPARE(engine().snapshot().subtitleDelaySeconds, -0.1);
        // Episode 4: German is its first audio track, English its second subtitle track.
        rig.window->findChild<QPushButton*>("nextButton")->click();
        QVERIFY(waitFor([&] { return engine().snapshot().entry == 1 && engine().fileLoaded(); }));
        engine().pause();
        QVERIFY2(waitFor([&] { return selected(T::Audio) == 1 && selected(T::Subtitle) == 2; }),
                 qPrintable(QString("audio %1, subtitles %2")
                                .arg(selected(T::Audio))
                                .arg(selected(T::Subtitle))));
        // Forgotten (the question answered Yes): the store keeps none of them.
        rig.messages.answer = Answer::Yes;
        rig.window->findChild<QAction*>("forgetAction")->trigger();
        QCOMPARE(rig.messages.asked.size(), 1u);
        PositionStore store(rig.files, rig.messages);
        store.openFolder(data.path());
        store.load();
        const ClipDetails left = store.details(folderKey);
        QVERIFY(left.count("audio_track") == 0 && left.count("subtitle_track") == 0 &&
                left.count("subtitle_delay_s") == 0);
    }
}

void PlayerKeysTest::chapterKeysAndTheChaptersMenu() {
    Rig rig(engine());
    auto* menu = rig.window->findChild<QMenu*>("chaptersMenu");
    QVERIFY(!menu->isEnabled());
    QVERIFY(play(rig, ClipMaker::clips().single));
    QTest::qWait(200);
    QVERIFY(!menu->isEnabled()); // a clip without chapters
    QTest::keyClick(rig.window, Qt::Key_PageDown);

    QVERIFY(play(rig, keyClips().chapters));
    QVERIFY(waitFor([&] { return menu->isEnabled(); }));
    QStringList titles;
    for (QAction* item : menu->actions())
        titles << item->text();
    QCOMPARE(titles, QStringList({"Opening", "Chapter 2", "Q&&A"}));
    QVERIFY(waitFor([&] { return menu->actions().at(0)->isChecked(); }));

    QWidget* window = rig.window;
    QTest::keyClick(window, Qt::Key_PageDown);
    QTest::keyClick(window, Qt::Key_PageDown); // before the engine has landed: they add up
    QVERIFY(waitFor([&] { return engine().currentChapter() == 2; }));
    QVERIFY(engine().position() >= 7.9 && engine().position() < 10);
    QVERIFY(waitFor([&] { return menu->actions().at(2)->isChecked(); }));
    QTest::keyClick(window, Qt::Key_PageDown); // no chapter after the last
    // Early in a chapter, Page Up goes to the one before.
    QTest::keyClick(window, Qt::Key_PageUp);
    QVERIFY(waitFor([&] { return engine().currentChapter() == 1; }));
    QVERIFY(engine().position() >= 3.9 && engine().position() < 6);
    // A chapter from the menu, recorded like any seek.
    menu->actions().at(0)->trigger();
    QVERIFY(waitFor([&] { return engine().currentChapter() == 0 && engine().position() < 2; }));
    QVERIFY(waitFor(
        [&] {
            return rig.recorded(keyClips().chapters) >= 0 && rig.recorded(keyClips().chapters) < 2;
        },
        5000));
    menu->actions().at(2)->trigger();
    QVERIFY(waitFor([&] { return engine().currentChapter() == 2; }));
    QVERIFY(rig.messages.shown.empty());
}

void PlayerKeysTest::ctrlQAsksToQuit() {
    Rig rig(engine());
    QSignalSpy quit(rig.program.get(), &Program::quitRequested);
    QTest::keyClick(rig.window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.count(), 1);
    QVERIFY(rig.window->isVisible()); // the caller closes the windows, E&xit keeps its rule
    showVideoWindow(engine().videoRenderer());
    QTest::keyClick(VideoWindow::openWindow(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.count(), 2);
}

void PlayerKeysTest::theVideoWindowOpensByItselfOncePerClip() {
    Rig rig(engine());
    QVERIFY(play(rig, ClipMaker::clips().single));
    QTest::qWait(300);
    QCOMPARE(VideoWindow::openWindow(), nullptr);

    QVERIFY(play(rig, keyClips().longVideo));
    QVERIFY(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    QSignalSpy frames(videoViewOf(window), &VideoView::frameRendered);
    QVERIFY(waitFor([&] { return frames.count() > 3; }));
    window->close();
    QVERIFY(waitGone(window));
    // Closed by the user, it stays closed for that clip: after a stop and a new start too.
    QVERIFY(waitPlaying());
    QTest::keyClick(rig.window, Qt::Key_Space);
    QTest::keyClick(rig.window, Qt::Key_Space);
    rig.window->findChild<QPushButton*>("stopButton")->click();
    QVERIFY(waitFor([this] { return stopped(); }));
    rig.window->findChild<QPushButton*>("stopButton")->click();
    QVERIFY(waitPlaying());
    QVERIFY(waitFor([this] { return engine().hasVideoTrack(); }));
    QTest::qWait(300);
    QCOMPARE(VideoWindow::openWindow(), nullptr);
    // The next clip with a picture opens it again.
    QVERIFY(play(rig, ClipMaker::clips().videoWithAudio));
    QVERIFY(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
}

void PlayerKeysTest::coverArtDoesNotOpenTheVideoWindow() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().coverArt));
    // The picture is there, as cover art.
    QCOMPARE(engine().propertyText("track-list/count"), std::optional<std::string>("2"));
    QTest::qWait(500);
    QVERIFY(!engine().hasVideoTrack());
    QCOMPARE(VideoWindow::openWindow(), nullptr);
    // F does not open it either: there is no moving picture to show.
    QTest::keyClick(rig.window, Qt::Key_F);
    QCOMPARE(VideoWindow::openWindow(), nullptr);
}

void PlayerKeysTest::fullScreenByKeysAndDoubleClick() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().longVideo));
    QVERIFY(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
    QPointer<VideoWindow> window = VideoWindow::openWindow();
    const QSize normalSize = window->size();
    const QRect normalView = videoViewOf(window)->geometry();

    struct Step {
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fullScreen;
    };
    QWidget* main = rig.window;
    const Step steps[] = {
        {main, Qt::Key_F, Qt::NoModifier, true},
        {window, Qt::Key_Escape, Qt::NoModifier, false},
        {window, Qt::Key_F11, Qt::NoModifier, true},
        {window, Qt::Key_F11, Qt::NoModifier, false},
        {window, Qt::Key_Return, Qt::AltModifier, true},
        {main, Qt::Key_Escape, Qt::NoModifier, false},
        {window, Qt::Key_Escape, Qt::NoModifier, false}, // Esc only leaves
        {window, Qt::Key_F, Qt::NoModifier, true},
        {window, Qt::Key_F, Qt::NoModifier, false},
    };
    for (const Step& step : steps) {
        QTest::keyClick(step.target, step.key, step.modifiers);
        QVERIFY(waitFor([&] { return window->isFullScreen() == step.fullScreen; }, 5000));
        if (step.fullScreen)
            QVERIFY(
                waitFor([&] { return videoViewOf(window)->geometry() == window->rect(); }, 5000));
    }
    QVERIFY(waitFor([&] { return window->size() == normalSize; }, 5000));
    QCOMPARE(videoViewOf(window)->geometry(), normalView); // the margin is back

    QTest::mouseDClick(videoViewOf(window), Qt::LeftButton);
    QVERIFY(waitFor([&] { return window->isFullScreen(); }, 5000));
    QTest::mouseDClick(videoViewOf(window), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !window->isFullScreen(); }, 5000));

    // With the window closed, F opens it for a clip with a picture, full screen.
    window->close();
    QVERIFY(waitGone(window));
    QTest::keyClick(main, Qt::Key_F);
    QVERIFY(VideoWindow::openWindow());
    QVERIFY(waitFor([] { return VideoWindow::openWindow()->isFullScreen(); }, 5000));
    QCOMPARE(engine().phase(), PlayerPhase::Playing);
}

void PlayerKeysTest::keysWorkInTheVideoWindow() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().longVideo));
    QVERIFY(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
    VideoWindow* window = VideoWindow::openWindow();
    QTest::keyClick(videoViewOf(window), Qt::Key_Space);
    QVERIFY(waitFor([&] { return engine().phase() == PlayerPhase::Paused; }));
    QTest::keyClick(window, Qt::Key_Right);
    QVERIFY(waitFor([&] { return engine().position() >= 5; }));
    QTest::keyClick(window, Qt::Key_BracketRight);
    QVERIFY(waitFor([&] { return qFuzzyCompare(engine().speed(), 1.1); }));
    QTest::keyClick(window, Qt::Key_9);
    QVERIFY(waitFor([&] { return engine().volume() == 98; }));
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(waitPlaying());
}

void PlayerKeysTest::thePictureIsClearedAtAStop() {
    Rig rig(engine());
    QVERIFY(play(rig, keyClips().longVideo));
    QVERIFY(waitFor([] { return VideoWindow::openWindow() != nullptr; }));
    VideoWindow* window = VideoWindow::openWindow();
    QVERIFY(waitFor([&] {
        return videoViewOf(window)->isAttached() &&
               colourCount(videoViewOf(window)->grabFramebuffer()) > 20;
    }));
    QSignalSpy drawn(videoViewOf(window), &QOpenGLWidget::frameSwapped);
    rig.window->findChild<QPushButton*>("stopButton")->click();
    QVERIFY(waitFor([this] { return stopped(); }));
    // Drawn again on the screen, black, without anything else asking for it.
    QVERIFY(waitFor([&] { return drawn.count() > 0; }, 5000));
    QImage picture;
    QVERIFY(waitFor([&] {
        picture = videoViewOf(window)->grabFramebuffer();
        return colourCount(picture) == 1;
    }));
    QCOMPARE(picture.pixel(picture.width() / 2, picture.height() / 2), qRgb(0, 0, 0));
    // Playing again brings the picture back.
    rig.window->findChild<QPushButton*>("stopButton")->click();
    QVERIFY(waitFor([&] { return colourCount(videoViewOf(window)->grabFramebuffer()) > 20; }));
}

} // namespace tundrex::testing

// The windows are real windows on the X server when there is one: the video window needs its
// OpenGL.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    tundrex::testing::PlayerKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PlayerKeys_qtest.moc"
