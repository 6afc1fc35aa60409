#pragma once

#include "sync/SyncFolder.h"

#include <optional>
#include <string>

namespace tundrex {

class Files;

// The sync folder chosen for a data folder: "Tundrex.syncfolder" beside the store, its path on
// one line. Kept apart from the settings file, whose existence turns on the automatic cleaning.
// None when no folder is chosen (or the file cannot be read).
std::optional<std::string> readSyncChoice(Files& files, const std::string& storeFolder);
// Chooses the folder (an absolute path) and marks it as a sync folder.
bool chooseSyncFolder(Files& files, const std::string& storeFolder, const std::string& folder);
// No folder is chosen any more; what was synced stays in the store.
bool stopSyncing(Files& files, const std::string& storeFolder);

// This data folder's id, "Tundrex.syncid" beside the store, made (random) on first use.
std::optional<SyncIdentity> loadSyncIdentity(Files& files, const std::string& storeFolder,
                                             const std::string& host);
// This data folder's id when it has one; nothing is made.
std::optional<SyncIdentity> readSyncIdentity(Files& files, const std::string& storeFolder,
                                             const std::string& host);
// A new id for this data folder (its old one turned out to be another computer's too).
std::optional<SyncIdentity> makeSyncIdentity(Files& files, const std::string& storeFolder,
                                             const std::string& host);

} // namespace tundrex
