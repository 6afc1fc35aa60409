// The control panel on the real engine: it follows the clip's length, title, volume and mute
// (and shows the place it is given), and its controls drive the engine.

#include "app/PlayerPanel.h"
#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/PositionTracker.h"
#include "playback/Transport.h"
#include "tests/support/CancelledDialog.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/MessageRecorder.h"
#include "windows/MediaIcons.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <utility>

namespace tundrex::testing {

namespace {

// What a picture looks like on a button.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage();
}

} // namespace

class PlayerPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY2(ClipMaker::clips().ok, ClipMaker::clips().error.c_str());
    }
    void followsAndDrivesTheEngine();
    void aClickOnTheSeekTrackGoesToThatPoint();
    void theSpeedIsShownBesideTheVolumeWhenNot1x_data();
    void theSpeedIsShownBesideTheVolumeWhenNot1x();
    void theButtonsFollowThePhase();
    void theSeekSliderRepaintsOnlyWhenItsHandleMoves();
    void theTagTitleIsShownBesideTheFileName();
};

void PlayerPanelTest::theTagTitleIsShownBesideTheFileName() {
    const TaggedClip& tagged = ClipMaker::taggedClip();
    QVERIFY2(tagged.ok, tagged.error.c_str());
    MpvPlayer engine(testPlaylistReader(), kTestEngineOptions);
    QVERIFY(engine.isValid());
    PlayerPanel panel(engine);
    panel.resize(600, 100);
    PlayerModel model(engine);
    panel.attachModel(model);
    auto* title = panel.findChild<QLabel*>("title");
    QVERIFY(engine.open(tagged.path));
    const QString both = QString("tagged.mp3 \u2014 ") + QString::fromStdString(tagged.title);
    QVERIFY2(waitFor([&] { return title->text() == both; }), qPrintable(title->text()));
    QVERIFY(engine.open(tagged.untagged));
    QVERIFY2(waitFor([&] { return title->text() == "untagged.mp3"; }), qPrintable(title->text()));
    engine.stop();
}

void PlayerPanelTest::followsAndDrivesTheEngine() {
    const Clips& clips = ClipMaker::clips();
    MpvPlayer engine(testPlaylistReader(), kTestEngineOptions);
    QVERIFY(engine.isValid());
    PlayerPanel panel(engine);
    panel.resize(375, 100);
    PlayerModel model(engine);
    panel.attachModel(model);
    // Play/pause goes through the transport, as in the main window.
    MessageRecorder messages;
    PositionTracker tracker(engine);
    CancelledDialog dialog;
    Transport transport(engine, tracker, dialog);
    connect(&panel, &PlayerPanel::playPauseRequested, [&] { transport.playPause(); });
    // The program's tick sets the place.
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { panel.setPosition(model.position()); });
    tick.start(100);
    auto* title = panel.findChild<QLabel*>("title");
    auto* elapsed = panel.findChild<QLabel*>("elapsedTime");
    auto* total = panel.findChild<QLabel*>("totalTime");
    auto* seek = panel.findChild<QSlider*>("seekSlider");
    auto* volume = panel.findChild<QSlider*>("volumeSlider");
    auto* mute = panel.findChild<QAbstractButton*>("mute");
    auto* playPause = panel.findChild<QAbstractButton*>("playPause");
    auto* stop = panel.findChild<QAbstractButton*>("stop");

    QVERIFY(engine.open(clips.single));
    QVERIFY(waitFor([&] { return total->text() == "0:06"; }));
    QCOMPARE(title->text(), QString("single.ogg"));
    QVERIFY(waitFor([&] { return elapsed->text() == "0:01"; }));
    QVERIFY(seek->isEnabled());

    // A drag released at 4.5 s seeks there.
    seek->setSliderDown(true);
    seek->setSliderPosition(4500);
    seek->setSliderDown(false);
    QVERIFY(waitFor([&] { return engine.position() >= 4.49; }));
    QVERIFY(waitFor([&] { return elapsed->text() == "0:04"; }));

    volume->setValue(40);
    QVERIFY(waitFor([&] { return qRound(engine.volume()) == 40; }));
    QCOMPARE(iconImage(mute->icon()), iconImage(mediaIcon(MediaPicture::Volume)));
    mute->click();
    QVERIFY(waitFor([&] { return engine.mute(); }));
    QCOMPARE(iconImage(mute->icon()), iconImage(mediaIcon(MediaPicture::Muted)));

    playPause->click();
    QVERIFY(waitFor([&] { return engine.phase() == PlayerPhase::Paused; }));
    playPause->click();
    QVERIFY(waitFor([&] { return engine.phase() == PlayerPhase::Playing; }));
    stop->click();
    // Until the engine has told of the stop, Play/Pause acts on the clip under way.
    QVERIFY(waitFor([&] { return engine.phase() == PlayerPhase::Stopped; }));
    QCOMPARE(elapsed->text(), QString("0:00"));
    QCOMPARE(title->text(), QString());
    // Stopped with the clip still at hand: the play button starts it again.
    playPause->click();
    QVERIFY(waitFor([&] { return engine.phase() == PlayerPhase::Playing; }));
    QVERIFY(waitFor([&] { return title->text() == "single.ogg"; }));
    engine.stop();
}

void PlayerPanelTest::aClickOnTheSeekTrackGoesToThatPoint() {
    const Clips& clips = ClipMaker::clips();
    MpvPlayer engine(testPlaylistReader(), kTestEngineOptions);
    QVERIFY(engine.isValid());
    PlayerPanel panel(engine);
    panel.resize(375, 100);
    PlayerModel model(engine);
    panel.attachModel(model);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* seek = panel.findChild<QSlider*>("seekSlider");
    QVERIFY(engine.open(clips.single));
    QVERIFY(waitFor([&] { return engine.phase() == PlayerPhase::Playing && seek->isEnabled(); }));

    // Far from the handle, on either side: the place clicked, not a page step towards it.
    for (const double fraction : {0.8, 0.2, 0.6}) {
        const QPoint point(static_cast<int>(seek->width() * fraction), seek->height() / 2);
        const double expected =
            QStyle::sliderValueFromPosition(0, seek->maximum(), point.x(), seek->width()) / 1000.0;
        QTest::mouseClick(seek, Qt::LeftButton, Qt::NoModifier, point);
        QVERIFY(waitFor([&] { return std::abs(engine.position() - expected) < 0.6; }));
        QVERIFY(waitFor([&] { return engine.phase() == PlayerPhase::Playing; }));
    }
    engine.stop();
}

void PlayerPanelTest::theSpeedIsShownBesideTheVolumeWhenNot1x_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1x is not shown") << 1.0 << QString();
    QTest::newRow("rounding to 1x is not shown") << 1.004 << QString();
    QTest::newRow("one step up") << 1.1 << QString("1.1×");
    QTest::newRow("two decimals") << 1.21 << QString("1.21×");
    QTest::newRow("slowest") << 0.5 << QString("0.5×");
    QTest::newRow("fastest") << 3.0 << QString("3×");
}

void PlayerPanelTest::theSpeedIsShownBesideTheVolumeWhenNot1x() {
    QFETCH(double, factor);
    QFETCH(QString, shown);
    MpvPlayer engine(testPlaylistReader(), kTestEngineOptions);
    QVERIFY(engine.isValid());
    PlayerPanel panel(engine);
    panel.resize(375, 100);
    PlayerModel model(engine);
    panel.attachModel(model);
    panel.show();
    auto* label = panel.findChild<QLabel*>("speed");
    QVERIFY(engine.setSpeed(factor));
    QVERIFY(waitFor([&] { return label->text() == shown; }, 5000));
    QCOMPARE(label->isVisible(), !shown.isEmpty());
    QCOMPARE(PlayerPanel::formatSpeed(factor), shown);
    if (!shown.isEmpty()) {
        // Beside the volume: just left of the mute button, on its row.
        auto* mute = panel.findChild<QAbstractButton*>("mute");
        QVERIFY(label->geometry().right() < mute->geometry().left());
        QVERIFY(std::abs(label->geometry().center().y() - mute->geometry().center().y()) < 6);
    }
}

// Play/Pause offers Pause while the clip is on its way to playing or plays; Stop and the seek
// slider are live whenever the player is not stopped.
void PlayerPanelTest::theButtonsFollowThePhase() {
    MpvPlayer engine(testPlaylistReader(), kTestEngineOptions);
    PlayerPanel panel(engine);
    panel.setDuration(6.0);
    auto* playPause = panel.findChild<QAbstractButton*>("playPause");
    auto* stop = panel.findChild<QAbstractButton*>("stop");
    auto* seek = panel.findChild<QSlider*>("seekSlider");
    const QImage pause = iconImage(mediaIcon(MediaPicture::Pause));
    const QImage play = iconImage(mediaIcon(MediaPicture::Play));
    QVERIFY(!pause.isNull() && pause != play);
    const struct {
        PlayerPhase phase;
        bool offersPause;
        bool live;
    } cases[] = {
        {PlayerPhase::Stopped, false, false}, {PlayerPhase::Contacting, false, true},
        {PlayerPhase::Buffering, true, true}, {PlayerPhase::Playing, true, true},
        {PlayerPhase::Paused, false, true},   {PlayerPhase::Seeking, true, true},
    };
    for (const auto& c : cases) {
        panel.setPhase(c.phase);
        const char* word = phaseLook(c.phase).word;
        QVERIFY2(iconImage(playPause->icon()) == (c.offersPause ? pause : play), word);
        QVERIFY2(stop->isEnabled() == c.live, word);
        QVERIFY2(seek->isEnabled() == c.live, word);
    }
    // Without a known length there is nowhere to seek.
    panel.setPhase(PlayerPhase::Playing);
    panel.setDuration(0);
    QVERIFY(!seek->isEnabled());
}

namespace {

// Counts a widget's paints.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    // The paints since the last call, once the repaints asked for are made.
    int take() {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        return std::exchange(m_paints, 0);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++m_paints;
        return false;
    }

private:
    int m_paints = 0;
};

} // namespace

// The place is set a few times a second: the slider always holds it, and is repainted only when
// its handle moves (a short clip's at every tick, a long one's every minute or so).
void PlayerPanelTest::theSeekSliderRepaintsOnlyWhenItsHandleMoves() {
    FakePlayer player;
    PlayerPanel panel(player);
    panel.resize(375, 100);
    panel.setPhase(PlayerPhase::Playing);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* seek = panel.findChild<QSlider*>("seekSlider");
    PaintCount paints(seek);
    const struct {
        const char* what;
        double durationSeconds; // 0: as it was
        double fromSeconds;
        double toSeconds;
        bool repainted;
    } cases[] = {
        {"a tick of a 6 s clip", 6, 1.0, 1.333, true},
        {"the same place again", 0, 1.333, 1.333, false},
        {"a tick of a ten-hour clip", 36000, 100.0, 100.333, false},
        {"ten ticks of it", 0, 100.333, 103.666, false},
        {"ten minutes on", 0, 103.666, 703.666, true},
        {"back to the start", 0, 703.666, 0, true},
    };
    for (const auto& c : cases) {
        if (c.durationSeconds > 0) panel.setDuration(c.durationSeconds);
        panel.setPosition(c.fromSeconds);
        paints.take();
        panel.setPosition(c.toSeconds);
        QVERIFY2(seek->value() == static_cast<int>(std::lround(c.toSeconds * 1000)), c.what);
        QVERIFY2((paints.take() > 0) == c.repainted, c.what);
    }
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::PlayerPanelTest)
#include "PlayerPanel_qtest.moc"
