#pragma once

#include "core/Questions.h"

class QWidget;

namespace tundrex {

// Questions as modal QMessageBox dialogs: the button that does it, and Cancel as the default.
class QtQuestions final : public Questions {
public:
    explicit QtQuestions(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    bool confirm(const std::string& text, const std::string& doIt,
                 const std::string& title) override;

private:
    QWidget* m_parent;
};

} // namespace tundrex
