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

bool GetKeyValue(Registry& registry, RegistryRoot KeyRoot, const std::string& KeyName,
                 const std::string& SubKeyRef, std::string& KeyVal) {
    Registry::Key key = 0;
    if (!registry.openKey(KeyRoot, KeyName, RegistryAccess::Read, key)) {
        KeyVal.clear();
        return false;
    }
    std::vector<char> buffer(kValueBufferSize, '\0');
    std::uint32_t size = kValueBufferSize;
    RegistryValueType type = RegistryValueType::Other;
    if (!registry.queryValue(key, SubKeyRef, buffer.data(), size, type) ||
        size > kValueBufferSize) {
        KeyVal.clear();
        registry.closeKey(key);
        return false;
    }
    std::string value(buffer.data(), size);
    if (!value.empty() && value.back() == '\0') value.pop_back();
    switch (type) {
    case RegistryValueType::String:
        KeyVal = value;
        break;
    case RegistryValueType::Number:
        KeyVal = NumberText(value);
        break;
    case RegistryValueType::Other:
        break;
    }
    registry.closeKey(key);
    return true;
}

void StartSysInfo(Registry& registry, ProcessStarter& starter, Messages& messages,
                  const QString& appTitle) {
    std::string sysInfoPath;
    if (GetKeyValue(registry, RegistryRoot::LocalMachine,
                    "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", sysInfoPath)) {
        // The path is run as it stands; when it names no program the start fails.
        if (starter.startCommandLine(QString::fromStdString(sysInfoPath))) return;
    } else if (GetKeyValue(registry, RegistryRoot::LocalMachine,
                           "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", sysInfoPath)) {
        const QString tool = QString::fromStdString(sysInfoPath) + QDir::separator() +
                             QStringLiteral("MSINFO32.EXE");
        const QFileInfo info(tool);
        if (info.exists() && info.isFile() && !info.isHidden() && starter.startProgram(tool))
            return;
    }
    messages.show(QString::fromUtf8(kSysInfoUnavailable), MessageIcon::None, appTitle);
}

} // namespace tundrex
