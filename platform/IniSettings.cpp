#include "platform/IniSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <cstring>
#include <unistd.h>

namespace tundrex {

namespace {

struct KeyPath {
    QString relativeFile; // "<Org>/<App>.conf"
    QStringList groups;
};

// "Software\Org\App[\group...]"; false for anything else.
bool parseKeyPath(const std::string& path, KeyPath& parsed) {
    QStringList parts = QString::fromUtf8(path).split(u'\\');
    if (parts.size() < 3 || parts[0].compare(u"Software", Qt::CaseInsensitive) != 0) return false;
    for (const QString& part : parts) {
        // A part must be one plain name: no empty part, no folder step, no separator.
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'/')) return false;
    }
    parsed.relativeFile = parts[1] + u'/' + parts[2] + QStringLiteral(".conf");
    parsed.groups = parts.mid(3);
    return true;
}

QString absoluteEnv(const char* name) {
    QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}

QString userConfigFolder() {
    QString home = absoluteEnv("XDG_CONFIG_HOME");
    if (!home.isEmpty()) return home;
    QString userHome = absoluteEnv("HOME");
    return userHome.isEmpty() ? QString() : userHome + QStringLiteral("/.config");
}

QStringList systemConfigFolders() {
    QStringList folders;
    for (const QString& folder : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':'))
        if (QDir::isAbsolutePath(folder)) folders << folder;
    if (folders.isEmpty()) folders << QStringLiteral("/etc/xdg");
    return folders;
}

bool isRegularFile(const QString& file) {
    QFileInfo info(file);
    return info.exists() && info.isFile();
}

// The group path exists in the file (each part a group of the one before).
bool hasGroups(QSettings& settings, const QStringList& groups) {
    int entered = 0;
    bool found = true;
    for (const QString& group : groups) {
        if (!settings.childGroups().contains(group)) {
            found = false;
            break;
        }
        settings.beginGroup(group);
        ++entered;
    }
    while (entered-- > 0)
        settings.endGroup();
    return found;
}

} // namespace

QString IniSettings::keyFilePath(SettingsScope scope, const std::string& path) {
    KeyPath parsed;
    if (!parseKeyPath(path, parsed)) return {};
    if (scope == SettingsScope::User) {
        QString folder = userConfigFolder();
        return folder.isEmpty() ? QString() : folder + u'/' + parsed.relativeFile;
    }
    const QStringList folders = systemConfigFolders();
    for (const QString& folder : folders) {
        QString file = folder + u'/' + parsed.relativeFile;
        if (isRegularFile(file)) return file;
    }
    return folders.first() + u'/' + parsed.relativeFile;
}

bool IniSettings::openKey(SettingsScope scope, const std::string& path, SettingsAccess access,
                          Key& key) {
    KeyPath parsed;
    if (!parseKeyPath(path, parsed)) return false;
    QString file = keyFilePath(scope, path);
    if (file.isEmpty() || !isRegularFile(file)) return false;

    const QByteArray native = QFile::encodeName(file);
    int mode = access == SettingsAccess::ReadWrite ? (R_OK | W_OK) : R_OK;
    if (::access(native.constData(), mode) != 0) return false;

    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return false;
    if (!hasGroups(settings, parsed.groups)) return false;

    key = m_nextKey++;
    m_keys[key] = OpenKey{file, parsed.groups.join(u'/'), access};
    return true;
}

bool IniSettings::queryValue(Key key, const std::string& name, char* buffer, std::uint32_t& size,
                             SettingsValueType& type) {
    auto it = m_keys.find(key);
    if (it == m_keys.end() || !isRegularFile(it->second.file)) return false;

    // A fresh QSettings per call, so that the value is the file's current content.
    QSettings settings(it->second.file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return false;
    if (!it->second.group.isEmpty()) settings.beginGroup(it->second.group);
    const QString valueName = QString::fromUtf8(name);
    if (!settings.contains(valueName)) return false;
    const QVariant value = settings.value(valueName);

    QByteArray bytes;
    switch (value.typeId()) {
    case QMetaType::QString:
        type = SettingsValueType::Text;
        bytes = value.toString().toUtf8();
        bytes.append('\0');
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool: {
        type = SettingsValueType::Number;
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong) {
            qint64 number = value.toLongLong();
            bytes = QByteArray(reinterpret_cast<const char*>(&number), sizeof number);
        } else {
            quint32 number = value.toUInt();
            bytes = QByteArray(reinterpret_cast<const char*>(&number), sizeof number);
        }
        break;
    }
    default:
        type = SettingsValueType::Other;
        bytes = value.toByteArray();
        break;
    }

    const std::uint32_t capacity = size;
    size = static_cast<std::uint32_t>(bytes.size());
    if (size > capacity || (size > 0 && buffer == nullptr)) return false;
    if (size > 0) std::memcpy(buffer, bytes.constData(), size);
    return true;
}

bool IniSettings::setTextValue(Key key, const std::string& name, const std::string& text,
                               std::uint32_t byteCount) {
    auto it = m_keys.find(key);
    if (it == m_keys.end() || it->second.access != SettingsAccess::ReadWrite) return false;
    // QSettings would create a missing file: the key must still be there.
    if (!isRegularFile(it->second.file)) return false;

    // The stored text is the first byteCount bytes, up to the terminating NUL.
    std::string stored = text.substr(0, byteCount == 0 ? 0 : byteCount - 1);
    if (auto nul = stored.find('\0'); nul != std::string::npos) stored.resize(nul);

    QSettings settings(it->second.file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError || !settings.isWritable()) return false;
    if (!it->second.group.isEmpty()) settings.beginGroup(it->second.group);
    settings.setValue(QString::fromUtf8(name), QString::fromUtf8(stored));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void IniSettings::closeKey(Key key) {
    m_keys.erase(key);
}

} // namespace tundrex
