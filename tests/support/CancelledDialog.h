#pragma once

#include "core/OpenFileDialog.h"

namespace tundrex::testing {

// A file-open dialog that the user always cancels.
class CancelledDialog final : public OpenFileDialog {
public:
    std::string getOpenFileName(const std::vector<Filter>&, int, const std::string&) override {
        return {};
    }
    std::string getExistingFolder(const std::string&) override { return {}; }
};

} // namespace tundrex::testing
