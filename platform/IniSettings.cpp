#include "platform/IniSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <unistd.h>

namespace tundrex {

namespace {

// One plain name: no empty part, no folder step, no separator of files or of QSettings keys.
bool isPlainName(const QString& part) {
    return !part.isEmpty() && part != u"." && part != u".." && !part.contains(u'/') &&
           !part.contains(u'\\');
}

// "<Org>/<App>.conf", or nothing when either is no plain name.
std::optional<QString> relativeFile(const SettingsGroup& group) {
    const QString organization = QString::fromStdString(group.organization);
    const QString application = QString::fromStdString(group.application);
    if (!isPlainName(organization) || !isPlainName(application)) return std::nullopt;
    return organization + u'/' + application + QStringLiteral(".conf");
}

// The group path's parts ("a/b": a, then b), or nothing when one is no plain name.
std::optional<QStringList> groupParts(const SettingsGroup& group) {
    if (group.path.empty()) return QStringList();
    const QStringList parts = QString::fromStdString(group.path).split(u'/');
    for (const QString& part : parts)
        if (!isPlainName(part)) return std::nullopt;
    return parts;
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

enum class Access { Read, ReadWrite };

// The group's file opened afresh (so that a value is the file's current content) and entered
// at the group, or nothing when the group does not exist or the access is not given. QSettings
// would create a missing file or group on a write: both must be there first.
std::unique_ptr<QSettings> openGroup(const SettingsGroup& group, Access access) {
    const std::optional<QStringList> parts = groupParts(group);
    const QString file = IniSettings::filePath(group);
    if (!parts || file.isEmpty() || !isRegularFile(file)) return nullptr;

    const QByteArray native = QFile::encodeName(file);
    const int mode = access == Access::ReadWrite ? (R_OK | W_OK) : R_OK;
    if (::access(native.constData(), mode) != 0) return nullptr;

    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError || !hasGroups(*settings, *parts)) return nullptr;
    if (access == Access::ReadWrite && !settings->isWritable()) return nullptr;
    if (!parts->isEmpty()) settings->beginGroup(parts->join(u'/'));
    return settings;
}

} // namespace

QString IniSettings::filePath(const SettingsGroup& group) {
    const std::optional<QString> relative = relativeFile(group);
    if (!relative) return {};
    if (group.scope == SettingsScope::User) {
        QString folder = userConfigFolder();
        return folder.isEmpty() ? QString() : folder + u'/' + *relative;
    }
    const QStringList folders = systemConfigFolders();
    for (const QString& folder : folders) {
        QString file = folder + u'/' + *relative;
        if (isRegularFile(file)) return file;
    }
    return folders.first() + u'/' + *relative;
}

bool IniSettings::isWritable(const SettingsGroup& group) {
    return openGroup(group, Access::ReadWrite) != nullptr;
}

std::optional<SettingsValue> IniSettings::value(const SettingsGroup& group,
                                                const std::string& name) {
    const std::unique_ptr<QSettings> settings = openGroup(group, Access::Read);
    const QString valueName = QString::fromUtf8(name);
    if (!settings || !settings->contains(valueName)) return std::nullopt;
    const QVariant stored = settings->value(valueName);

    // A plain text line is a text; only a value written in QSettings' @Variant form can be a
    // number, and a list ("a, b") or a byte array is another type.
    SettingsValue value;
    switch (stored.typeId()) {
    case QMetaType::QString:
        value.type = SettingsValue::Type::Text;
        value.text = stored.toString().toStdString();
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        value.type = SettingsValue::Type::Number;
        value.number = static_cast<std::uint64_t>(stored.toLongLong());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        // Read as 32 bits without a sign: -1 is 4294967295.
        value.type = SettingsValue::Type::Number;
        value.number = stored.toUInt();
        break;
    default:
        value.type = SettingsValue::Type::Other;
        value.text = stored.toByteArray().toStdString();
        break;
    }
    return value;
}

bool IniSettings::setValue(const SettingsGroup& group, const std::string& name,
                           const std::string& text) {
    const std::unique_ptr<QSettings> settings = openGroup(group, Access::ReadWrite);
    if (!settings) return false;
    settings->setValue(QString::fromUtf8(name), QString::fromUtf8(text));
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace tundrex
