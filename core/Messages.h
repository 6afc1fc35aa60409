#pragma once

#include <QString>

namespace tundrex {

enum class MessageIcon { None, Error, Information };

// Every report to the user goes through this, so that tests can see each message without a
// screen. The real one is a modal QMessageBox with an OK button (QtMessages).
class Messages {
public:
    virtual ~Messages() = default;
    virtual void show(const QString& text, MessageIcon icon, const QString& title) = 0;
};

} // namespace tundrex
