#include "windows/frmVideo.h"

#include "windows/Twips.h"
#include "windows/VideoView.h"
#include "windows/WindowIcon.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPointer>
#include <QResizeEvent>

namespace tundrex {

VideoControlExtent VideoControlExtentFor(float clientWidth, float clientHeight) {
    VideoControlExtent extent{};
    extent.left = 120.0f;
    extent.top = 120.0f;
    extent.width = clientWidth > 240.0f ? clientWidth - 240.0f : 0.0f;
    extent.height = clientHeight > 240.0f ? clientHeight - 240.0f : 0.0f;
    return extent;
}

namespace {

QPointer<frmVideo>& OpenWindow() {
    static QPointer<frmVideo> window;
    return window;
}

} // namespace

frmVideo* frmVideo::ShowOrActivate(MpvPlayer* engine) {
    frmVideo* window = openWindow();
    if (!window) {
        window = new frmVideo(engine);
        OpenWindow() = window;
        window->show();
    } else {
        if (window->isMinimized()) window->showNormal();
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

frmVideo* frmVideo::openWindow() {
    frmVideo* window = OpenWindow();
    return window && !window->isClosing() ? window : nullptr;
}

frmVideo::frmVideo(MpvPlayer* engine, QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmVideo"));
    setWindowTitle(QStringLiteral("Video Window"));
    setWindowIcon(WindowIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_DefaultRealVideo = new VideoView(engine, this);
    m_DefaultRealVideo->setObjectName(QStringLiteral("DefaultRealVideo"));
    // The design place; the resize rule replaces it as soon as the window loads.
    m_DefaultRealVideo->setGeometry(TwipsToPixels(120), TwipsToPixels(120), TwipsToPixels(6615),
                                    TwipsToPixels(5055));
    resize(TwipsToPixels(kDesignClientWidth), TwipsToPixels(kDesignClientHeight));
    ResizeVideoControl();
    connect(m_DefaultRealVideo, &VideoView::released, this, [this] {
        m_released = true;
        if (m_closing) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

void frmVideo::ResizeVideoControl() {
    const VideoControlExtent extent =
        VideoControlExtentFor(PixelsToTwips(width()), PixelsToTwips(height()));
    m_DefaultRealVideo->setGeometry(TwipsToPixels(extent.left), TwipsToPixels(extent.top),
                                    TwipsToPixels(extent.width), TwipsToPixels(extent.height));
}

void frmVideo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeVideoControl();
}

void frmVideo::closeEvent(QCloseEvent* event) {
    if (m_released) {
        event->accept();
        return;
    }
    // The engine must leave this window's render context while the window still has it, so
    // the first close only starts that; the window closes for good as soon as the picture is
    // back on the null output (a moment later). Playback is not interrupted.
    event->ignore();
    if (!m_closing) {
        m_closing = true;
        m_DefaultRealVideo->release();
    }
}

} // namespace tundrex
