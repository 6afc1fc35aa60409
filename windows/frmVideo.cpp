#include "windows/frmVideo.h"

#include "windows/ProgramIcon.h"
#include "windows/Twips.h"
#include "windows/VideoView.h"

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
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_DefaultRealVideo = new VideoView(engine, this);
    m_DefaultRealVideo->setObjectName(QStringLiteral("DefaultRealVideo"));
    // The design place; the resize rule replaces it as soon as the window loads.
    m_DefaultRealVideo->setGeometry(twipsToPixels(120), twipsToPixels(120), twipsToPixels(6615),
                                    twipsToPixels(5055));
    resize(twipsToPixels(kDesignClientWidth), twipsToPixels(kDesignClientHeight));
    ResizeVideoControl();
    connect(m_DefaultRealVideo, &VideoView::released, this, [this] {
        m_released = true;
        if (m_closing) deleteLater();
    });
}

void frmVideo::ResizeVideoControl() {
    const VideoControlExtent extent =
        VideoControlExtentFor(pixelsToTwips(width()), pixelsToTwips(height()));
    m_DefaultRealVideo->setGeometry(twipsToPixels(extent.left), twipsToPixels(extent.top),
                                    twipsToPixels(extent.width), twipsToPixels(extent.height));
}

void frmVideo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeVideoControl();
}

void frmVideo::closeEvent(QCloseEvent* event) {
    // Closing unloads the window, but not at once: the engine must first leave this window's
    // render context (asynchronously, so the GUI does not stall), and then the window goes.
    // Playback is not interrupted. Until then the window is closed in every other respect.
    event->accept();
    if (m_closing) return;
    m_closing = true;
    if (!m_released) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_DefaultRealVideo->release();
    }
}

} // namespace tundrex
