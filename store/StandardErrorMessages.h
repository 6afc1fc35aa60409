#pragma once

#include "core/Messages.h"

#include <cstdio>
#include <string>

namespace tundrex {

// Messages for work that no one is waiting on (a checkpoint, a write on another thread): the
// failure goes to standard error, and the next save that the user sees reports it.
class StandardErrorMessages final : public Messages {
public:
    void show(const std::string& text, MessageIcon, const std::string& title) override {
        std::fprintf(stderr, "tundrex: %s: %s\n", title.c_str(), text.c_str());
    }
};

} // namespace tundrex
