#include "windows/frmVideo.h"

#include "windows/Twips.h"
#include "windows/VideoView.h"
#include "windows/WindowIcon.h"

#include <QCloseEvent>
#include <QIcon>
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
    // The engine must leave this window's render context before it goes: hide now, close
    // for good when the picture is back on the null output. Playback is not interrupted.
    event->ignore();
    if (!m_closing) {
        m_closing = true;
        hide();
        m_DefaultRealVideo->release();
    }
}

} // namespace tundrex
