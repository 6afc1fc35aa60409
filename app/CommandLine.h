#pragma once

#include <QString>
#include <QStringList>

namespace tundrex {

// One pair of surrounding double quotes removed: a text of two or more characters that begins
// with a double quote loses its first and its last character, whatever the last one is.
QString stripQuotes(const QString& text);

// The command-line text from the whole argument list (the program's name first, Qt's own options
// already taken out by QApplication): the arguments after the name, joined by single blanks.
QString commandLineText(const QStringList& arguments);

// The help document in the program's folder: the folder, "/" unless it already ends with one,
// then "Tundrex.html".
QString helpFilePath(const QString& programFolder);

// The folder that holds the program's files: the executable's folder when run from the build,
// <prefix>/share/tundrex when the executable is installed in <prefix>/bin beside that folder.
QString programFolder();
// The same rule for an executable in executableFolder.
QString programFolderFor(const QString& executableFolder);

} // namespace tundrex
