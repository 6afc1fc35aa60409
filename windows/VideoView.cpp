#include "windows/VideoView.h"

#include "platform/MpvPlayer.h"
#include "windows/VideoOutput.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <mpv/render_gl.h>

namespace tundrex {

VideoView::VideoView(MpvPlayer* engine, QWidget* parent)
    : QOpenGLWidget(parent), m_engine(engine) {}

VideoView::~VideoView() {
    if (m_engine && !m_released) {
        // Going away without the asynchronous hand-back: the render context needs this
        // widget's OpenGL context, so it is left here and now.
        makeCurrent();
        VideoOutput::of(*m_engine).releaseNow(this);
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
    VideoOutput::of(*m_engine).release(this);
}

bool VideoView::isAttached() const {
    return m_engine && VideoOutput::of(*m_engine).isAttached(this);
}

void VideoView::onReleased() {
    m_released = true;
    emit released();
}

void VideoView::onAttachable() {
    if (m_releaseRequested || !m_engine || !context()) return;
    makeCurrent();
    VideoOutput::of(*m_engine).attach(this);
    doneCurrent();
    update();
}

void VideoView::initializeGL() {
    if (m_engine && m_engine->isValid() && !m_releaseRequested)
        VideoOutput::of(*m_engine).attach(this);
}

void VideoView::paintGL() {
    mpv_render_context* renderContext =
        m_engine ? VideoOutput::of(*m_engine).renderContext(this) : nullptr;
    if (!renderContext) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()),
                       static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), 0};
    int flipY = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(renderContext, params) >= 0) {
        ++m_framesRendered;
        emit frameRendered();
    }
}

} // namespace tundrex
