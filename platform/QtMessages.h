#pragma once

#include "core/Messages.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace tundrex {

// Messages as modal QMessageBox dialogs with one OK button. exec() runs a nested event loop,
// so timer ticks and player events go on while a box is up.
class QtMessages final : public Messages {
public:
    explicit QtMessages(QWidget* parent = nullptr) : m_parent(parent) {}

    void setParent(QWidget* parent) { m_parent = parent; }
    void show(const std::string& text, MessageIcon icon, const std::string& title) override;
    Answer ask(const std::string& text, const std::string& title) override;

    // The box that show() would open, not yet shown; the caller owns it.
    static QMessageBox* createBox(const QString& text, MessageIcon icon, const QString& title,
                                  QWidget* parent);

    // The box that ask() would open, not yet shown; the caller owns it.
    static QMessageBox* createQuestion(const QString& text, const QString& title, QWidget* parent);

private:
    QWidget* m_parent;
};

} // namespace tundrex
