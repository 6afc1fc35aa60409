#pragma once

#include <cstdint>
#include <string>

namespace tundrex {

// The registry stand-in: a key Software\<Org>\<App>[\group...] is the QSettings INI file of
// that organization and application (IniRegistry). No key is ever created. Tests use a fake.
enum class RegistryRoot { CurrentUser, LocalMachine };
enum class RegistryAccess { Read, ReadSetValue };
enum class RegistryValueType { String, Number, Other };

class Registry {
public:
    using Key = std::int32_t;

    virtual ~Registry() = default;

    // Key paths use "\" between their parts, as in "Software\Mirabont\Tundrex".
    virtual bool openKey(RegistryRoot root, const std::string& path, RegistryAccess access,
                         Key& key) = 0;
    // Copies the value's bytes into buffer. In: size is the buffer's size; out: the value's size
    // in bytes (a text counts its terminating NUL). Fails when the value is missing or larger
    // than the buffer.
    virtual bool queryValue(Key key, const std::string& name, char* buffer, std::uint32_t& size,
                            RegistryValueType& type) = 0;
    // Stores a text value; byteCount counts the terminating NUL, as the caller gives it.
    virtual bool setStringValue(Key key, const std::string& name, const std::string& text,
                                std::uint32_t byteCount) = 0;
    virtual void closeKey(Key key) = 0;
};

} // namespace tundrex
