/*
 * Builds the About dialog and passes its System Info button on to the shared start routine. The
 * constructor does nearly all the work: it places the controls at fixed pixel positions, picks a
 * font size at which the long texts fit, connects the buttons and finally fills in caption,
 * version and title. The long texts must be in their placed labels before the font is chosen,
 * because the choice measures them.
 */
#include "windows/AboutBox.h"

#include "windows/ProgramIcon.h"
#include "windows/SystemInfo.h"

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

QLabel* blackLabel(QWidget* parent, const QString& text, const QRect& place) {
    // The parent owns the label and deletes it along with itself.
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only the text colour is changed, on a copy of the label's palette, so the text stays black
    // whatever the desktop's colours are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

QWidget* lineWidget(QWidget* parent, const QColor& colour, const QRect& place) {
    auto* line = new QWidget(parent);
    line->setGeometry(place);
    // A plain child widget does not paint its own background by default; without this the line
    // would not show its colour.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

// The design's texts were laid out for an 8-point font (11 pixels); with the desktop's own
// font family the largest size up to that at which every text fits its box is taken.
QFont fittingFont(const QFont& base, const std::initializer_list<QLabel*>& labels) {
    QFont font = base;
    // Tries 11, 10, 9, 8 and 7 pixels in turn. If a text needs too much height at 11 and 10 but
    // all fit at 9, the loop stops with 9. If none of the sizes fits, the font leaves the loop at
    // 7 and a text can still be larger than its box.
    for (int pixels = 11; pixels >= 7; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (QLabel* label : labels) {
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

QString versionLine(int major, int minor, int revision) {
    // Each arg() fills the lowest-numbered marker left, so 1, 0, 16 becomes Version 1.0.16.
    // Numbers are not padded.
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

AboutBox::AboutBox(const QString& appTitle, Settings& settings, ProcessStarter& starter,
                   Messages& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_appTitle(appTitle), m_settings(settings), m_starter(starter), m_messages(messages) {
    // Settings, starter and messages are kept as references and used when System Info is pressed,
    // so they must outlive the box.
    setObjectName(QStringLiteral("aboutBox"));
    // The controls have absolute positions and no layout, so they would not adapt to another size.
    setFixedSize(382, 237);
    setSizeGripEnabled(false);
    setWindowIcon(programIcon());

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_iconLabel->setPixmap(programIcon().pixmap(32, 32));
    // The box takes the size of its picture.
    m_iconLabel->setGeometry(16, 16, 32, 32);

    m_titleLabel = blackLabel(this, QString(), QRect(70, 16, 259, 32));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_versionLabel = blackLabel(this, QString(), QRect(70, 52, 259, 15));
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_descriptionLabel =
        blackLabel(this, QString::fromUtf8(kAboutDescription), QRect(72, 72, 259, 78));
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));

    // The etched separator: a grey line of one pixel over a white one of two.
    m_lineShadow = lineWidget(this, QColor(128, 128, 128), QRect(6, 163, 372, 1));
    m_lineShadow->setObjectName(QStringLiteral("lineShadow"));
    m_lineHighlight = lineWidget(this, Qt::white, QRect(7, 164, 371, 2));
    m_lineHighlight->setObjectName(QStringLiteral("lineHighlight"));
    m_lineShadow->raise();

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setGeometry(QRect(283, 175, 84, 23));
    m_okButton->setDefault(true);
    m_systemInfoButton = new QPushButton(QStringLiteral("&System Info..."), this);
    m_systemInfoButton->setObjectName(QStringLiteral("systemInfoButton"));
    m_systemInfoButton->setGeometry(QRect(284, 205, 83, 23));
    // Push buttons in a dialog are auto-default unless told otherwise, and would take over Enter
    // when focused. With this off, Enter stays with OK.
    m_systemInfoButton->setAutoDefault(false);

    m_disclaimerLabel =
        blackLabel(this, QString::fromUtf8(kAboutDisclaimer), QRect(17, 176, 258, 55));
    m_disclaimerLabel->setObjectName(QStringLiteral("disclaimerLabel"));

    // The labels are measured with the box and text they already have; the returned font has its
    // size set in pixels.
    const QFont textFont = fittingFont(font(), {m_descriptionLabel, m_disclaimerLabel});
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_versionLabel, m_descriptionLabel, m_disclaimerLabel, m_okButton, m_systemInfoButton})
        control->setFont(textFont);
    QFont titleFont = textFont;
    // pixelSize() is usable here because fittingFont set it; a font sized in points would return
    // -1. Text of 11 pixels gives a title of 16, text of 7 a title of 12. The title itself is not
    // measured.
    titleFont.setPixelSize(textFont.pixelSize() + 5);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);

    // OK is the default button (Enter) and, through the dialog's reject, the cancel (Esc).
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_systemInfoButton, &QPushButton::clicked, this, &AboutBox::startSystemInfo);
    m_okButton->setFocus();

    setWindowTitle(QStringLiteral("About ") + m_appTitle);
    m_versionLabel->setText(
        versionLine(TUNDREX_VERSION_MAJOR, TUNDREX_VERSION_MINOR, TUNDREX_VERSION_PATCH));
    m_titleLabel->setText(m_appTitle);
}

void AboutBox::startSystemInfo() {
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no arguments, and hides the free function.
    tundrex::startSystemInfo(m_settings, m_starter, m_messages, m_appTitle);
}

} // namespace tundrex
