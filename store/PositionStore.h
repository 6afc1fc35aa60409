#pragma once

#include "core/Files.h"
#include "store/ClipDetails.h"
#include "store/ContinueList.h"
#include "store/FingerprintIndex.h"
#include "store/PositionStorage.h"
#include "store/RecordTable.h"
#include "store/StoreFileFormat.h"
#include "store/StoreSync.h"

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tundrex {

class Messages;

// Positions in the store file "Tundrex.dat" in "Mirabont" under the application-data folder.
// It puts the rooms together: the record table in memory (RecordTable), the file's format
// (StoreFileFormat.h), the sharing with other running copies (StoreSync) and the fingerprint
// index (FingerprintIndex), and shows their failures to the user.
class PositionStore final : public PositionStorage {
public:
    PositionStore(Files& files, Messages& messages);
    ~PositionStore() override; // waitForReading()

    // Whether openFolder makes a missing "Mirabont" folder; a reader that must leave everything
    // as it finds it makes nothing.
    enum class MissingFolder { Make, Leave };
    // Takes the application-data folder (none when it cannot be found: positions then go to
    // side files) and makes its "Mirabont" folder when missing. A store folder that cannot be
    // looked up or made, or that is no folder, leaves the store unable to save.
    void openFolder(std::optional<std::string> appDataFolder,
                    MissingFolder missing = MissingFolder::Make);
    // An application-data folder was given: positions live in the store file.
    bool usesStoreFile() const { return m_appDataFolder.has_value(); }
    const std::optional<std::string>& appDataFolder() const { return m_appDataFolder; }

    bool canSave() const override { return usesStoreFile() && m_canSave; }
    std::optional<StoredPlace> find(const std::string& key) override;
    // Sets the record's place, or appends one and puts it in order, then appends it to the
    // journal, flushed; the store file is written whole once the journal passes its limit.
    void record(const std::string& key, const StoredPlace& place) override;
    // As record, but a failure goes to standard error only.
    void checkpoint(const std::string& key, const StoredPlace& place) override;
    // Removes the record (in each stored form of the key) and saves at once, under the lock:
    // the journal that another copy may have written is merged without it, and another copy's
    // later save, which merges the file as it then stands, leaves it out too.
    void forget(const std::string& key) override;
    // Removes the records of these clips' keys as forgets (forget's first step): the next
    // whole write leaves in the details file a mark of each, which a copy playing the clip
    // finds at its next record.
    void forgetClips(const std::vector<std::string>& keys);
    // find notes the mark of the clip's last forget; a record or checkpoint that finds
    // another one, under the lock of its append, records nothing and drops the record.
    bool forgottenElsewhere(const std::string& key) const override;

    // Clips followed by their media, through the index "Tundrex.idx" (see ClipIndex.h).
    void noteFingerprint(const std::string& key, const Fingerprint& fingerprint) override;
    std::optional<StoredPlace> findMoved(const std::string& key,
                                         const Fingerprint& fingerprint) override;

    // Made durable at once in the journal, folded at the next whole write (failures go to
    // standard error; what the journal did not take waits in memory for that write):
    // A forget made elsewhere, recorded as such: the record and its index entry go.
    void recordForget(const std::string& key);
    // The clip of oldKey moved to newKey: its record, index entry and details follow it.
    void recordRekey(const std::string& oldKey, const std::string& newKey);
    // The clip's fingerprint, so that a crash before the next whole write keeps it.
    void recordFingerprint(const std::string& key, const Fingerprint& fingerprint);
    // Sets these details of the clip (an empty value removes one).
    void recordDetails(const std::string& key, const ClipDetails& details) override;
    void recordPlaceDetails(const std::string& key, const ClipDetails& details) override;
    // The clip's details: "Tundrex.details" with what the journal and this copy hold since.
    ClipDetails details(const std::string& key);
    // The same, from what this copy holds: the details file as the load read it (or this copy
    // last wrote it) with the journal's records and this copy's since. No file is read, so an
    // open asks for it on the GUI thread.
    ClipDetails knownDetails(const std::string& key) override;
    // Every clip's details as details() gives them (the companion command's listing).
    DetailsTable allDetails();

    // What the Continue window's list is made from, copied as it stands now, for another thread.
    ContinueSource continueSource() const;
    // Told of each clip that moved (its record re-keyed through its fingerprint), with its old
    // and new stored keys.
    void setMoveListener(std::function<void(const std::string&, const std::string&)> listener) {
        m_moveListener = std::move(listener);
    }

    // Sets the records of these keys to their places (adding those there are none of) as this
    // copy's own changes, written at the next save, not journaled (an import). False when the
    // table could not take them all.
    bool setPlaces(const std::vector<std::pair<std::string, StoredPlace>>& places);
    // Gives the record of key this fingerprint and place in the index at the next save (an
    // import).
    void indexRecord(const std::string& key, const Fingerprint& fingerprint,
                     const StoredPlace& place);

    // Reads the store file into the table (creating it empty when missing), then applies the
    // journal. An unreadable file is moved aside to "Tundrex.dat.bad" and the table starts
    // empty; a file that can be read but not written is loaded read-only.
    void load();
    // Starts the reading of load() on a worker thread, so that it overlaps other start-up
    // work; load() then takes what was read. Nothing may use the store in between.
    void beginLoad();
    // As openFolder(findFolder()) then beginLoad(), all of it on the worker thread, so that the
    // caller's thread makes no call on the data folder (a slow share holds up no window);
    // afterRead runs there once the reading is done. Nothing may use the store until load().
    void beginOpenAndLoad(std::function<std::optional<std::string>()> findFolder,
                          std::function<void()> afterRead);
    // Waits for a reading begun by either (its afterRead is over); load() still takes it.
    void waitForReading() const {
        if (m_reading.valid()) m_reading.wait();
    }
    // Loads the store as load() does, for a reader that must leave everything as it finds it:
    // no folder or file is made (a missing store is an empty one), nothing is moved aside.
    // False when the store cannot be read.
    bool loadUntouched();
    // Writes the store file whole (StoreSync::writeWhole); whatever the file holds beyond its
    // first 32,766 records stays after the records.
    void save();
    // What an exit writes: nothing when the journal holds every change of this copy, else a
    // whole write as save makes it. The journal is applied at the next start.
    void saveChanges();
    // Who writes the store whole when the journal passes its limit and holds every change of
    // this copy: by default this copy, at once; a program gives one that writes on another
    // thread (BackgroundWholeWrite), so that no record waits for it. A change that the journal
    // did not take is still written here.
    void setLimitWriter(std::function<void()> writer) { m_limitWriter = std::move(writer); }
    // As save, for an import: when the store file as it stands, merged with this copy's
    // changes, would hold more than 32,766 records, nothing is written and false is returned.
    // Other failures are shown as save shows them (and return true).
    bool saveAllOrNothing();
    // Removes the records of these keys from the table as this copy's own change: the next save
    // removes them from the file as it then stands, unless this copy records one of them again
    // first. Their index entries go with them, and so do the orphans of their media: a
    // forgotten clip starts at the beginning even after a move.
    void removeRecords(const std::vector<std::string>& keys);
    // Puts the table in order, for the look-ups that follow a load.
    void sort() { m_table.sort(); }
    // Takes the lock every writer of the store file and the journal holds.
    StoreLock lockFiles() { return m_sync.lock(); }
    // The sharing with other copies, for a replacement of the store file made elsewhere.
    StoreSync& sync() { return m_sync; }

    // Index changes that no write has carried to the file yet (the last one failed): a
    // command that made them reports the failure.
    bool indexIsBehind() const { return m_index.hasChanges(); }

    const RecordTable& records() const { return m_table; }
    std::string storeFolderPath() const { return m_paths.folder; }
    std::string storeFilePath() const { return m_paths.store; }
    std::string indexFilePath() const { return m_paths.index; }

private:
    void adopt(StoreReading reading);
    void recordPlace(const std::string& key, const StoredPlace& place, bool shown);
    // A failure is shown to the user, or only written to standard error (shown false).
    StoreSync::Result writeStoreFile(bool shown, bool allOrNothing = false);
    // Every change of this copy is in the journal: nothing waits in memory for a whole write.
    bool journalHoldsEverything() const;
    // The journal passed its limit: the store is written whole, here or by the limit writer.
    void journalPassedLimit(bool shown);
    void reportWriteFailure(const std::string& text, bool shown);
    void reportFailure(StoreSync::Result result, bool shown);
    void handleUnreadableStoreFile();
    // The clip of the trimmed key moved to newKey: the re-keying goes to the journal, and its
    // record (when there is one) follows it in the table; a failure of its place is shown or
    // goes to standard error (shown false). The index is the caller's.
    void journalRekey(const std::string& trimmedKey, const std::string& newKey, bool shown);
    // False when the journal did not take the record.
    bool appendToJournal(const JournalRecord& record);
    void recordForDetails(const JournalRecord& record);
    // A details record of this copy or the journal, for the reads until the next whole write.
    void noteDetailsRecord(const JournalRecord& record);
    void readDetailsAtLoad();
    // The details file's identity (none when missing); false when it cannot be looked up.
    bool identifyDetailsFile(std::optional<Files::Identity>& identity);
    void takeForgetMarks(const DetailsTable& table, const std::optional<Files::Identity>& identity);
    // The journal's records the last whole write folded, given to the index and the details
    // file; false when the details file could not be written (its records then wait).
    bool foldIntoIndexAndDetails();
    // The mark of the last forget of the clip of indexKey as the journal and the details file
    // hold it now (empty when it was never forgotten); none when they cannot be read.
    std::optional<std::string> forgetMarkOnDisk(const std::string& indexKey);
    // Under the lock: whether the clip was forgotten since find noted its mark.
    bool forgottenSinceFound(const std::string& indexKey);
    bool hasRecord(const std::string& trimmedKey) const {
        return m_table.find(trimmedKey).has_value();
    }

    Files& m_files;
    Messages& m_messages;
    std::future<StoreReading> m_reading;        // begun by beginLoad() or beginOpenAndLoad()
    std::optional<std::string> m_appDataFolder; // without a trailing "/"
    StorePaths m_paths;
    // False once the store folder or file turned out unusable: nothing is kept then.
    bool m_canSave = true;
    // The index holds changes that no journal record carries: the next exit writes it whole.
    bool m_indexBeyondJournal = false;
    std::function<void()> m_limitWriter;
    std::function<void(const std::string&, const std::string&)> m_moveListener;
    bool m_readOnly = false;
    bool m_writeFailureShown = false;

    RecordTable m_table;
    StoreSync m_sync{m_files, m_table};
    FingerprintIndex m_index;
    // Forgets, re-keyings and details of the journal at the load and of this copy since, in
    // order, for the reads until the next whole write.
    std::vector<JournalRecord> m_detailsSinceWrite;
    // The details file with those records applied, for knownDetails().
    DetailsTable m_detailsKnown;
    // Those of this copy that the journal did not take (and its forgets), for the next whole
    // write.
    std::vector<JournalRecord> m_detailsNotJournaled;
    // The forget marks found when each clip's place was looked up, by index key; the clips
    // whose last record found another; and the details file's marks, as last read.
    std::unordered_map<std::string, std::string> m_marksAtFind;
    std::unordered_set<std::string> m_forgottenElsewhere;
    std::unordered_map<std::string, std::string> m_detailsMarks;
    bool m_detailsMarksRead = false;
    std::optional<Files::Identity> m_detailsMarksFrom; // none: there was no details file
};

} // namespace tundrex
