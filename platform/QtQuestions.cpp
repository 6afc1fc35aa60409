/*
 * Blocks in a modal message box until the user answers, and reports whether they chose the action
 * button.
 */
#include "platform/QtQuestions.h"

#include <QMessageBox>
#include <QPushButton>

namespace tundrex {

bool QtQuestions::confirm(const std::string& text, const std::string& doIt,
                          const std::string& title) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::NoButton, m_parent);
    QPushButton* accept = box.addButton(QString::fromStdString(doIt), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // Escape or closing the window counts as Cancel, so both give false.
    return box.clickedButton() == accept;
}

} // namespace tundrex
