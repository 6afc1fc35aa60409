/*
 * Looks up the system-information tool in the settings and starts it, or shows one message if that
 * fails. settingsText turns each stored value into text or nothing, and that difference decides
 * which way startSystemInfo goes.
 */
#include "windows/SystemInfo.h"

#include "core/Messages.h"
#include "platform/ProcessStart.h"

#include <QDir>
#include <QFileInfo>

namespace tundrex {

namespace {

// What the tool's value may hold: 1024 bytes, a text's terminating NUL included.
constexpr std::size_t kLongestValueBytes = 1024;

} // namespace

std::optional<std::string> settingsText(Settings& settings, const SettingsGroup& group,
                                        const std::string& name) {
    const std::optional<SettingsValue> value = settings.value(group, name);
    if (!value) return std::nullopt;
    switch (value->type) {
    case SettingsValue::Type::Text:
        // The added 1 is the terminating NUL: 1023 bytes pass, 1024 do not.
        if (value->text.size() + 1 > kLongestValueBytes) return std::nullopt;
        return value->text;
    case SettingsValue::Type::Number:
        return std::to_string(value->number);
    case SettingsValue::Type::Other:
        break;
    }
    // No NUL is counted for other types, so 1024 bytes still pass. The result is an empty text,
    // not a missing value, and callers see the setting as present.
    if (value->text.size() > kLongestValueBytes) return std::nullopt;
    return std::string();
}

void startSystemInfo(Settings& settings, ProcessStarter& starter, Messages& messages,
                     const QString& appTitle) {
    const SettingsGroup toolPath{SettingsScope::System, "Microsoft", "Shared Tools", "MSINFO"};
    const SettingsGroup toolFolder{SettingsScope::System, "Microsoft", "Shared Tools Location", {}};
    // The folder is tried only when this value is missing or too long. A value that is present but
    // fails to start goes straight to the message.
    if (const std::optional<std::string> path = settingsText(settings, toolPath, "PATH")) {
        // The path is run as it stands; when it names no program the start fails.
        if (starter.startCommandLine(QString::fromStdString(*path))) return;
    } else if (const std::optional<std::string> folder =
                   settingsText(settings, toolFolder, "MSINFO")) {
        const QString tool =
            QString::fromStdString(*folder) + QDir::separator() + QStringLiteral("MSINFO32.EXE");
        const QFileInfo info(tool);
        // A folder of that name, a hidden file or a failed start all fall through to the message.
        if (info.exists() && info.isFile() && !info.isHidden() && starter.startProgram(tool))
            return;
    }
    messages.show(kSystemInfoUnavailable, MessageIcon::None, appTitle.toStdString());
}

} // namespace tundrex
