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
std::string numberText(const std::string& bytes) {
    std::uint64_t number = 0;
    const std::size_t count = bytes.size() < 8 ? bytes.size() : 8;
    for (std::size_t i = count; i > 0; --i)
        number = (number << 8) | static_cast<unsigned char>(bytes[i - 1]);
    return std::to_string(number);
}

} // namespace

bool readSettingsValue(Settings& registry, SettingsScope root, const std::string& keyName,
                       const std::string& valueName, std::string& value) {
    Settings::Key key = 0;
    if (!registry.openKey(root, keyName, SettingsAccess::Read, key)) {
        value.clear();
        return false;
    }
    std::vector<char> buffer(kValueBufferSize, '\0');
    std::uint32_t size = kValueBufferSize;
    SettingsValueType type = SettingsValueType::Other;
    if (!registry.queryValue(key, valueName, buffer.data(), size, type) ||
        size > kValueBufferSize) {
        value.clear();
        registry.closeKey(key);
        return false;
    }
    std::string read(buffer.data(), size);
    if (!read.empty() && read.back() == '\0') read.pop_back();
    switch (type) {
    case SettingsValueType::Text:
        value = read;
        break;
    case SettingsValueType::Number:
        value = numberText(read);
        break;
    case SettingsValueType::Other:
        break;
    }
    registry.closeKey(key);
    return true;
}

void startSystemInfo(Settings& registry, ProcessStarter& starter, Messages& messages,
                     const QString& appTitle) {
    std::string toolPath;
    if (readSettingsValue(registry, SettingsScope::System,
                          "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", toolPath)) {
        // The path is run as it stands; when it names no program the start fails.
        if (starter.startCommandLine(QString::fromStdString(toolPath))) return;
    } else if (readSettingsValue(registry, SettingsScope::System,
                                 "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                                 toolPath)) {
        const QString tool =
            QString::fromStdString(toolPath) + QDir::separator() + QStringLiteral("MSINFO32.EXE");
        const QFileInfo info(tool);
        if (info.exists() && info.isFile() && !info.isHidden() && starter.startProgram(tool))
            return;
    }
    messages.show(kSystemInfoUnavailable, MessageIcon::None, appTitle.toStdString());
}

} // namespace tundrex
