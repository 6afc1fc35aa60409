/*
 * Draws the picture of an mpv renderer in a Qt OpenGL widget and controls when the widget joins
 * and leaves that renderer. It attaches in initializeGL or, if the engine is not valid by then, on
 * the attachable signal. Once a release is requested the view does not attach again.
 */
#include "windows/VideoView.h"

#include "platform/mpv/MpvVideoRenderer.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace tundrex {

VideoView::VideoView(MpvVideoRenderer* renderer, QWidget* parent)
    : QOpenGLWidget(parent), m_renderer(renderer) {
    if (!m_renderer) return;
    connect(renderer, &MpvVideoRenderer::released, this, [this](QOpenGLWidget* view) {
        if (view == this) onReleased();
    });
    connect(renderer, &MpvVideoRenderer::attachable, this, [this](QOpenGLWidget* view) {
        if (view == this) onAttachable();
    });
    // The last frame would stay up after a stop: the view is drawn again, black.
    connect(renderer, &MpvVideoRenderer::stopped, this, [this] { update(); });
}

VideoView::~VideoView() {
    if (m_renderer && !m_released) {
        // Going away without the asynchronous hand-back: the render context needs this
        // widget's OpenGL context, so it is left here and now.
        makeCurrent();
        m_renderer->releaseNow(this);
        doneCurrent();
    }
}

void VideoView::release() {
    if (m_released || m_releaseRequested) return;
    m_releaseRequested = true;
    if (!m_renderer) {
        // No renderer will answer, so released() is emitted inside this call. VideoWindow
        // therefore sets m_closing before it calls release().
        onReleased();
        return;
    }
    m_renderer->release(this);
}

bool VideoView::isAttached() const {
    return m_renderer && m_renderer->isAttached(this);
}

void VideoView::onReleased() {
    m_released = true;
    emit released();
}

void VideoView::onAttachable() {
    // Without a context the widget is not initialised yet; initializeGL attaches it later.
    if (m_releaseRequested || !m_renderer || !context()) return;
    makeCurrent();
    m_renderer->attach(this);
    doneCurrent();
    update();
}

void VideoView::initializeGL() {
    if (m_renderer && m_renderer->isEngineValid() && !m_releaseRequested) m_renderer->attach(this);
}

void VideoView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QOpenGLWidget::mouseDoubleClickEvent(event);
}

void VideoView::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved();
    QOpenGLWidget::mouseMoveEvent(event);
}

void VideoView::paintGL() {
    // isAttached() is false when the renderer is gone, so isStopped() is not reached on null.
    if (!isAttached() || m_renderer->isStopped()) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // The framebuffer is measured in device pixels: a view 440 wide at ratio 1.25 is rendered 550
    // wide.
    const qreal ratio = devicePixelRatioF();
    if (m_renderer->render(this, static_cast<int>(defaultFramebufferObject()),
                           static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)))
        emit frameRendered();
}

} // namespace tundrex
