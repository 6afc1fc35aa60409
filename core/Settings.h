#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace tundrex {

// Whose settings: the user's own, or those of the whole system.
enum class SettingsScope { User, System };

// A group of settings as QSettings names it: the file of an organization's application
// ("Mirabont", "Tundrex") in a scope, and a group path inside that file ("MSINFO", "a/b";
// empty for the file's top level).
struct SettingsGroup {
    SettingsScope scope = SettingsScope::User;
    std::string organization;
    std::string application;
    std::string path;

    auto operator<=>(const SettingsGroup&) const = default;
};

// One stored value: a text, a number, or something else (a list, a byte array).
struct SettingsValue {
    enum class Type { Text, Number, Other };
    Type type = Type::Text;
    std::string text;         // Text: the text (UTF-8); Other: its bytes, when it has any
    std::uint64_t number = 0; // Number
};

// Named values in groups of settings. A group exists when its file does (and, for a group path,
// each group on it); nothing here ever creates a file or a group, so a feature that keeps its
// state here stays off until someone creates the file. IniSettings keeps them in INI files;
// tests use a fake.
class Settings {
public:
    virtual ~Settings() = default;

    // The group exists and both its reads and its writes can succeed.
    virtual bool isWritable(const SettingsGroup& group) = 0;
    // Nothing when the group or the value is missing or the file cannot be read.
    virtual std::optional<SettingsValue> value(const SettingsGroup& group,
                                               const std::string& name) = 0;
    // Stores a text; false when the group is missing or cannot be written.
    virtual bool setValue(const SettingsGroup& group, const std::string& name,
                          const std::string& text) = 0;
};

} // namespace tundrex
