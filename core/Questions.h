#pragma once

#include <string>

namespace tundrex {

// A question to the user with one button that does it and Cancel, the default, so that tests
// can answer it. The real one is a modal QMessageBox (platform/QtQuestions).
class Questions {
public:
    virtual ~Questions() = default;
    // True when the user chose the button named doIt.
    virtual bool confirm(const std::string& text, const std::string& doIt,
                         const std::string& title) = 0;
};

} // namespace tundrex
