#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;

namespace tundrex {

class MpvVideoRenderer;
class VideoView;

// Where the image area goes in a client area of `clientSize` pixels: it keeps 8 pixels from
// every edge, and collapses to zero rather than go negative.
QRect videoViewPlace(const QSize& clientSize);

// The video window: the picture of the engine whose renderer it is given, filling the window
// less a margin (the whole screen, without margin, in full screen). Closing it deletes it, once
// the engine has its video back on the null output.
class VideoWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kDesignClientSize{454, 355};

    explicit VideoWindow(MpvVideoRenderer* renderer, QWidget* parent = nullptr);

    // There is at most one video window: this loads and shows it on `renderer`, or shows and
    // activates the one that is open. Modeless, with no owner.
    static VideoWindow* showOrActivate(MpvVideoRenderer* renderer);
    // The open video window, or nullptr (a window that is closing no longer counts).
    static VideoWindow* openWindow();

    void layoutVideoView();
    // True from the close until the window is gone: it is no longer the open video window.
    bool isClosing() const { return m_closing; }

    // Full screen and back to the window as it was (maximized or not).
    void toggleFullScreen();
    void leaveFullScreen();
    // What a right click shows: these menus (the main window's Audio and Subtitles).
    void setContextMenus(const QList<QMenu*>& menus) { m_contextMenus = menus; }

    // Where playback is (position, length, chapter), over the picture for a moment, when the
    // video window is full screen; nothing otherwise (the main window shows the time). Called
    // after a seek, a chapter step, a change of speed or track and any key of the player.
    static void showPlaceInFullScreen();

signals:
    // A file, folder or URL was dropped on the window; the main window opens it.
    void clipDropped(const QByteArray& source);
    // A subtitle file was dropped: it is loaded for the entry that plays.
    void subtitleDropped(const QByteArray& path);
    // The window went to full screen or left it, or closed (it is then no longer full screen).
    void fullScreenChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPlace();

    QPointer<MpvVideoRenderer> m_renderer;
    VideoView* m_videoView = nullptr;
    bool m_closing = false;
    bool m_released = false;
    bool m_maximizedBeforeFullScreen = false;
    QList<QMenu*> m_contextMenus;
    QElapsedTimer m_placeShownByMouse; // a moving mouse shows the place again now and then
};

} // namespace tundrex
