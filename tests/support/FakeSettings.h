#pragma once

#include "core/Settings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tundrex::testing {

// Settings in memory: tests put in any group and value (of any type), make any read or write
// fail, and read back every call. As with the real files, a write into a group that does not
// exist fails and creates nothing.
class FakeSettings final : public Settings {
public:
    struct Group {
        std::map<std::string, SettingsValue> values;
        bool readOnly = false; // it exists, but cannot be written
    };
    enum class Operation { IsWritable, Value, SetValue };
    struct Call {
        Operation operation;
        SettingsGroup group;
        std::string name; // the value's, for value and setValue
        std::string text; // setValue's
        bool succeeded;
    };

    // Creating a group is the test's business; the program has no way to do it.
    Group& addGroup(const SettingsGroup& group) { return m_groups[group]; }
    void setText(const SettingsGroup& group, const std::string& name, const std::string& text) {
        m_groups[group].values[name] = SettingsValue{SettingsValue::Type::Text, text, 0};
    }
    void put(const SettingsGroup& group, const std::string& name, const SettingsValue& value) {
        m_groups[group].values[name] = value;
    }
    bool hasGroup(const SettingsGroup& group) const { return m_groups.count(group) != 0; }
    std::size_t groupCount() const { return m_groups.size(); }
    const SettingsValue* stored(const SettingsGroup& group, const std::string& name) const {
        auto found = m_groups.find(group);
        if (found == m_groups.end()) return nullptr;
        auto it = found->second.values.find(name);
        return it == found->second.values.end() ? nullptr : &it->second;
    }
    // The stored text, when the value is a text.
    std::optional<std::string> text(const SettingsGroup& group, const std::string& name) const {
        const SettingsValue* v = stored(group, name);
        if (!v || v->type != SettingsValue::Type::Text) return std::nullopt;
        return v->text;
    }
    bool wasRead(const SettingsGroup& group) const {
        for (const Call& call : calls)
            if (call.operation == Operation::Value && call.group == group) return true;
        return false;
    }

    bool failValue = false;
    bool failSet = false;
    std::vector<Call> calls;

    bool isWritable(const SettingsGroup& group) override {
        auto found = m_groups.find(group);
        const bool ok = found != m_groups.end() && !found->second.readOnly;
        calls.push_back({Operation::IsWritable, group, {}, {}, ok});
        return ok;
    }

    std::optional<SettingsValue> value(const SettingsGroup& group,
                                       const std::string& name) override {
        const SettingsValue* v = failValue ? nullptr : stored(group, name);
        calls.push_back({Operation::Value, group, name, {}, v != nullptr});
        if (!v) return std::nullopt;
        return *v;
    }

    bool setValue(const SettingsGroup& group, const std::string& name,
                  const std::string& text) override {
        auto found = m_groups.find(group);
        const bool ok = !failSet && found != m_groups.end() && !found->second.readOnly;
        if (ok) found->second.values[name] = SettingsValue{SettingsValue::Type::Text, text, 0};
        calls.push_back({Operation::SetValue, group, name, text, ok});
        return ok;
    }

private:
    std::map<SettingsGroup, Group> m_groups;
};

} // namespace tundrex::testing
