#pragma once

#include <QOpenGLWidget>
#include <QPointer>

namespace tundrex {

class MpvVideoRenderer;

// The video image area: the picture of one engine, drawn by the engine's video renderer. With
// no renderer (or before the engine lets it draw), and while playback is stopped, it shows black.
class VideoView : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit VideoView(MpvVideoRenderer* renderer, QWidget* parent = nullptr);
    ~VideoView() override;

    // Hands the picture back to the engine's null output; released() follows.
    void release();
    // True while the engine draws into this view.
    bool isAttached() const;

signals:
    void released();
    // A frame of the engine's picture was drawn.
    void frameRendered();
    void doubleClicked();
    // The mouse moved over the view (only told while mouse tracking is on, or a button is down).
    void mouseMoved();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void onReleased();
    void onAttachable();

    QPointer<MpvVideoRenderer> m_renderer;
    bool m_released = false;
    bool m_releaseRequested = false;
};

} // namespace tundrex
