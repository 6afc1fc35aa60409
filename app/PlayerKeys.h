#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tundrex {

// The player's keys, as in other players, in the main and the video window. They are taken
// before the focused control sees them (Space plays or pauses, it never presses a button), but
// not inside dialogs, menus or text fields.
class PlayerKeys : public QObject {
    Q_OBJECT

public:
    enum class Command {
        PlayPause,
        SeekBack,    // by `seconds`
        SeekForward, // by `seconds`
        VolumeDown,  // by kVolumeStep
        VolumeUp,    // by kVolumeStep
        ToggleMute,
        PreviousChapter,
        NextChapter,
        Open,
        Quit,
        Slower, // the speed divided by kSpeedStep
        Faster, // the speed multiplied by kSpeedStep
        NormalSpeed,
        ToggleFullScreen,
        LeaveFullScreen,
        NextSubtitle,     // the subtitle tracks, then off, in turn
        PreviousSubtitle, // the same backwards
        ToggleSubtitles,
        NextAudio,
        SubtitleDelayDown, // by kSubtitleDelayStep
        SubtitleDelayUp,
    };
    struct Action {
        Command command;
        double seconds = 0; // of a seek
        bool operator==(const Action&) const = default;
    };

    static constexpr double kVolumeStep = 2;
    static constexpr double kSpeedStep = 1.1;
    static constexpr double kSubtitleDelayStep = 0.1;

    // The action of a key with its modifiers (the keypad's and the layout group's ignored), or
    // nullopt for a key that is not the player's.
    static std::optional<Action> actionFor(int key, Qt::KeyboardModifiers modifiers);

    // Serves `mainWindow` and every video window, through an application-wide event filter.
    explicit PlayerKeys(QWidget* mainWindow);
    ~PlayerKeys() override;

signals:
    void triggered(PlayerKeys::Action action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool serves(QWidget* receiver) const;

    QPointer<QWidget> m_mainWindow;
};

} // namespace tundrex
