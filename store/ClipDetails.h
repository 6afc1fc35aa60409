#pragma once

#include "store/Journal.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tundrex {

class Files;

// Names and values about one clip (a speed, tracks, a title, a length, a last-played time):
// any name, so that later ones need no new format.
using ClipDetails = std::map<std::string, std::string>;
// The details of every clip that has any, by its trimmed stored key.
using DetailsTable = std::map<std::string, ClipDetails>;

// "Tundrex.details" beside the store: UTF-8 text, the first line "Tundrex details 1", then one
// line per clip in key order: its key, then a tab and name=value for each detail, in name order.
// Every byte below 0x20, 0x7F, '\' and '=' inside a key, name or value is written as \xHH.
// A missing file holds none. False when the file cannot be read or is no details file.
bool readDetailsFile(Files& files, const std::string& path, DetailsTable& table);
// The same file read detail by detail, for a reader that keeps a few names of every clip: each
// detail goes to `visit` (the texts are valid for the call only). False as for readDetailsFile;
// the details of the lines before a bad one have been visited.
bool visitDetailsFile(Files& files, const std::string& path,
                      const std::function<void(const std::string& key, const std::string& name,
                                               const std::string& value)>& visit);
// Replaces the file whole (replaceFile); the caller holds the store's lock.
bool writeDetailsFile(Files& files, const std::string& path, const DetailsTable& table);

// The detail that a forget leaves: a mark of that forget alone, so that another copy playing
// the clip sees, at its next save, that the clip was forgotten since it opened it.
inline constexpr const char* kForgottenDetail = "forgotten";
// The forget mark among a record's or a clip's details; empty when there is none.
template <typename Details> std::string forgetMarkOf(const Details& details) {
    for (const auto& [name, value] : details)
        if (name == kForgottenDetail) return value;
    return std::string();
}

// The journal's records, in order, applied: details set their names (an empty value removes
// one), a forget replaces the clip's details with those it leaves, a re-keying moves them to
// the new key. True when anything changed.
bool applyDetailsRecords(const std::vector<JournalRecord>& records, DetailsTable& table);

} // namespace tundrex
