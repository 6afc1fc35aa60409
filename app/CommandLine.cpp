#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tundrex {

QString stripQuotes(const QString& text) {
    if (text.size() >= 2 && text.front() == QLatin1Char('"')) return text.mid(1, text.size() - 2);
    return text;
}

QString commandLineText(const QStringList& arguments) {
    return arguments.mid(1).join(QLatin1Char(' '));
}

QString helpFilePath(const QString& programFolder) {
    QString path = programFolder;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path + QStringLiteral("Tundrex.html");
}

QString programFolder() {
    return programFolderFor(QCoreApplication::applicationDirPath());
}

QString programFolderFor(const QString& executableFolder) {
    if (QFileInfo(executableFolder).fileName() == QLatin1String("bin")) {
        const QString dataFolder = QDir(executableFolder).absoluteFilePath("../share/tundrex");
        if (QFileInfo(dataFolder).isDir()) return QDir::cleanPath(dataFolder);
    }
    return executableFolder;
}

} // namespace tundrex
