/*
 * Draws the player button pictures as vector shapes through a custom icon engine. mediaIcon wraps
 * an engine for one picture in a QIcon, and Qt then calls paint or pixmap for the size and mode it
 * needs. Both end in the same drawing code, so a picture looks alike either way.
 */
#include "windows/MediaIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

namespace tundrex {

namespace {

// Drawn on a square of 16 units, centred in the rectangle asked for.
class MediaIconEngine : public QIconEngine {
public:
    explicit MediaIconEngine(MediaPicture picture) : m_picture(picture) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The palette is read at each paint, not stored, so a repaint picks up a changed colour
        // scheme. Active and selected icons look like normal ones.
        const QColor colour = QGuiApplication::palette().color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Normal, QPalette::ButtonText);
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // In a rectangle 40 wide and 32 high, side is 32: the origin moves 4 to the right and one
        // unit becomes 2 pixels.
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 16.0, side / 16.0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        switch (m_picture) {
        case MediaPicture::Play:
            painter->drawPolygon(QPolygonF({{4.5, 2.5}, {13.5, 8.0}, {4.5, 13.5}}));
            break;
        case MediaPicture::Pause:
            painter->drawRect(QRectF(3.5, 3.0, 3.0, 10.0));
            painter->drawRect(QRectF(9.5, 3.0, 3.0, 10.0));
            break;
        case MediaPicture::Stop:
            painter->drawRect(QRectF(3.5, 3.5, 9.0, 9.0));
            break;
        case MediaPicture::Volume:
        case MediaPicture::Muted:
            drawSpeaker(*painter, colour);
            break;
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents; without this fill, the area around the shape could
        // show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new MediaIconEngine(m_picture); }

private:
    void drawSpeaker(QPainter& painter, const QColor& colour) const {
        painter.drawPolygon(
            QPolygonF({{1.5, 5.5}, {4.5, 5.5}, {8.5, 2.0}, {8.5, 14.0}, {4.5, 10.5}, {1.5, 10.5}}));
        // The body was filled without an outline; the waves and the cross are strokes without a
        // fill. The pen width is in units too, so it grows with the icon. paint's restore undoes
        // both settings.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        if (m_picture == MediaPicture::Muted) {
            painter.drawLine(QPointF(10.5, 5.5), QPointF(15.0, 10.5));
            painter.drawLine(QPointF(15.0, 5.5), QPointF(10.5, 10.5));
            return;
        }
        // Two sound waves; angles in sixteenths of a degree.
        painter.drawArc(QRectF(6.5, 5.0, 5.0, 6.0), -55 * 16, 110 * 16);
        // Qt measures angles counterclockwise from three o'clock, so each arc runs from 55 degrees
        // below to 55 above, opening away from the speaker.
        painter.drawArc(QRectF(6.0, 2.5, 9.0, 11.0), -55 * 16, 110 * 16);
    }

    const MediaPicture m_picture;
};

} // namespace

QIcon mediaIcon(MediaPicture picture) {
    // The QIcon takes ownership of the engine.
    return QIcon(new MediaIconEngine(picture));
}

} // namespace tundrex
