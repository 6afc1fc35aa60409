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

bool readRegistryValue(Registry& registry, RegistryRoot root, const std::string& keyName,
                       const std::string& valueName, std::string& value) {
    Registry::Key key = 0;
    if (!registry.openKey(root, keyName, RegistryAccess::Read, key)) {
        value.clear();
        return false;
    }
    std::vector<char> buffer(kValueBufferSize, '\0');
    std::uint32_t size = kValueBufferSize;
    RegistryValueType type = RegistryValueType::Other;
    if (!registry.queryValue(key, valueName, buffer.data(), size, type) ||
        size > kValueBufferSize) {
        value.clear();
        registry.closeKey(key);
        return false;
    }
    std::string read(buffer.data(), size);
    if (!read.empty() && read.back() == '\0') read.pop_back();
    switch (type) {
    case RegistryValueType::String:
        value = read;
        break;
    case RegistryValueType::Number:
        value = numberText(read);
        break;
    case RegistryValueType::Other:
        break;
    }
    registry.closeKey(key);
    return true;
}

void startSystemInfo(Registry& registry, ProcessStarter& starter, Messages& messages,
                     const QString& appTitle) {
    std::string toolPath;
    if (readRegistryValue(registry, RegistryRoot::LocalMachine,
                          "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", toolPath)) {
        // The path is run as it stands; when it names no program the start fails.
        if (starter.startCommandLine(QString::fromStdString(toolPath))) return;
    } else if (readRegistryValue(registry, RegistryRoot::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                                 toolPath)) {
        const QString tool =
            QString::fromStdString(toolPath) + QDir::separator() + QStringLiteral("MSINFO32.EXE");
        const QFileInfo info(tool);
        if (info.exists() && info.isFile() && !info.isHidden() && starter.startProgram(tool))
            return;
    }
    messages.show(QString::fromUtf8(kSystemInfoUnavailable), MessageIcon::None, appTitle);
}

} // namespace tundrex
