#pragma once

#include "core/Player.h"
#include "platform/mpv/MpvOnScreenDisplay.h"

#include <QObject>
#include <QOpenGLWidget>
#include <QPointer>
#include <QString>
#include <QTimer>

struct mpv_render_context;

namespace tundrex {

class MpvPlayer;

// Switches one engine's video output between the null output (no video window: the clip keeps
// its timing and nothing is drawn) and the render API (a view draws the picture in OpenGL).
// One engine has at most one render context, so one view draws at a time; a view that opens
// while the previous one is still letting go waits for it (attachable() tells it when).
// Made and owned by its engine (MpvPlayer::videoRenderer()).
class MpvVideoRenderer : public QObject {
    Q_OBJECT

public:
    explicit MpvVideoRenderer(MpvPlayer& engine);
    ~MpvVideoRenderer() override;

    // Called by a view with its OpenGL context current: creates the render context and moves
    // the engine's video onto it, or queues the view until the previous one has let go.
    void attach(QOpenGLWidget* view);
    // Starts moving the engine's video back to the null output; the view's render context is
    // freed once the engine has left it, and then released(view) follows.
    void release(QOpenGLWidget* view);
    // For a view that goes away at once (its OpenGL context current): leaves the render
    // context synchronously.
    void releaseNow(QOpenGLWidget* view);
    // Draws the engine's current picture into the view's framebuffer `fbo` of the given size in
    // device pixels, with the view's OpenGL context current. False when nothing was drawn.
    bool render(const QOpenGLWidget* view, int fbo, int width, int height);

    bool isAttached(const QOpenGLWidget* view) const { return m_owner == view && m_context; }
    // Whether the engine started, and whether it plays nothing (a view then shows black).
    bool isEngineValid() const;
    bool isStopped() const;
    bool isBusy() const { return m_context != nullptr; }
    // What the engine draws over the picture.
    MpvOnScreenDisplay& onScreenDisplay() { return m_display; }

signals:
    // Playback stopped: the last picture is no longer the engine's.
    void stopped();
    // The engine has let go of `view`: its render context is gone.
    void released(QOpenGLWidget* view);
    // The view that waited may attach now.
    void attachable(QOpenGLWidget* view);

private:
    bool createContext(QOpenGLWidget* view);
    void freeContext();
    void saveVideoTrack();
    void onAsyncReply(quint64 userdata, int error);
    void finishRelease(bool switchNow);
    void handOnToWaitingView(Qt::ConnectionType connection);
    static void onRenderUpdate(void* context);

    // A stop of the engine, as the renderer's stopped().
    struct StopWatch final : PlayerListener {
        explicit StopWatch(MpvVideoRenderer& renderer) : renderer(renderer) {}
        void phaseChanged(PlayerPhase phase) override {
            if (phase == PlayerPhase::Stopped) emit renderer.stopped();
        }
        MpvVideoRenderer& renderer;
    };

    MpvPlayer& m_engine;
    StopWatch m_stopWatch{*this};
    MpvOnScreenDisplay m_display{m_engine};
    mpv_render_context* m_context = nullptr;
    QPointer<QOpenGLWidget> m_owner;   // the view whose context m_context is
    QPointer<QOpenGLWidget> m_waiting; // a view that opened while the owner was letting go
    bool m_releasing = false;
    quint64 m_releaseTicket = 0; // the async reply that ends the current release
    quint64 m_ticketCount = 0;
    QString m_savedTrack;    // the video track before the window closed
    QTimer m_releaseTimeout; // a release the engine does not answer ends anyway
};

} // namespace tundrex
