#include "platform/EngineRegistry.h"

#include "platform/MpvPlayer.h"

#include <QCoreApplication>
#include <map>
#include <memory>

namespace tundrex {

namespace {

std::map<QString, std::unique_ptr<MpvPlayer>>& engines() {
    static std::map<QString, std::unique_ptr<MpvPlayer>> map;
    return map;
}

} // namespace

MpvPlayer& EngineRegistry::engine(const QString& consoleName) {
    // The engine's events are drained on the Qt event loop.
    Q_ASSERT(QCoreApplication::instance() != nullptr);
    auto& map = engines();
    auto it = map.find(consoleName);
    if (it == map.end()) it = map.emplace(consoleName, std::make_unique<MpvPlayer>()).first;
    return *it->second;
}

bool EngineRegistry::exists(const QString& consoleName) {
    return engines().count(consoleName) != 0;
}

void EngineRegistry::dropAll() {
    // Moved out first, so that a destructor that asks for an engine finds none half destroyed.
    auto dropped = std::move(engines());
    engines().clear();
    dropped.clear();
}

} // namespace tundrex
