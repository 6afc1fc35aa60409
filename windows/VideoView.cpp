#include "windows/VideoView.h"

#include "platform/MpvPlayer.h"
#include "platform/MpvVideoRenderer.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace tundrex {

VideoView::VideoView(MpvPlayer* engine, QWidget* parent) : QOpenGLWidget(parent), m_engine(engine) {
    if (!m_engine) return;
    MpvVideoRenderer& renderer = m_engine->videoRenderer();
    connect(&renderer, &MpvVideoRenderer::released, this, [this](QOpenGLWidget* view) {
        if (view == this) onReleased();
    });
    connect(&renderer, &MpvVideoRenderer::attachable, this, [this](QOpenGLWidget* view) {
        if (view == this) onAttachable();
    });
    // The last frame would stay up after a stop: the view is drawn again, black.
    connect(m_engine, &MpvPlayer::playStateChanged, this, [this](int state) {
        if (static_cast<PlayState>(state) == PlayState::Stopped) update();
    });
}

VideoView::~VideoView() {
    if (m_engine && !m_released) {
        // Going away without the asynchronous hand-back: the render context needs this
        // widget's OpenGL context, so it is left here and now.
        makeCurrent();
        m_engine->videoRenderer().releaseNow(this);
        doneCurrent();
    }
}

void VideoView::release() {
    if (m_released || m_releaseRequested) return;
    m_releaseRequested = true;
    if (!m_engine) {
        onReleased();
        return;
    }
    m_engine->videoRenderer().release(this);
}

bool VideoView::isAttached() const {
    return m_engine && m_engine->videoRenderer().isAttached(this);
}

void VideoView::onReleased() {
    m_released = true;
    emit released();
}

void VideoView::onAttachable() {
    if (m_releaseRequested || !m_engine || !context()) return;
    makeCurrent();
    m_engine->videoRenderer().attach(this);
    doneCurrent();
    update();
}

void VideoView::initializeGL() {
    if (m_engine && m_engine->isValid() && !m_releaseRequested)
        m_engine->videoRenderer().attach(this);
}

void VideoView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QOpenGLWidget::mouseDoubleClickEvent(event);
}

void VideoView::paintGL() {
    if (!isAttached() || m_engine->playState() == PlayState::Stopped) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (m_engine->videoRenderer().render(this, static_cast<int>(defaultFramebufferObject()),
                                         static_cast<int>(width() * ratio),
                                         static_cast<int>(height() * ratio)))
        emit frameRendered();
}

} // namespace tundrex
