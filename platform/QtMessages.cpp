#include "platform/QtMessages.h"

#include <QMessageBox>
#include <memory>

namespace tundrex {

QMessageBox* QtMessages::createBox(const QString& text, MessageIcon icon, const QString& title,
                                   QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(title);
    box->setText(text);
    box->setTextFormat(Qt::PlainText); // paths and file names are shown as they are
    switch (icon) {
    case MessageIcon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Error:
        box->setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    }
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void QtMessages::show(const std::string& text, MessageIcon icon, const std::string& title) {
    std::unique_ptr<QMessageBox> box(
        createBox(QString::fromStdString(text), icon, QString::fromStdString(title), m_parent));
    box->exec();
}

} // namespace tundrex
