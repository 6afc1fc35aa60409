#include "windows/VideoOutput.h"

#include "platform/MpvPlayer.h"
#include "platform/MpvProperties.h"
#include "windows/VideoView.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace tundrex {

namespace {

// Async replies of this switch carry tickets from this range, apart from other callers'.
constexpr quint64 kTicketBase = 0x5649444f00000000ull;
constexpr int kReleaseTimeoutMs = 3000;

void* getProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

QString propertyText(mpv_handle* handle, const char* name) {
    char* value = mpv_get_property_string(handle, name);
    if (!value) return {};
    QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}

} // namespace

VideoOutput& VideoOutput::of(MpvPlayer& engine) {
    if (auto* existing = engine.findChild<VideoOutput*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new VideoOutput(engine);
}

VideoOutput::VideoOutput(MpvPlayer& engine) : QObject(&engine), m_engine(engine) {
    connect(&m_engine, &MpvPlayer::asyncReply, this, &VideoOutput::onAsyncReply);
    // The render context must be gone before the engine is: the program may quit (and drop its
    // engines) while a video window still draws.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (VideoView* view = m_owner) {
                view->makeCurrent();
                releaseNow(view);
                view->doneCurrent();
                view->onReleased();
            }
        });
    m_releaseTimeout.setSingleShot(true);
    m_releaseTimeout.setInterval(kReleaseTimeoutMs);
    connect(&m_releaseTimeout, &QTimer::timeout, this, [this] {
        // The engine did not answer: leave the render context the slow way.
        if (m_releasing) finishRelease(/*switchNow=*/true);
    });
}

mpv_render_context* VideoOutput::renderContext(const VideoView* view) const {
    return m_owner == view ? m_context : nullptr;
}

void VideoOutput::attach(VideoView* view) {
    if (!m_engine.isValid() || m_owner == view) return;
    if (m_context) {
        // The previous window is still letting go of the engine; this one follows it.
        m_waiting = view;
        return;
    }
    if (!createContext(view)) return;
    // The render context exists before the output is switched to it: the render output
    // refuses to start without one, and the engine would drop the video track.
    m_engine.setPropertyAsync(mpvprop::kVo, QStringLiteral("libmpv"), kTicketBase);
    // Should the engine have turned video off meanwhile, the track comes back with the window.
    if (!m_savedVid.isEmpty() &&
        propertyText(m_engine.handle(), mpvprop::kVid) == QLatin1String("no"))
        m_engine.setPropertyAsync(mpvprop::kVid, m_savedVid, kTicketBase);
    m_savedVid.clear();
}

bool VideoOutput::createContext(VideoView* view) {
    mpv_opengl_init_params glInit{&getProcAddress, nullptr};
    const char* apiType = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(apiType)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context* context = nullptr;
    if (mpv_render_context_create(&context, m_engine.handle(), params) < 0 || !context)
        return false;
    m_context = context;
    m_owner = view;
    m_releasing = false;
    mpv_render_context_set_update_callback(m_context, &VideoOutput::onRenderUpdate, this);
    return true;
}

void VideoOutput::onRenderUpdate(void* context) {
    // Any thread: only queue a repaint onto the GUI thread.
    auto* self = static_cast<VideoOutput*>(context);
    QMetaObject::invokeMethod(
        self,
        [self] {
            if (self->m_owner && self->m_context) self->m_owner->update();
        },
        Qt::QueuedConnection);
}

void VideoOutput::release(VideoView* view) {
    if (m_waiting == view) m_waiting = nullptr;
    if (m_owner != view || !m_context) {
        view->onReleased();
        return;
    }
    if (m_releasing) return;
    m_releasing = true;
    // Freeing the render context while the render output still uses it turns video off for
    // good. So the output goes back to null first (asynchronously: a synchronous video
    // reconfiguration stalls the GUI thread), and the context is freed after the reply.
    const QString vid = propertyText(m_engine.handle(), mpvprop::kVid);
    if (!vid.isEmpty() && vid != QLatin1String("no")) m_savedVid = vid;
    m_releaseTicket = kTicketBase + ++m_ticketCount;
    if (!m_engine.setPropertyAsync(mpvprop::kVo, QStringLiteral("null"), m_releaseTicket))
        finishRelease(/*switchNow=*/true);
    else
        m_releaseTimeout.start();
}

void VideoOutput::onAsyncReply(quint64 userdata, int) {
    if (m_releasing && userdata == m_releaseTicket) finishRelease(/*switchNow=*/false);
}

void VideoOutput::finishRelease(bool switchNow) {
    m_releaseTimeout.stop();
    VideoView* view = m_owner;
    if (switchNow) mpv_set_property_string(m_engine.handle(), mpvprop::kVo, "null");
    if (view && view->context()) {
        view->makeCurrent();
        freeContext();
        view->doneCurrent();
    } else {
        freeContext();
    }
    if (view) view->onReleased();
    if (VideoView* next = m_waiting) {
        m_waiting = nullptr;
        next->onAttachable();
    }
}

void VideoOutput::releaseNow(VideoView* view) {
    if (m_waiting == view) m_waiting = nullptr;
    if (m_owner != view || !m_context) return;
    const QString vid = propertyText(m_engine.handle(), mpvprop::kVid);
    if (!vid.isEmpty() && vid != QLatin1String("no")) m_savedVid = vid;
    mpv_set_property_string(m_engine.handle(), mpvprop::kVo, "null");
    freeContext();
    if (VideoView* next = m_waiting) {
        m_waiting = nullptr;
        QMetaObject::invokeMethod(next, &VideoView::onAttachable, Qt::QueuedConnection);
    }
}

void VideoOutput::freeContext() {
    m_releaseTimeout.stop();
    if (m_context) mpv_render_context_free(m_context);
    m_context = nullptr;
    m_owner = nullptr;
    m_releasing = false;
}

} // namespace tundrex
