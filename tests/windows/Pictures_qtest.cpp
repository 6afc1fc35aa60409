// The pictures the main window shows at the start: the player buttons' own, drawn at any size in
// the palette's colours, and the resource pictures read without Qt's image plugins.
#include "windows/MediaIcons.h"
#include "windows/ProgramIcon.h"
#include "windows/ResourcePicture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QtTest>

namespace tundrex::testing {

namespace {

// Whether any of Qt's image plugins (gif, ico, jpeg, ...) is loaded into this process.
bool imagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) qFatal("no /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}

// The pixels of a picture that are drawn, and whether all of them have `colour`'s hue.
struct Drawn {
    int count = 0;
    bool allInColour = true;
};
Drawn drawnPixels(const QImage& image, const QColor& colour) {
    Drawn drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128) continue;
            ++drawn.count;
            if (qAbs(pixel.red() - colour.red()) > 8 || qAbs(pixel.green() - colour.green()) > 8 ||
                qAbs(pixel.blue() - colour.blue()) > 8)
                drawn.allInColour = false;
        }
    return drawn;
}

const struct {
    MediaPicture picture;
    const char* name;
} kPictures[] = {
    {MediaPicture::Play, "play"},     {MediaPicture::Pause, "pause"}, {MediaPicture::Stop, "stop"},
    {MediaPicture::Volume, "volume"}, {MediaPicture::Muted, "muted"},
};

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    // First: the process has read no picture before.
    void resourcePicturesAreReadWithoutImagePlugins();
    void mediaPicturesAreDrawnInThePalettesColours();
};

// The property that makes the window's first pictures cheap: the window's icon and the button
// pictures are read by Qt's own readers; Qt's usual read of the same file loads every plugin.
void PicturesTest::resourcePicturesAreReadWithoutImagePlugins() {
    QVERIFY(!imagePluginLoaded());
    const QIcon icon = programIcon();
    QCOMPARE(icon.availableSizes(),
             (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    QVERIFY(!icon.pixmap(32, 32).isNull());
    QVERIFY(!imagePluginLoaded());
    // Not there, or not in the format named: nothing.
    QVERIFY(resourcePicture(QStringLiteral(":/tundrex/icons/none.png"), "png").isNull());
    QVERIFY(resourcePicture(QStringLiteral(":/tundrex/icons/tundrex-16.png"), "xpm").isNull());
    QVERIFY(!imagePluginLoaded());

    QVERIFY(!QPixmap(QStringLiteral(":/tundrex/icons/tundrex-16.png")).isNull());
    QVERIFY2(imagePluginLoaded(), "the usual read no longer loads the plugins: nothing to avoid");
}

void PicturesTest::mediaPicturesAreDrawnInThePalettesColours() {
    QPalette palette = QApplication::palette();
    const QColor normal(20, 90, 200);
    const QColor disabled(200, 60, 20);
    palette.setColor(QPalette::Normal, QPalette::ButtonText, normal);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    QApplication::setPalette(palette);

    QList<QImage> seen;
    for (const auto& p : kPictures) {
        const QIcon icon = mediaIcon(p.picture);
        const QImage small = icon.pixmap(QSize(16, 16)).toImage();
        const QImage large = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(small.size(), QSize(16, 16));
        const Drawn drawnSmall = drawnPixels(small, normal);
        const Drawn drawnLarge = drawnPixels(large, normal);
        QVERIFY2(drawnSmall.count >= 20 && drawnSmall.allInColour, p.name);
        // Drawn to the size, not scaled up from a small picture: about four times the pixels.
        QVERIFY2(drawnLarge.count > 3 * drawnSmall.count && drawnLarge.allInColour, p.name);
        // Something is left undrawn around it: a picture, not a filled square.
        QVERIFY2(drawnSmall.count < 16 * 16 * 2 / 3, p.name);
        const Drawn drawnDisabled =
            drawnPixels(icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage(), disabled);
        QVERIFY2(drawnDisabled.count >= 20 && drawnDisabled.allInColour, p.name);
        for (const QImage& other : seen)
            QVERIFY2(small != other, p.name);
        seen << small;
    }
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::PicturesTest)
#include "Pictures_qtest.moc"
