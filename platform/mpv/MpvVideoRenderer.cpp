#include "platform/mpv/MpvVideoRenderer.h"

#include "platform/mpv/MpvPlayer.h"
#include "platform/mpv/MpvProperties.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace tundrex {

namespace {

// Async replies of this switch carry tickets from this range, apart from other callers'.
constexpr quint64 kTicketBase = 0x5649444f00000000ull;
constexpr int kReleaseTimeoutMs = 3000;

void* getProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

MpvVideoRenderer::MpvVideoRenderer(MpvPlayer& engine) : m_engine(engine) {
    connect(&m_engine, &MpvPlayer::asyncReply, this, &MpvVideoRenderer::onAsyncReply);
    m_engine.addListener(m_stopWatch);
    // The render context must be gone before the engine is: the program may quit (and drop its
    // engine) while a video window still draws.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (QOpenGLWidget* view = m_owner) {
                view->makeCurrent();
                releaseNow(view);
                view->doneCurrent();
                emit released(view);
            }
        });
    m_releaseTimeout.setSingleShot(true);
    m_releaseTimeout.setInterval(kReleaseTimeoutMs);
    connect(&m_releaseTimeout, &QTimer::timeout, this, [this] {
        // The engine did not answer: leave the render context the slow way.
        if (m_releasing) finishRelease(/*switchNow=*/true);
    });
}

MpvVideoRenderer::~MpvVideoRenderer() {
    m_engine.removeListener(m_stopWatch);
    if (!m_context) return;
    QOpenGLWidget* view = m_owner;
    if (view && view->context()) view->makeCurrent();
    releaseNow(view);
    if (view && view->context()) view->doneCurrent();
}

void MpvVideoRenderer::attach(QOpenGLWidget* view) {
    if (!m_engine.isValid() || m_owner == view) return;
    if (m_context) {
        // The previous window is still letting go of the engine; this one follows it.
        m_waiting = view;
        return;
    }
    if (!createContext(view)) return;
    // The render context exists before the output is switched to it: the render output
    // refuses to start without one, and the engine would drop the video track.
    m_engine.setPropertyAsync(mpvprop::kVideoOutput, mpvprop::kVideoToWindow, kTicketBase);
    // Should the engine have turned video off meanwhile, the track comes back with the window.
    if (!m_savedTrack.isEmpty() && m_engine.propertyText(mpvprop::kVideoTrack) == mpvprop::kNoTrack)
        m_engine.setPropertyAsync(mpvprop::kVideoTrack, m_savedTrack.toUtf8().constData(),
                                  kTicketBase);
    m_savedTrack.clear();
}

bool MpvVideoRenderer::createContext(QOpenGLWidget* view) {
    mpv_opengl_init_params glInit{&getProcAddress, nullptr};
    const char* apiType = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(apiType)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_handle* engine = m_engine.handle();
    mpv_render_context* context = nullptr;
    if (!engine || m_engine.api().render_context_create(&context, engine, params) < 0 || !context)
        return false;
    m_context = context;
    m_owner = view;
    m_releasing = false;
    m_engine.api().render_context_set_update_callback(m_context, &MpvVideoRenderer::onRenderUpdate,
                                                      this);
    return true;
}

bool MpvVideoRenderer::isEngineValid() const {
    return m_engine.isValid();
}

bool MpvVideoRenderer::isStopped() const {
    return m_engine.phase() == PlayerPhase::Stopped;
}

bool MpvVideoRenderer::render(const QOpenGLWidget* view, int fbo, int width, int height) {
    if (!isAttached(view)) return false;
    mpv_opengl_fbo target{fbo, width, height, 0};
    int flipY = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    return m_engine.api().render_context_render(m_context, params) >= 0;
}

void MpvVideoRenderer::onRenderUpdate(void* context) {
    // Any thread: only queue a repaint onto the GUI thread.
    auto* self = static_cast<MpvVideoRenderer*>(context);
    QMetaObject::invokeMethod(
        self,
        [self] {
            if (self->m_owner && self->m_context) self->m_owner->update();
        },
        Qt::QueuedConnection);
}

void MpvVideoRenderer::saveVideoTrack() {
    const std::string track = m_engine.propertyText(mpvprop::kVideoTrack).value_or("");
    if (!track.empty() && track != mpvprop::kNoTrack) m_savedTrack = QString::fromStdString(track);
}

void MpvVideoRenderer::release(QOpenGLWidget* view) {
    if (m_waiting == view) m_waiting = nullptr;
    if (m_owner != view || !m_context) {
        emit released(view);
        return;
    }
    if (m_releasing) return;
    m_releasing = true;
    // Freeing the render context while the render output still uses it turns video off for
    // good. So the output goes back to null first (asynchronously: a synchronous video
    // reconfiguration stalls the GUI thread), and the context is freed after the reply.
    saveVideoTrack();
    m_releaseTicket = kTicketBase + ++m_ticketCount;
    if (!m_engine.setPropertyAsync(mpvprop::kVideoOutput, mpvprop::kVideoToNothing,
                                   m_releaseTicket))
        finishRelease(/*switchNow=*/true);
    else
        m_releaseTimeout.start();
}

void MpvVideoRenderer::onAsyncReply(quint64 userdata, int) {
    if (m_releasing && userdata == m_releaseTicket) finishRelease(/*switchNow=*/false);
}

void MpvVideoRenderer::finishRelease(bool switchNow) {
    m_releaseTimeout.stop();
    QOpenGLWidget* view = m_owner;
    if (switchNow && m_engine.handle())
        m_engine.api().set_property_string(m_engine.handle(), mpvprop::kVideoOutput,
                                           mpvprop::kVideoToNothing);
    if (view && view->context()) {
        view->makeCurrent();
        freeContext();
        view->doneCurrent();
    } else {
        freeContext();
    }
    if (view) emit released(view);
    handOnToWaitingView(Qt::DirectConnection);
}

void MpvVideoRenderer::releaseNow(QOpenGLWidget* view) {
    if (m_waiting == view) m_waiting = nullptr;
    if (m_owner != view || !m_context) return;
    saveVideoTrack();
    if (m_engine.handle())
        m_engine.api().set_property_string(m_engine.handle(), mpvprop::kVideoOutput,
                                           mpvprop::kVideoToNothing);
    freeContext();
    handOnToWaitingView(Qt::QueuedConnection);
}

void MpvVideoRenderer::handOnToWaitingView(Qt::ConnectionType connection) {
    QPointer<QOpenGLWidget> next = m_waiting;
    m_waiting = nullptr;
    if (!next) return;
    if (connection == Qt::DirectConnection)
        emit attachable(next);
    else
        QMetaObject::invokeMethod(
            this,
            [this, next] {
                if (next) emit attachable(next);
            },
            Qt::QueuedConnection);
}

void MpvVideoRenderer::freeContext() {
    m_releaseTimeout.stop();
    if (m_context) m_engine.api().render_context_free(m_context);
    m_context = nullptr;
    m_owner = nullptr;
    m_releasing = false;
}

} // namespace tundrex
