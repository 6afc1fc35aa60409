#pragma once

#include "core/Settings.h"

#include <QString>

namespace tundrex {

// Settings groups as QSettings INI files: the organization's application in the user's scope
// is $XDG_CONFIG_HOME/<Org>/<App>.conf (default ~/.config), in the system's the first existing
// <dir>/<Org>/<App>.conf of $XDG_CONFIG_DIRS (default /etc/xdg); a group path names nested
// groups in that file. A group exists when its file (and its groups) exist; nothing here ever
// creates a file or a group. Each call reads the file afresh, and each write is synced.
class IniSettings final : public Settings {
public:
    bool isWritable(const SettingsGroup& group) override;
    std::optional<SettingsValue> value(const SettingsGroup& group,
                                       const std::string& name) override;
    bool setValue(const SettingsGroup& group, const std::string& name,
                  const std::string& text) override;

    // The INI file that holds the group (empty when the group names no such file); for tests
    // and for the README's instructions.
    static QString filePath(const SettingsGroup& group);
};

} // namespace tundrex
