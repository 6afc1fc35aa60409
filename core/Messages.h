#pragma once

#include <string>

namespace tundrex {

enum class MessageIcon { None, Error, Information, Warning };
enum class Answer { Yes, No };

// Every report to the user goes through this, so that tests can see each message without a
// screen. Texts are UTF-8. The real one is a modal message box with an OK button (QtMessages).
class Messages {
public:
    virtual ~Messages() = default;
    virtual void show(const std::string& text, MessageIcon icon, const std::string& title) = 0;
    // A question with Yes and No, No the default (the real one is a modal box whose Enter and
    // Esc answer No). Where no user can answer, the default stands.
    virtual Answer ask(const std::string& /*text*/, const std::string& /*title*/) {
        return Answer::No;
    }
};

} // namespace tundrex
