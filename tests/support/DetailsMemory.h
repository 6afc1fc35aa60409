/*
 * Keeps each clip's details in a map of maps and logs each change as it came, so a test can check
 * both the resulting state and the single writes.
 */
#pragma once

#include "store/PositionStorage.h"

#include <map>
#include <string>
#include <vector>

namespace tundrex::testing {

// Storage that keeps clips' details in memory, for the clip settings' tests: no places.
struct DetailsMemory final : PositionStorage {
    using Details = std::map<std::string, std::string>;

    bool canSave() const override { return true; }
    std::optional<StoredPlace> find(const std::string&) override { return std::nullopt; }
    void record(const std::string&, const StoredPlace&) override {}
    void checkpoint(const std::string&, const StoredPlace&) override {}
    void forget(const std::string& key) override { clips.erase(key); }
    // Uses find, not the index operator, so that asking about an unknown key adds no entry to
    // clips.
    Details knownDetails(const std::string& key) override {
        const auto it = clips.find(key);
        return it == clips.end() ? Details{} : it->second;
    }
    // Merges change into what is stored; an empty value removes its name. With a=1 and b=2 stored,
    // a change of a="" and c=3 leaves b=2 and c=3.
    void recordDetails(const std::string& key, const Details& change) override {
        records.push_back(change);
        for (const auto& [name, value] : change)
            if (value.empty())
                clips[key].erase(name);
            else
                clips[key][name] = value;
    }

    std::map<std::string, Details> clips;
    std::vector<Details> records; // every change recorded, in order
};

} // namespace tundrex::testing
