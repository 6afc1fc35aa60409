/*
 * Holds a registry in two maps: m_keys has the stored keys by root and path, and m_open the
 * handles given out by openKey, each leading back to a key through its Id. Queries and sets take a
 * handle, so they work only between openKey and closeKey. Opens, closes and sets are logged,
 * failed ones included, while queries are only counted. The test's own methods reach m_keys
 * directly, with no handle and no access check.
 */
#pragma once

#include "platform/Registry.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tundrex::testing {

// A registry in memory: tests put in any key and value (of any type and any bytes), make any
// call fail, and read back every open, close and set.
class FakeRegistry final : public Registry {
public:
    struct Value {
        RegistryValueType type = RegistryValueType::String;
        std::string bytes; // as stored; a text includes its terminating NUL
    };
    struct KeyData {
        std::map<std::string, Value> values;
        bool denySetValueAccess = false; // an open with set-value access is refused
    };
    struct Open {
        RegistryRoot root;
        std::string path;
        RegistryAccess access;
        bool succeeded;
        Key key; // meaningful when succeeded
    };
    struct Set {
        Key key;
        std::string name;
        std::string text;
        std::uint32_t byteCount;
        bool succeeded;
    };

    // Creating a key is the test's business; the program has no way to do it.
    KeyData& addKey(RegistryRoot root, const std::string& path) { return m_keys[{root, path}]; }
    void setString(RegistryRoot root, const std::string& path, const std::string& name,
                   const std::string& text) {
        // The NUL is part of the stored bytes: "ab" takes up three.
        m_keys[{root, path}].values[name] = Value{RegistryValueType::String, text + '\0'};
    }
    void setRaw(RegistryRoot root, const std::string& path, const std::string& name,
                RegistryValueType type, const std::string& bytes) {
        m_keys[{root, path}].values[name] = Value{type, bytes};
    }
    bool hasKey(RegistryRoot root, const std::string& path) const {
        return m_keys.count({root, path}) != 0;
    }
    std::size_t keyCount() const { return m_keys.size(); }
    // Points into the store, or is null when the key or the value is missing. A later set of the
    // same name changes the value pointed to.
    const Value* value(RegistryRoot root, const std::string& path, const std::string& name) const {
        auto key = m_keys.find({root, path});
        if (key == m_keys.end()) return nullptr;
        auto it = key->second.values.find(name);
        return it == key->second.values.end() ? nullptr : &it->second;
    }
    // The stored text up to its first NUL, when the value is a text.
    std::optional<std::string> text(RegistryRoot root, const std::string& path,
                                    const std::string& name) const {
        const Value* v = value(root, path, name);
        if (!v || v->type != RegistryValueType::String) return std::nullopt;
        // When no NUL is stored, find gives npos and substr returns the whole text.
        return v->bytes.substr(0, v->bytes.find('\0'));
    }

    bool failOpen = false;
    bool failQuery = false;
    bool failSet = false;

    std::vector<Open> opens;
    std::vector<Key> closes;
    std::vector<Set> sets;
    int queries = 0;

    // Keys opened and not closed yet.
    std::size_t openKeyCount() const { return m_open.size(); }

    bool openKey(RegistryRoot root, const std::string& path, RegistryAccess access,
                 Key& key) override {
        auto it = m_keys.find({root, path});
        bool ok = !failOpen && it != m_keys.end() &&
                  !(access == RegistryAccess::ReadSetValue && it->second.denySetValueAccess);
        // Stays 0 in the log when the open fails; the caller's key is then left as it was.
        Key given = 0;
        if (ok) {
            given = m_nextKey++;
            m_open[given] = OpenKey{{root, path}, access};
            key = given;
        }
        opens.push_back({root, path, access, ok, given});
        return ok;
    }

    // On entry size is the buffer's capacity, on return the stored size. With 5 bytes stored and
    // room for 3, size becomes 5, type is set, the buffer stays untouched and the result is false,
    // so the caller can ask again with a larger one. A missing value leaves size and type alone.
    bool queryValue(Key key, const std::string& name, char* buffer, std::uint32_t& size,
                    RegistryValueType& type) override {
        ++queries;
        auto open = m_open.find(key);
        if (failQuery || open == m_open.end()) return false;
        // The key must exist: only existing keys are opened, and no method removes one from
        // m_keys.
        const KeyData& data = m_keys.at(open->second.id);
        auto it = data.values.find(name);
        if (it == data.values.end()) return false;
        type = it->second.type;
        std::uint32_t capacity = size;
        size = static_cast<std::uint32_t>(it->second.bytes.size());
        if (size > capacity) return false;
        it->second.bytes.copy(buffer, size);
        return true;
    }

    bool setStringValue(Key key, const std::string& name, const std::string& text,
                        std::uint32_t byteCount) override {
        auto open = m_open.find(key);
        bool ok =
            !failSet && open != m_open.end() && open->second.access == RegistryAccess::ReadSetValue;
        if (ok) {
            // byteCount, not the text's length, decides what is stored. For "ab", 3 stores the
            // text and its NUL, 2 stores it without a terminator, and 5 pads it with three NULs.
            std::string bytes = text.substr(0, byteCount);
            bytes.resize(byteCount, '\0');
            m_keys.at(open->second.id).values[name] = Value{RegistryValueType::String, bytes};
        }
        sets.push_back({key, name, text, byteCount, ok});
        return ok;
    }

    void closeKey(Key key) override {
        // Logged even for a handle that is not open, so a test can find a key closed twice.
        closes.push_back(key);
        m_open.erase(key);
    }

private:
    using Id = std::pair<RegistryRoot, std::string>;
    struct OpenKey {
        Id id;
        RegistryAccess access;
    };
    std::map<Id, KeyData> m_keys;
    std::map<Key, OpenKey> m_open;
    // Handles count up and are not reused, so a closed one does not come to mean another key.
    Key m_nextKey = 1;
};

} // namespace tundrex::testing
