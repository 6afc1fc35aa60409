#pragma once

#include "core/OpenFileDialog.h"

#include <QStringList>

class QWidget;

namespace tundrex {

// The file-open dialog: Qt's own QFileDialog, modal, one existing file, no title of ours; and
// the folder-open dialog, one existing folder. Qt's own dialog rather than the desktop's, so that
// every desktop shows the filter labels as given and the dialog behaves the same under test.
class QtOpenFileDialog final : public OpenFileDialog {
public:
    explicit QtOpenFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}

    std::string getOpenFileName(const std::vector<Filter>& filters, int selected,
                                const std::string& startFolder) override;
    std::string getExistingFolder(const std::string& startFolder) override;

    // The filters in Qt's form, "<label> (<pattern> <pattern>...)"; the dialog shows only the
    // label. "*.*" means every file, as it does in the label "All Files (*.*)", so it becomes
    // "*" (Qt's "*.*" would pass only names that hold a dot).
    static QStringList qtNameFilters(const std::vector<Filter>& filters);

private:
    QWidget* m_parent;
};

} // namespace tundrex
