#pragma once

#include "core/Messages.h"

#include <cstdio>
#include <cstdlib>

namespace tundrex {

// A benchmark measures the paths that succeed: any message means the figures are wrong.
class NoMessages final : public Messages {
public:
    void show(const QString& text, MessageIcon, const QString&) override {
        std::fprintf(stderr, "unexpected message: %s\n", text.toStdString().c_str());
        std::abort();
    }
};

} // namespace tundrex
