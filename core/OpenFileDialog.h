#pragma once

#include <string>
#include <vector>

namespace tundrex {

// The file-open dialog, so that tests can choose a file or cancel. The real one is a
// QFileDialog that accepts existing files only (platform/QtOpenFileDialog).
class OpenFileDialog {
public:
    struct Filter {
        std::string label;                 // "All Files (*.*)"
        std::vector<std::string> patterns; // "*.*"
    };

    virtual ~OpenFileDialog() = default;
    // The chosen file's full path, or empty when the user cancelled. selected counts from 1.
    virtual std::string getOpenFileName(const std::vector<Filter>& filters, int selected) = 0;
};

} // namespace tundrex
