#pragma once

#include "core/Messages.h"

#include <functional>
#include <string>
#include <vector>

namespace tundrex::testing {

// Records every message instead of showing it. onShow runs while the "box" is up, so a test
// can deliver events in the middle of a message, as a modal box's nested event loop would.
class MessageRecorder final : public Messages {
public:
    struct Shown {
        std::string text;
        MessageIcon icon;
        std::string title;
    };

    void show(const std::string& text, MessageIcon icon, const std::string& title) override {
        shown.push_back({text, icon, title});
        if (onShow) onShow(shown.back());
    }

    // A question is recorded as shown with no icon, and answered with `answer`.
    Answer ask(const std::string& text, const std::string& title) override {
        asked.push_back({text, MessageIcon::None, title});
        return answer;
    }

    std::vector<Shown> shown;
    std::function<void(const Shown&)> onShow;
    std::vector<Shown> asked;
    Answer answer = Answer::No;
};

} // namespace tundrex::testing
