#pragma once

#include "core/Settings.h"

#include <QString>
#include <map>

namespace tundrex {

// Settings keys as QSettings INI files: Software\<Org>\<App> in the user's scope is
// $XDG_CONFIG_HOME/<Org>/<App>.conf (default ~/.config), in the system's the first existing
// <dir>/<Org>/<App>.conf of $XDG_CONFIG_DIRS (default /etc/xdg); further parts of the key path
// are nested groups in that file. A key exists when its file (and group) exists; nothing here
// ever creates a file or a group. Each call reads the file afresh, and each write is synced.
class IniSettings final : public Settings {
public:
    bool openKey(SettingsScope scope, const std::string& path, SettingsAccess access,
                 Key& key) override;
    bool queryValue(Key key, const std::string& name, char* buffer, std::uint32_t& size,
                    SettingsValueType& type) override;
    bool setTextValue(Key key, const std::string& name, const std::string& text,
                      std::uint32_t byteCount) override;
    void closeKey(Key key) override;

    // The INI file that stands for the key (empty when the path names no such file); for
    // tests and for the README's instructions.
    static QString keyFilePath(SettingsScope scope, const std::string& path);

private:
    struct OpenKey {
        QString file;
        QString group; // "a/b" for nested groups, empty for the file's top level
        SettingsAccess access;
    };

    std::map<Key, OpenKey> m_keys;
    Key m_nextKey = 1;
};

} // namespace tundrex
