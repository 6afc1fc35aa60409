#pragma once

#include <cstdint>
#include <string>

namespace tundrex {

// Where a key lives: the user's own settings, or those of the whole system.
enum class SettingsScope { User, System };
enum class SettingsAccess { Read, ReadWrite };
enum class SettingsValueType { Text, Number, Other };

// Keys of named values, in the registry's terms: a key path such as
// "Software\Mirabont\Tundrex" is opened, its values read and written, and the key closed. No
// key is ever created. IniSettings keeps them in INI files; tests use a fake.
class Settings {
public:
    using Key = std::int32_t;

    virtual ~Settings() = default;

    // Key paths use "\" between their parts, as in "Software\Mirabont\Tundrex".
    virtual bool openKey(SettingsScope scope, const std::string& path, SettingsAccess access,
                         Key& key) = 0;
    // Copies the value's bytes into buffer. In: size is the buffer's size; out: the value's size
    // in bytes (a text counts its terminating NUL). Fails when the value is missing or larger
    // than the buffer.
    virtual bool queryValue(Key key, const std::string& name, char* buffer, std::uint32_t& size,
                            SettingsValueType& type) = 0;
    // Stores a text value; byteCount counts the terminating NUL, as the caller gives it.
    virtual bool setTextValue(Key key, const std::string& name, const std::string& text,
                              std::uint32_t byteCount) = 0;
    virtual void closeKey(Key key) = 0;
};

} // namespace tundrex
