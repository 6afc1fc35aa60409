#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>

struct mpv_render_context;

namespace tundrex {

class MpvPlayer;
class VideoView;

// Switches one engine's video output between the null output (no video window: the clip keeps
// its timing and nothing is drawn) and the render API (a video window draws the picture).
// One engine has at most one render context, so one view draws at a time; a view that opens
// while the previous one is still letting go waits for it. Lives as a child of its engine.
class VideoOutput : public QObject {
    Q_OBJECT

public:
    // The switch of `engine`, created on first use.
    static VideoOutput& of(MpvPlayer& engine);

    // Called by a view with its OpenGL context current: creates the render context and moves
    // the engine's video onto it, or queues the view until the previous one has let go.
    void attach(VideoView* view);
    // Starts moving the engine's video back to the null output; the view's render context is
    // freed once the engine has left it, and then the view is told (VideoView::onReleased).
    void release(VideoView* view);
    // For a view that goes away at once: leaves the render context synchronously.
    void releaseNow(VideoView* view);

    mpv_render_context* renderContext(const VideoView* view) const;
    bool isAttached(const VideoView* view) const { return m_owner == view && m_context; }
    bool isBusy() const { return m_context != nullptr; }

private:
    explicit VideoOutput(MpvPlayer& engine);
    bool createContext(VideoView* view);
    void freeContext();
    void onAsyncReply(quint64 userdata, int error);
    void finishRelease(bool switchNow);
    static void onRenderUpdate(void* context);

    MpvPlayer& m_engine;
    mpv_render_context* m_context = nullptr;
    QPointer<VideoView> m_owner;   // the view whose context m_context is
    QPointer<VideoView> m_waiting; // a view that opened while the owner was letting go
    bool m_releasing = false;
    quint64 m_releaseTicket = 0; // the async reply that ends the current release
    quint64 m_ticketCount = 0;
    QString m_savedVid;      // the video track before the window closed
    QTimer m_releaseTimeout; // a release the engine does not answer ends anyway
};

} // namespace tundrex
