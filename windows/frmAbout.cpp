/*
 * Builds the About box, a fixed-size dialog whose places are given in twips and converted to
 * pixels. The constructor does nearly all the work: it places the labels, separator and buttons,
 * then chooses one font size from the finished label boxes, and last fills in title and version.
 * The settings, process starter and messages are kept as references for the System Info button, so
 * they must outlive the dialog.
 */
#include "windows/frmAbout.h"

#include "windows/SystemInfo.h"
#include "windows/Twips.h"
#include "windows/WindowIcon.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

// The program's version comes from the project's version, through the build.
#if !defined(TUNDREX_VERSION_MAJOR) || !defined(TUNDREX_VERSION_MINOR) ||                          \
    !defined(TUNDREX_VERSION_PATCH)
#error "the build gives the program's version numbers"
#endif

namespace tundrex {

namespace {

QRect TwipsRect(float left, float top, float width, float height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

// The palette is fixed to black so that the desktop's text colour does not apply. The label
// belongs to its parent, which deletes it.
QLabel* BlackLabel(QWidget* parent, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

QWidget* LineWidget(QWidget* parent, const QColor& colour, const QRect& place) {
    auto* line = new QWidget(parent);
    line->setGeometry(place);
    // A plain child widget does not paint its palette's background by itself; without this the
    // line would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

// The design's texts were laid out for an 8-point font (11 pixels); with the desktop's own
// font family the largest size up to that at which every text fits its box is taken.
QFont FittingFont(const QFont& base, const std::initializer_list<QLabel*>& labels) {
    QFont font = base;
    for (int pixels = 11; pixels >= 7; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (QLabel* label : labels) {
            // The height of 10000 leaves the wrapped text free to grow downwards, so the result
            // shows the height it really needs. The width can still exceed the label's when a
            // single word is too long to wrap.
            const QRect needed = metrics.boundingRect(
                QRect(0, 0, label->width(), 10000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                label->text());
            if (needed.height() > label->height() || needed.width() > label->width()) fits = false;
        }
        if (fits) break;
    }
    return font;
}

} // namespace

QString VersionLine(int major, int minor, int revision) {
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

frmAbout::frmAbout(const QString& appTitle, Settings& registry, ProcessStarter& starter,
                   Messages& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_appTitle(appTitle), m_registry(registry), m_starter(starter), m_messages(messages) {
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(TwipsToPixels(5730), TwipsToPixels(3555));
    setSizeGripEnabled(false);
    setWindowIcon(WindowIcon());

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(WindowIcon().pixmap(32, 32));
    // The box takes the size of its picture.
    picIcon->setGeometry(TwipsToPixels(240), TwipsToPixels(240), 32, 32);

    lblTitle = BlackLabel(this, QString(), TwipsRect(1050, 240, 3885, 480));
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblVersion = BlackLabel(this, QString(), TwipsRect(1050, 780, 3885, 225));
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblDescription =
        BlackLabel(this, QString::fromUtf8(kAboutDescription), TwipsRect(1080, 1080, 3885, 1170));
    lblDescription->setObjectName(QStringLiteral("lblDescription"));

    // The etched separator: a grey line of one pixel over a white one of two.
    Line1_1 = LineWidget(this, QColor(128, 128, 128),
                         QRect(TwipsToPixels(90), TwipsToPixels(2445),
                               TwipsToPixels(5654) - TwipsToPixels(90) + 1, 1));
    Line1_1->setObjectName(QStringLiteral("Line1_1"));
    Line1_0 = LineWidget(this, Qt::white,
                         QRect(TwipsToPixels(105), TwipsToPixels(2460),
                               TwipsToPixels(5654) - TwipsToPixels(105) + 1, 2));
    Line1_0->setObjectName(QStringLiteral("Line1_0"));
    // A sibling made later lies on top, so the white line would cover the grey one wherever the
    // two overlap. Both widths are taken between converted ends plus one, so both lines end on the
    // same pixel column.
    Line1_1->raise();

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(TwipsRect(4245, 2625, 1260, 345));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(TwipsRect(4260, 3075, 1245, 345));
    // An auto-default button would take over Enter while it has the focus; this leaves Enter to
    // OK.
    cmdSysInfo->setAutoDefault(false);

    lblDisclaimer =
        BlackLabel(this, QString::fromUtf8(kAboutDisclaimer), TwipsRect(255, 2640, 3870, 825));
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));

    // Only the two long texts decide the size; the version label and the buttons then follow it.
    const QFont textFont = FittingFont(font(), {lblDescription, lblDisclaimer});
    for (QWidget* control : std::initializer_list<QWidget*>{lblVersion, lblDescription,
                                                            lblDisclaimer, cmdOK, cmdSysInfo})
        control->setFont(textFont);
    QFont titleFont = textFont;
    // The title stays 5 pixels larger than the text: 16 beside 11, or 12 beside 7.
    titleFont.setPixelSize(textFont.pixelSize() + 5);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);

    // OK is the default button (Enter) and, through the dialog's reject, the cancel (Esc).
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
    cmdOK->setFocus();

    setWindowTitle(QStringLiteral("About ") + m_appTitle);
    lblVersion->setText(
        VersionLine(TUNDREX_VERSION_MAJOR, TUNDREX_VERSION_MINOR, TUNDREX_VERSION_PATCH));
    lblTitle->setText(m_appTitle);
}

void frmAbout::StartSysInfo() {
    // The namespace is spelled out because the method hides the free function of the same name.
    tundrex::StartSysInfo(m_registry, m_starter, m_messages, m_appTitle);
}

} // namespace tundrex
