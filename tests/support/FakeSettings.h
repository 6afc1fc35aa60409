#pragma once

#include "core/Settings.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tundrex::testing {

// Settings in memory: tests put in any key and value (of any type and any bytes), make any
// call fail, and read back every open, close and set.
class FakeSettings final : public Settings {
public:
    struct Value {
        SettingsValueType type = SettingsValueType::Text;
        std::string bytes; // as stored; a text includes its terminating NUL
    };
    struct KeyData {
        std::map<std::string, Value> values;
        bool denyWriteAccess = false; // an open with write access is refused
    };
    struct Open {
        SettingsScope scope;
        std::string path;
        SettingsAccess access;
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
    KeyData& addKey(SettingsScope scope, const std::string& path) { return m_keys[{scope, path}]; }
    void setString(SettingsScope scope, const std::string& path, const std::string& name,
                   const std::string& text) {
        m_keys[{scope, path}].values[name] = Value{SettingsValueType::Text, text + '\0'};
    }
    void setRaw(SettingsScope scope, const std::string& path, const std::string& name,
                SettingsValueType type, const std::string& bytes) {
        m_keys[{scope, path}].values[name] = Value{type, bytes};
    }
    bool hasKey(SettingsScope scope, const std::string& path) const {
        return m_keys.count({scope, path}) != 0;
    }
    std::size_t keyCount() const { return m_keys.size(); }
    const Value* value(SettingsScope scope, const std::string& path,
                       const std::string& name) const {
        auto key = m_keys.find({scope, path});
        if (key == m_keys.end()) return nullptr;
        auto it = key->second.values.find(name);
        return it == key->second.values.end() ? nullptr : &it->second;
    }
    // The stored text up to its first NUL, when the value is a text.
    std::optional<std::string> text(SettingsScope scope, const std::string& path,
                                    const std::string& name) const {
        const Value* v = value(scope, path, name);
        if (!v || v->type != SettingsValueType::Text) return std::nullopt;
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

    bool openKey(SettingsScope scope, const std::string& path, SettingsAccess access,
                 Key& key) override {
        auto it = m_keys.find({scope, path});
        bool ok = !failOpen && it != m_keys.end() &&
                  !(access == SettingsAccess::ReadWrite && it->second.denyWriteAccess);
        Key given = 0;
        if (ok) {
            given = m_nextKey++;
            m_open[given] = OpenKey{{scope, path}, access};
            key = given;
        }
        opens.push_back({scope, path, access, ok, given});
        return ok;
    }

    bool queryValue(Key key, const std::string& name, char* buffer, std::uint32_t& size,
                    SettingsValueType& type) override {
        ++queries;
        auto open = m_open.find(key);
        if (failQuery || open == m_open.end()) return false;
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

    bool setTextValue(Key key, const std::string& name, const std::string& text,
                      std::uint32_t byteCount) override {
        auto open = m_open.find(key);
        bool ok =
            !failSet && open != m_open.end() && open->second.access == SettingsAccess::ReadWrite;
        if (ok) {
            std::string bytes = text.substr(0, byteCount);
            bytes.resize(byteCount, '\0');
            m_keys.at(open->second.id).values[name] = Value{SettingsValueType::Text, bytes};
        }
        sets.push_back({key, name, text, byteCount, ok});
        return ok;
    }

    void closeKey(Key key) override {
        closes.push_back(key);
        m_open.erase(key);
    }

private:
    using Id = std::pair<SettingsScope, std::string>;
    struct OpenKey {
        Id id;
        SettingsAccess access;
    };
    std::map<Id, KeyData> m_keys;
    std::map<Key, OpenKey> m_open;
    Key m_nextKey = 1;
};

} // namespace tundrex::testing
