/*
 * Builds message and question boxes and runs them modally. The static create functions only set a
 * box up, so it can be inspected without being shown; show and ask convert the strings from UTF-8,
 * run the box and delete it afterwards.
 */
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
    // Escape and closing the window count as OK, the only button.
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

QMessageBox* QtMessages::createQuestion(const QString& text, const QString& title,
                                        QWidget* parent) {
    QMessageBox* box = createBox(text, MessageIcon::None, title, parent);
    // These calls replace what createBox set for a plain message; its title, plain text format and
    // modality stay.
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // A slip of Enter keeps what would be lost.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

Answer QtMessages::ask(const std::string& text, const std::string& title) {
    // Deletes the box on return; otherwise a box with a parent would stay until the parent goes.
    std::unique_ptr<QMessageBox> box(
        createQuestion(QString::fromStdString(text), QString::fromStdString(title), m_parent));
    // Escape and closing the window come back as No, so only a plain Yes is taken as consent.
    return box->exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QtMessages::show(const std::string& text, MessageIcon icon, const std::string& title) {
    std::unique_ptr<QMessageBox> box(
        createBox(QString::fromStdString(text), icon, QString::fromStdString(title), m_parent));
    box->exec();
}

} // namespace tundrex
