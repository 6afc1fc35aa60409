/*
 * Turns key events anywhere in the application into player commands. One filter on the application
 * object sees key presses, releases and shortcut overrides before the widgets do; eventFilter
 * looks the key up in the table through actionFor, asks serves whether the receiving widget
 * counts, and emits triggered. A key that is taken goes no further, and one that is not goes on as
 * usual. Nothing is remembered between events, so each is judged by its own key, modifiers and
 * receiver.
 */
#include "app/PlayerKeys.h"

#include "windows/VideoWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tundrex {

namespace {

struct KeyBinding {
    int key;
    Qt::KeyboardModifiers modifiers;
    // A row that names only a command leaves seconds at 0; {C::SeekBack, 5} fills in both.
    PlayerKeys::Action action;
};

using C = PlayerKeys::Command;

// The one key table of the program.
const KeyBinding kBindings[] = {
    {Qt::Key_Space, Qt::NoModifier, {C::PlayPause}},
    {Qt::Key_Left, Qt::NoModifier, {C::SeekBack, 5}},
    {Qt::Key_Right, Qt::NoModifier, {C::SeekForward, 5}},
    {Qt::Key_Left, Qt::ShiftModifier, {C::SeekBack, 1}},
    {Qt::Key_Right, Qt::ShiftModifier, {C::SeekForward, 1}},
    {Qt::Key_Down, Qt::NoModifier, {C::SeekBack, 60}},
    {Qt::Key_Up, Qt::NoModifier, {C::SeekForward, 60}},
    {Qt::Key_9, Qt::NoModifier, {C::VolumeDown}},
    {Qt::Key_0, Qt::NoModifier, {C::VolumeUp}},
    {Qt::Key_VolumeDown, Qt::NoModifier, {C::VolumeDown}},
    {Qt::Key_VolumeUp, Qt::NoModifier, {C::VolumeUp}},
    {Qt::Key_M, Qt::NoModifier, {C::ToggleMute}},
    {Qt::Key_VolumeMute, Qt::NoModifier, {C::ToggleMute}},
    {Qt::Key_PageUp, Qt::NoModifier, {C::PreviousChapter}},
    {Qt::Key_PageDown, Qt::NoModifier, {C::NextChapter}},
    {Qt::Key_O, Qt::ControlModifier, {C::Open}},
    {Qt::Key_Q, Qt::ControlModifier, {C::Quit}},
    {Qt::Key_BracketLeft, Qt::NoModifier, {C::Slower}},
    {Qt::Key_BracketRight, Qt::NoModifier, {C::Faster}},
    {Qt::Key_Backspace, Qt::NoModifier, {C::NormalSpeed}},
    {Qt::Key_F, Qt::NoModifier, {C::ToggleFullScreen}},
    {Qt::Key_F11, Qt::NoModifier, {C::ToggleFullScreen}},
    {Qt::Key_Return, Qt::AltModifier, {C::ToggleFullScreen}},
    {Qt::Key_Enter, Qt::AltModifier, {C::ToggleFullScreen}},
    {Qt::Key_Escape, Qt::NoModifier, {C::LeaveFullScreen}},
    {Qt::Key_J, Qt::NoModifier, {C::NextSubtitle}},
    {Qt::Key_J, Qt::ShiftModifier, {C::PreviousSubtitle}},
    {Qt::Key_V, Qt::NoModifier, {C::ToggleSubtitles}},
    // "#" is Shift+3 on some layouts and a key of its own on others.
    {Qt::Key_NumberSign, Qt::NoModifier, {C::NextAudio}},
    {Qt::Key_NumberSign, Qt::ShiftModifier, {C::NextAudio}},
    {Qt::Key_Z, Qt::NoModifier, {C::SubtitleDelayDown}},
    {Qt::Key_X, Qt::NoModifier, {C::SubtitleDelayUp}},
};

// Held down, a key repeats its seek or volume step; a toggle happens once per press.
bool repeats(C command) {
    switch (command) {
    case C::SeekBack:
    case C::SeekForward:
    case C::VolumeDown:
    case C::VolumeUp:
    case C::Slower:
    case C::Faster:
    case C::PreviousChapter:
    case C::NextChapter:
    case C::SubtitleDelayDown:
    case C::SubtitleDelayUp:
        return true;
    // A command missing from the list above fires once per press, however long its key is held.
    default:
        return false;
    }
}

bool isTextField(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) ||
        qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // A combo box that only offers a list takes no typing, so it does not count as a text field
    // and the player keeps its keys.
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

} // namespace

std::optional<PlayerKeys::Action> PlayerKeys::actionFor(int key, Qt::KeyboardModifiers modifiers) {
    // The rest must match a row exactly. Keypad 9 arrives as Key_9 with KeypadModifier and still
    // finds VolumeDown, while Ctrl+9 matches no row and gives nullopt.
    modifiers &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    for (const KeyBinding& binding : kBindings)
        if (binding.key == key && binding.modifiers == modifiers) return binding.action;
    return std::nullopt;
}

PlayerKeys::PlayerKeys(QWidget* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {
    qApp->installEventFilter(this);
}

PlayerKeys::~PlayerKeys() {
    // qApp is null once the application object is gone, and then there is no filter left to
    // remove.
    if (qApp) qApp->removeEventFilter(this);
}

bool PlayerKeys::serves(QWidget* receiver) const {
    if (isTextField(receiver)) return false;
    // A dialog or an open menu is a window of its own, so window() returns that one for the
    // widgets inside it and the test below fails.
    QWidget* window = receiver->window();
    return window == m_mainWindow || qobject_cast<VideoWindow*>(window);
}

bool PlayerKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The window system's window sees the key before the widget it goes to: only widgets count.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease &&
         type != QEvent::ShortcutOverride) ||
        !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<Action> action = actionFor(key->key(), key->modifiers());
    if (!action || !serves(static_cast<QWidget*>(watched))) return false;
    // Qt sends this event first to ask whether the widget wants the key instead of a shortcut.
    // Nothing is emitted here, as the key press that follows does it; emitting in both places
    // would run the command twice.
    if (type == QEvent::ShortcutOverride) {
        key->accept(); // the key comes as a key press, ahead of any shortcut
        return true;
    }
    // An auto-repeat of a toggle emits nothing but is still swallowed below, so holding Space does
    // not press a focused button.
    if (type == QEvent::KeyPress && (!key->isAutoRepeat() || repeats(action->command)))
        emit triggered(*action);
    return true; // the focused control never sees it (nor its release)
}

} // namespace tundrex
