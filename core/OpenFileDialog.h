#pragma once

#include <string>
#include <vector>

namespace tundrex {

// The file-open and folder-open dialogs, so that tests can choose or cancel. The real ones are
// QFileDialogs that accept existing files or folders only (platform/QtOpenFileDialog).
class OpenFileDialog {
public:
    struct Filter {
        std::string label;                 // "All Files (*.*)"
        std::vector<std::string> patterns; // "*.*"
    };

    virtual ~OpenFileDialog() = default;
    // The chosen file's full path, or empty when the user cancelled. selected counts from 1;
    // the dialog starts in startFolder (empty, or a folder that is gone: the dialog's own).
    virtual std::string getOpenFileName(const std::vector<Filter>& filters, int selected,
                                        const std::string& startFolder) = 0;
    // The chosen folder's full path, or empty when the user cancelled; as above otherwise.
    virtual std::string getExistingFolder(const std::string& startFolder) = 0;
};

} // namespace tundrex
