#include "windows/SystemInfo.h"

#include "core/Messages.h"
#include "platform/ProcessStart.h"

#include <QDir>
#include <QFileInfo>
#include <cstdint>
#include <vector>

namespace tundrex {

namespace {

constexpr std::uint32_t kValueBufferSize = 1024;

// The number of a numeric value: its bytes, least significant first.
std::string NumberText(const std::string& bytes) {
    std::uint64_t number = 0;
    const std::size_t count = bytes.size() < 8 ? bytes.size() : 8;
    for (std::size_t i = count; i > 0; --i)
        number = (number << 8) | static_cast<unsigned char>(bytes[i - 1]);
    return std::to_string(number);
}

} // namespace

bool GetKeyValue(Settings& registry, SettingsScope KeyRoot, const std::string& KeyName,
                 const std::string& SubKeyRef, std::string& KeyVal) {
    Settings::Key key = 0;
    if (!registry.openKey(KeyRoot, KeyName, SettingsAccess::Read, key)) {
        KeyVal.clear();
        return false;
    }
    std::vector<char> buffer(kValueBufferSize, '\0');
    std::uint32_t size = kValueBufferSize;
    SettingsValueType type = SettingsValueType::Other;
    if (!registry.queryValue(key, SubKeyRef, buffer.data(), size, type) ||
        size > kValueBufferSize) {
        KeyVal.clear();
        registry.closeKey(key);
        return false;
    }
    std::string value(buffer.data(), size);
    if (!value.empty() && value.back() == '\0') value.pop_back();
    switch (type) {
    case SettingsValueType::Text:
        KeyVal = value;
        break;
    case SettingsValueType::Number:
        KeyVal = NumberText(value);
        break;
    case SettingsValueType::Other:
        break;
    }
    registry.closeKey(key);
    return true;
}

void StartSysInfo(Settings& registry, ProcessStarter& starter, Messages& messages,
                  const QString& appTitle) {
    std::string sysInfoPath;
    if (GetKeyValue(registry, SettingsScope::System, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                    "PATH", sysInfoPath)) {
        // The path is run as it stands; when it names no program the start fails.
        if (starter.startCommandLine(QString::fromStdString(sysInfoPath))) return;
    } else if (GetKeyValue(registry, SettingsScope::System,
                           "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", sysInfoPath)) {
        const QString tool = QString::fromStdString(sysInfoPath) + QDir::separator() +
                             QStringLiteral("MSINFO32.EXE");
        const QFileInfo info(tool);
        if (info.exists() && info.isFile() && !info.isHidden() && starter.startProgram(tool))
            return;
    }
    messages.show(kSysInfoUnavailable, MessageIcon::None, appTitle.toStdString());
}

} // namespace tundrex
