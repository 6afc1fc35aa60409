/*
 * Asks the user for a file or a folder with a modal Qt dialog and returns the path as bytes in the
 * file system's encoding. Both methods build a fresh dialog for each call, set its start folder
 * through startIn, and return an empty string when the user cancels.
 */
#include "platform/QtOpenFileDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace tundrex {

QStringList QtOpenFileDialog::qtNameFilters(const std::vector<Filter>& filters) {
    QStringList out;
    for (const Filter& filter : filters) {
        QStringList patterns;
        // The label "Video" with the patterns *.mp4 and *.mkv becomes "Video (*.mp4 *.mkv)".
        for (const std::string& pattern : filter.patterns)
            patterns << (pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(pattern));
        out << QString::fromStdString(filter.label) + " (" + patterns.join(' ') + ")";
    }
    return out;
}

namespace {

void startIn(QFileDialog& dialog, const std::string& folder) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    // An empty path, or one that is no longer a folder, leaves the dialog at its own default
    // place.
    if (!path.isEmpty() && QFileInfo(path).isDir()) dialog.setDirectory(path);
}

} // namespace

std::string QtOpenFileDialog::getExistingFolder(const std::string& startFolder) {
    QFileDialog dialog(m_parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    startIn(dialog, startFolder);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList folders = dialog.selectedFiles();
    if (folders.isEmpty()) return {};
    return QFile::encodeName(folders.first()).toStdString();
}

std::string QtOpenFileDialog::getOpenFileName(const std::vector<Filter>& filters, int selected,
                                              const std::string& startFolder) {
    QFileDialog dialog(m_parent);
    startIn(dialog, startFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The label alone is shown; the patterns in Qt's form stay behind it.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList nameFilters = qtNameFilters(filters);
    dialog.setNameFilters(nameFilters);
    // The selection counts from 1: 2 picks nameFilters[1], while 0 or a number past the end leaves
    // the dialog's own choice. The filters must be set before one can be selected.
    if (selected >= 1 && selected <= nameFilters.size())
        dialog.selectNameFilter(nameFilters[selected - 1]);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return {};
    // Paths are bytes in the locale's encoding.
    return QFile::encodeName(files.first()).toStdString();
}

} // namespace tundrex
