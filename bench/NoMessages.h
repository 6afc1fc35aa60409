#pragma once

#include "core/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tundrex {

// A benchmark measures the paths that succeed: any message means the figures are wrong.
class NoMessages final : public Messages {
public:
    void show(const std::string& text, MessageIcon, const std::string&) override {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        std::abort();
    }
};

} // namespace tundrex
