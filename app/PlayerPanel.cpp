/*
 * Builds the player panel and keeps it in step with the player. State comes in through the
 * setters, which attachModel connects to the model's signals; those for volume and mute block
 * their control's signals, so that showing a value is not taken for a request. The user's input
 * goes out as signals, except for seeks, which seekToSlider sends straight to the player. The seek
 * slider counts in milliseconds, while the setters and labels take seconds. Phase and duration
 * together decide whether the slider is enabled, so both setters work that out, whichever is
 * called last.
 */
#include "app/PlayerPanel.h"

#include "platform/mpv/PlayerModel.h"
#include "windows/MediaIcons.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tundrex {

namespace {
QToolButton* makeButton(QWidget* parent, MediaPicture picture, const QString& tip,
                        const QString& name) {
    auto* button = new QToolButton(parent);
    button->setIcon(mediaIcon(picture));
    button->setToolTip(tip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Without focus a button cannot take the keyboard when it is clicked.
    button->setFocusPolicy(Qt::NoFocus); // the keyboard belongs to the window's own buttons
    return button;
}
// The seek slider repaints only when its handle moves: told the place a few times a second, a
// long clip's handle moves a pixel only every few seconds.
class SeekSlider : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void sliderChange(SliderChange change) override {
        // The new value is already stored when this is called, so skipping the base class skips
        // only the repaint. With 400 pixels of travel, a two-hour clip moves the handle one pixel
        // every 18 seconds. Changes of range or orientation always pass.
        if (change == SliderValueChange && handleRect() == m_paintedHandle) return;
        QSlider::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        // Noted at the paint itself, so that the comparison also holds after a resize has moved
        // the handle.
        m_paintedHandle = handleRect();
        QSlider::paintEvent(event);
    }

private:
    QRect handleRect() const {
        QStyleOptionSlider option;
        // Fills in the current range and position, from which the style works out the handle's
        // rectangle.
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }

    QRect m_paintedHandle; // where the last paint drew the handle
};

// A left click on a slider's track moves the handle to the clicked point (and starts a drag
// there), as in other players, instead of stepping a page towards it.
class ClickToPointStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // The hint's value is a set of mouse buttons: those that jump to the clicked point. Every
        // other hint keeps the answer of the style underneath.
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

PlayerPanel::PlayerPanel(Player& player, QWidget* parent) : QFrame(parent), m_player(player) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);

    m_title = new QLabel(this);
    m_title->setObjectName("title");
    // A title comes from file names and tags, so characters such as < must show as written and not
    // be read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_elapsed = new QLabel(formatTime(0), this);
    m_elapsed->setObjectName("elapsedTime");
    m_total = new QLabel(formatTime(0), this);
    m_total->setObjectName("totalTime");
    m_total->setToolTip(tr("Length (click for the time left)"));
    // A QLabel has no clicked signal; eventFilter below watches for the mouse release instead.
    m_total->installEventFilter(this);
    m_seek = new SeekSlider(Qt::Horizontal, this);
    m_seek->setObjectName("seekSlider");
    m_seek->setRange(0, 0);
    m_seek->setFocusPolicy(Qt::NoFocus);
    m_seek->setToolTip(tr("Position"));
    auto* seekStyle = new ClickToPointStyle;
    // setStyle does not take ownership of a style, so the slider is made its parent and deletes
    // it.
    seekStyle->setParent(m_seek);
    m_seek->setStyle(seekStyle);

    m_playPause = makeButton(this, MediaPicture::Play, tr("Play/Pause"), "playPause");
    m_stop = makeButton(this, MediaPicture::Stop, tr("Stop"), "stop");
    m_speed = new QLabel(this);
    m_speed->setObjectName("speed");
    m_speed->setToolTip(tr("Speed"));
    m_speed->hide();
    m_sleep = new QLabel(this);
    m_sleep->setObjectName("sleepTimeLeft");
    m_sleep->setToolTip(tr("Sleep timer: the playing time left"));
    m_sleep->hide();
    m_mute = makeButton(this, MediaPicture::Volume, tr("Mute"), "mute");
    m_mute->setCheckable(true);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName("volumeSlider");
    m_volume->setRange(0, 100);
    // Set before valueChanged is connected below, so building the panel requests no volume.
    m_volume->setValue(100);
    m_volume->setFixedWidth(90);
    m_volume->setFocusPolicy(Qt::NoFocus);
    m_volume->setToolTip(tr("Volume"));

    auto* seekRow = new QHBoxLayout;
    seekRow->addWidget(m_elapsed);
    seekRow->addWidget(m_seek, 1);
    seekRow->addWidget(m_total);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_playPause);
    buttonRow->addWidget(m_stop);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_sleep);
    buttonRow->addWidget(m_speed);
    buttonRow->addWidget(m_mute);
    buttonRow->addWidget(m_volume);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 6, 8, 6);
    rows->addWidget(m_title);
    rows->addStretch(1);
    rows->addLayout(seekRow);
    rows->addLayout(buttonRow);

    connect(m_playPause, &QToolButton::clicked, this, &PlayerPanel::playPauseRequested);
    connect(m_stop, &QToolButton::clicked, this, &PlayerPanel::stopRequested);
    // While the handle is dragged only the elapsed time follows; the seek itself waits for the
    // release.
    connect(m_seek, &QSlider::sliderMoved, this, [this](int ms) { showTimes(ms / 1000.0); });
    connect(m_seek, &QSlider::sliderReleased, this, &PlayerPanel::seekToSlider);
    // A click on the groove steps the slider; the new place is already set when this comes.
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        // SliderMove is also what a press on the track triggers. It is left out because the
        // release that ends the press seeks anyway.
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
            seekToSlider();
    });
    connect(m_volume, &QSlider::valueChanged, this,
            [this](int volume) { emit volumeRequested(volume); });
    connect(m_mute, &QToolButton::toggled, this, [this](bool muted) {
        m_mute->setIcon(mediaIcon(muted ? MediaPicture::Muted : MediaPicture::Volume));
        emit muteRequested(muted);
    });
    // Comes last because it touches the buttons, the slider, the title and the elapsed time, which
    // must all exist by now.
    setPhase(PlayerPhase::Stopped);
}

// Connects first, then copies the model's present state, since the signals tell only of later
// changes. The position is read once and not connected, so later places have to come through
// setPosition.
void PlayerPanel::attachModel(PlayerModel& player) {
    connect(&player, &PlayerModel::durationChanged, this, &PlayerPanel::setDuration);
    connect(&player, &PlayerModel::volumeChanged, this, &PlayerPanel::setVolume);
    connect(&player, &PlayerModel::mutedChanged, this, &PlayerPanel::setMuted);
    connect(&player, &PlayerModel::speedChanged, this, &PlayerPanel::setSpeed);
    connect(&player, &PlayerModel::phaseChanged, this, &PlayerPanel::setPhase);
    connect(&player, &PlayerModel::entryTitleChanged, this, &PlayerPanel::setTitle);
    connect(&player, &PlayerModel::tagsChanged, this,
            [this, &player] { setTagTitle(player.tag("title")); });
    connect(this, &PlayerPanel::volumeRequested, &player, &PlayerModel::setVolume);
    connect(this, &PlayerPanel::muteRequested, &player, &PlayerModel::setMuted);
    // The duration goes before the position: the slider clamps its value to its range, which is 0
    // to 0 until a duration is set.
    setDuration(player.duration());
    setPosition(player.position());
    setVolume(player.volume());
    setMuted(player.muted());
    setSpeed(player.speed());
    setPhase(player.phase());
}

// Rounds down to whole seconds and shows hours only when there are some: 75.9 gives 1:15 and 3725
// gives 1:02:05. Negative, infinite and NaN input reads 0:00.
QString PlayerPanel::formatTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto total = static_cast<long long>(std::floor(seconds));
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long secs = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

QString PlayerPanel::formatSpeed(double factor) {
    // An empty string means normal speed, and setSpeed hides the label for it. The tolerance
    // covers values such as 1.004, which three digits would show as a plain 1; 1.331 gives 1.33
    // and the times sign.
    if (!std::isfinite(factor) || std::abs(factor - 1.0) < 0.005) return QString();
    return QString::number(factor, 'g', 3) + QChar(0x00D7);
}

// Rounds up, unlike formatTime, so 0:00 appears only when less than half a millisecond is left:
// 4.2 gives 0:05.
QString PlayerPanel::formatTimeLeft(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Counted in whole milliseconds first, so that 4.9999999 s is not shown as 0:06.
    return formatTime(std::ceil(std::round(seconds * 1000) / 1000));
}

// With a value the label shows a minus sign and the time left, so 65.3 reads as minus 1:06; with
// nullopt it goes back to the clip's length. The flag keeps setDuration from writing the length
// over the time left.
void PlayerPanel::setTimeLeft(std::optional<double> seconds, const QString& tip) {
    m_showsTimeLeft = seconds.has_value();
    // Told at every tick: a label is laid out and repainted only when its text changes.
    const QString text =
        seconds ? QChar(0x2212) + formatTimeLeft(*seconds) : formatTime(m_duration);
    // While time left is shown the tip is used even if empty; otherwise an empty tip falls back to
    // the standard text.
    const QString toolTip =
        seconds || !tip.isEmpty() ? tip : tr("Length (click for the time left)");
    if (m_total->text() != text) m_total->setText(text);
    if (m_total->toolTip() != toolTip) m_total->setToolTip(toolTip);
}

// A timer that is not running hides the label. One that runs without a known time shows the moon
// alone, and one with 90 seconds left shows the moon and 1:30.
void PlayerPanel::setSleepTimeLeft(bool running, std::optional<double> seconds) {
    // A crescent moon, as bedtime timers show.
    const QString text = !running  ? QString()
                         : seconds ? QStringLiteral("\u263E %1").arg(formatTimeLeft(*seconds))
                                   : QStringLiteral("\u263E");
    if (m_sleep->text() != text) m_sleep->setText(text);
    m_sleep->setVisible(running);
}

bool PlayerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_total && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The label is not changed here; it switches only when setTimeLeft is called.
        emit timeDisplayToggled();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void PlayerPanel::setSpeed(double factor) {
    const QString text = formatSpeed(factor);
    m_speed->setText(text);
    m_speed->setVisible(!text.isEmpty());
}

void PlayerPanel::setPhase(PlayerPhase phase) {
    m_phase = phase;
    m_playPause->setIcon(
        mediaIcon(phaseLook(phase).offersPause ? MediaPicture::Pause : MediaPicture::Play));
    m_stop->setEnabled(phase != PlayerPhase::Stopped);
    m_seek->setEnabled(phase != PlayerPhase::Stopped && m_duration > 0);
    if (phase == PlayerPhase::Stopped) {
        setPosition(0);
        // Cleared directly, before setTitle, so that the one showTitle call inside it finds both
        // the name and the tag empty.
        m_tagTitle.clear();
        setTitle(QString());
    }
}

void PlayerPanel::setTitle(const QString& entry) {
    // An address is kept whole, since QFileInfo would cut it down to what follows the last slash.
    // A path such as /clips/a.mp3 becomes a.mp3.
    m_entryName = entry.contains(QLatin1String("://")) ? entry : QFileInfo(entry).fileName();
    showTitle();
}

void PlayerPanel::setTagTitle(const QString& title) {
    // After trimming, a tag of nothing but spaces counts as no title, and showTitle adds no dash
    // for it.
    m_tagTitle = title.trimmed();
    showTitle();
}

// "Chapter 10.mp3 — The Long Road": the name finds the file, the title says what it is.
void PlayerPanel::showTitle() {
    QString text = m_entryName;
    if (!m_tagTitle.isEmpty() && !m_entryName.isEmpty() && m_tagTitle != m_entryName)
        text += QStringLiteral(" \u2014 ") + m_tagTitle;
    m_title->setToolTip(text);
    // The 16 pixels are the layout's left and right margins, 8 each. Cutting in the middle keeps
    // the start of the name and the end of the text, and the tooltip holds it all.
    m_title->setText(
        m_title->fontMetrics().elidedText(text, Qt::ElideMiddle, contentsRect().width() - 16));
}

void PlayerPanel::setPosition(double seconds) {
    if (m_seek->isSliderDown()) return; // the user's drag wins until it is released
    const QSignalBlocker blocker(m_seek);
    // 83.25 seconds becomes 83250 on the slider and 1:23 on the label. A value that is not finite
    // is replaced by 0, because lround has no defined result for it.
    m_seek->setValue(static_cast<int>(std::lround(std::isfinite(seconds) ? seconds * 1000 : 0)));
    showTimes(seconds);
}

void PlayerPanel::setDuration(double seconds) {
    // An unknown length, given as NaN, infinity or a negative number, becomes 0, which also
    // disables the slider below.
    m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const QSignalBlocker blocker(m_seek);
    m_seek->setRange(0, static_cast<int>(std::lround(m_duration * 1000)));
    // A page is a tenth of the clip but at least one second: 60 seconds for ten minutes, and 1
    // second rather than half of one for a clip of 5 seconds.
    m_seek->setPageStep(std::max(1000, m_seek->maximum() / 10));
    m_seek->setSingleStep(1000);
    m_seek->setEnabled(m_phase != PlayerPhase::Stopped && m_duration > 0);
    if (!m_showsTimeLeft) m_total->setText(formatTime(m_duration));
}

void PlayerPanel::setVolume(double volume) {
    // Without the blocker, valueChanged would send the rounded number back as a request, and a
    // player at 57.4 would be set to 57.
    const QSignalBlocker blocker(m_volume);
    m_volume->setValue(static_cast<int>(std::lround(volume)));
}

void PlayerPanel::setMuted(bool muted) {
    const QSignalBlocker blocker(m_mute);
    m_mute->setChecked(muted);
    // The blocked toggled signal would have changed the picture, so it is set here by hand.
    m_mute->setIcon(mediaIcon(muted ? MediaPicture::Muted : MediaPicture::Volume));
}

void PlayerPanel::seekToSlider() {
    // Reads sliderPosition and not value, because actionTriggered is emitted before the slider
    // copies its new position into its value. The elapsed time is then updated at once, without
    // waiting for the next setPosition.
    m_player.seek(m_seek->sliderPosition());
    showTimes(m_seek->sliderPosition() / 1000.0);
}

void PlayerPanel::showTimes(double elapsed) {
    // Only the elapsed label changes here; the one on the right belongs to setDuration and
    // setTimeLeft.
    m_elapsed->setText(formatTime(elapsed));
}

} // namespace tundrex
