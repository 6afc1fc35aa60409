#include "windows/VideoWindow.h"

#include "platform/mpv/MpvVideoRenderer.h"
#include "windows/DroppedClip.h"
#include "windows/ProgramIcon.h"
#include "windows/VideoView.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>

namespace tundrex {

QRect videoViewPlace(const QSize& clientSize) {
    constexpr int kMargin = 8;
    return QRect(kMargin, kMargin, std::max(0, clientSize.width() - 2 * kMargin),
                 std::max(0, clientSize.height() - 2 * kMargin));
}

namespace {

// A mouse that keeps moving shows the place again at most this often.
constexpr qint64 kMouseShowIntervalMs = 250;

QPointer<VideoWindow>& theWindow() {
    static QPointer<VideoWindow> window;
    return window;
}

} // namespace

VideoWindow* VideoWindow::showOrActivate(MpvVideoRenderer* renderer) {
    VideoWindow* window = openWindow();
    if (!window) {
        window = new VideoWindow(renderer);
        theWindow() = window;
        window->show();
    } else {
        if (window->isMinimized()) window->showNormal();
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

VideoWindow* VideoWindow::openWindow() {
    VideoWindow* window = theWindow();
    return window && !window->isClosing() ? window : nullptr;
}

VideoWindow::VideoWindow(MpvVideoRenderer* renderer, QWidget* parent)
    : QWidget(parent, Qt::Window), m_renderer(renderer) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("VideoWindow"));
    setWindowTitle(QStringLiteral("Video Window"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    m_videoView = new VideoView(renderer, this);
    m_videoView->setObjectName(QStringLiteral("videoView"));
    resize(kDesignClientSize);
    layoutVideoView();
    connect(m_videoView, &VideoView::doubleClicked, this, &VideoWindow::toggleFullScreen);
    connect(m_videoView, &VideoView::mouseMoved, this, [this] {
        if (m_placeShownByMouse.isValid() && !m_placeShownByMouse.hasExpired(kMouseShowIntervalMs))
            return;
        m_placeShownByMouse.start();
        showPlace();
    });
    connect(m_videoView, &VideoView::released, this, [this] {
        m_released = true;
        if (m_closing) deleteLater();
    });
}

void VideoWindow::layoutVideoView() {
    if (isFullScreen()) {
        m_videoView->setGeometry(rect());
        return;
    }
    m_videoView->setGeometry(videoViewPlace(size()));
}

void VideoWindow::dragEnterEvent(QDragEnterEvent* event) {
    acceptDragOfClip(*event);
}

void VideoWindow::dropEvent(QDropEvent* event) {
    const QByteArray source = takeDroppedClip(*event);
    if (source.isEmpty()) return;
    if (isSubtitleFile(source))
        emit subtitleDropped(source);
    else
        emit clipDropped(source);
}

void VideoWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (m_contextMenus.isEmpty()) return;
    QMenu menu(this);
    menu.setObjectName("videoContextMenu");
    for (QMenu* submenu : m_contextMenus)
        if (submenu) menu.addMenu(submenu);
    menu.exec(event->globalPos());
}

void VideoWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutVideoView();
}

void VideoWindow::toggleFullScreen() {
    if (isFullScreen()) {
        leaveFullScreen();
        return;
    }
    m_maximizedBeforeFullScreen = isMaximized();
    showFullScreen();
}

void VideoWindow::leaveFullScreen() {
    if (!isFullScreen()) return;
    if (m_maximizedBeforeFullScreen)
        showMaximized();
    else
        showNormal();
}

void VideoWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // The margin goes in full screen and comes back after it, at the same size.
    layoutVideoView();
    // The mouse is followed in full screen only, where a move shows the place; back in the
    // window, the place goes at once.
    const bool fullScreen = isFullScreen();
    m_videoView->setMouseTracking(fullScreen);
    if (!fullScreen && m_renderer) m_renderer->onScreenDisplay().hide();
    emit fullScreenChanged();
}

void VideoWindow::keyPressEvent(QKeyEvent* event) {
    // The player's keys never come here (they are taken before); any other key shows the place.
    showPlace();
    QWidget::keyPressEvent(event);
}

void VideoWindow::showPlaceInFullScreen() {
    if (VideoWindow* window = openWindow()) window->showPlace();
}

void VideoWindow::showPlace() {
    if (isFullScreen() && m_renderer && m_videoView->isAttached())
        m_renderer->onScreenDisplay().showPlace();
}

void VideoWindow::closeEvent(QCloseEvent* event) {
    // Closing unloads the window, but not at once: the engine must first leave this window's
    // render context (asynchronously, so the GUI does not stall), and then the window goes.
    // Playback is not interrupted. Until then the window is closed in every other respect.
    event->accept();
    if (m_closing) return;
    m_closing = true;
    if (isFullScreen()) emit fullScreenChanged();
    if (!m_released) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_videoView->release();
    }
}

} // namespace tundrex
