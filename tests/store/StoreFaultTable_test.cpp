// Every write, flush, rename and truncate of each operation on the store, failed or killed in
// a real child process: an operation that reported success is never undone by a later write of
// another copy; one that failed leaves the old state; a killed one leaves the old or the new.
// What is checked is what the next start finds: the places, the clips' details and the
// fingerprints known, so that the journal's kinds (forgets, re-keyings, fingerprints, details)
// and every whole write that folds them into the store, the index and the details file are
// covered.
#include "positions/PositionsCommand.h"
#include "store/Cleaning.h"
#include "store/ClipDetails.h"
#include "store/ClipIndex.h"
#include "store/Journal.h"
#include "store/PositionStore.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFiles::Op;
using Places = std::map<std::string, StoredPlace>;

enum class Operation {
    Forget,
    Import,
    Save,
    Checkpoint,
    Cleaning,
    // The journal's kinds, each one append.
    RecordForget,
    RecordRekey,
    RecordFingerprint,
    RecordDetails,
};

// Whether the operation is one append to the journal: a record whose flush failed may still be
// read later (it was written, only its durability was not confirmed).
bool isAppend(Operation operation) {
    return operation == Operation::Checkpoint || operation >= Operation::RecordForget;
}

// What the next start finds.
struct State {
    Places places;
    std::map<std::string, ClipDetails> details;  // a forget's mark shows as "(mark)"
    std::map<std::string, std::uint64_t> prints; // the fingerprints known, by key
    friend bool operator==(const State&, const State&) = default;
};

void PrintTo(const State& state, std::ostream* out) {
    for (const auto& [key, place] : state.places)
        *out << "\n  " << key << " " << place.entryNumber << " " << place.seconds;
    for (const auto& [key, details] : state.details)
        for (const auto& [name, value] : details)
            *out << "\n  " << key << " " << name << "=" << value;
    for (const auto& [key, print] : state.prints)
        *out << "\n  " << key << " print " << print;
}

struct OperationCase {
    const char* name;
    Operation operation;
};

const char* const kClips[] = {"a", "b", "c", "d", "e", "f", "g", "h", "x", "gone"};

// One data folder: three clips in the store file (one of them gone from the disk), one place
// only the journal holds, and more clips on the disk; the journal holds one record of each of
// its later kinds too (details, a fingerprint, a re-keying and a forget).
class Folder {
public:
    Folder() {
        fs::create_directories(m_root.file("data/Mirabont"));
        fs::create_directories(m_root.file("clips"));
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
            std::ofstream(clip(name) + ".ogg") << "x";
        PosixFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(data());
        store.load();
        store.setPlaces({{clip("a"), {1, 10.0}},
                         {clip("b"), {2, 20.0}},
                         {clip("gone"), {3, 30}},
                         {clip("h"), {4, 40.0}},
                         {clip("x"), {9, 90.0}}});
        store.save();
        store.record(clip("b"), {2, 25.0});
        store.recordDetails(clip("a"), {{"speed", "2"}});
        store.recordFingerprint(clip("b"), {1000, 11});
        store.recordRekey(clip("h"), clip("g"));
        store.recordForget(clip("x"));
    }
    std::string data() const { return m_root.file("data"); }
    std::string clip(const std::string& name) const { return m_root.file("clips/" + name); }
    std::string storeFile() const { return m_root.file("data/Mirabont/Tundrex.dat"); }

    // Keys without the folder's own path, so that the states of two folders compare.
    std::string relative(const std::string& key) const {
        return key.rfind(m_root.path(), 0) == 0 ? key.substr(m_root.path().size()) : key;
    }
    Places relative(const Places& places) const {
        Places out;
        for (const auto& [key, place] : places)
            out[relative(key)] = place;
        return out;
    }

    State state() const {
        PosixFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(data());
        store.load();
        State found;
        for (int k = 1; k <= store.records().count(); ++k)
            found.places[relative(std::string(store.records().trimmedKey(k)))] =
                StoredPlace{store.records().at(k).entryNum, store.records().at(k).posSec};
        for (const char* name : kClips) {
            ClipDetails details = store.details(clip(name));
            if (auto mark = details.find(kForgottenDetail); mark != details.end())
                mark->second = "(mark)";
            if (!details.empty()) found.details[relative(clip(name))] = details;
        }
        // The index, with the journal's records after the store file's fold applied as the
        // next whole write folds them: a fingerprint the index takes only for a record.
        const std::string folder = data() + "/Mirabont/";
        std::vector<IndexEntry> entries;
        readIndexFile(files, folder + "Tundrex.idx", entries);
        std::map<std::string, std::uint64_t> fromJournal;
        for (const IndexEntry& entry : entries)
            found.prints[relative(entry.key)] = entry.fingerprint.hash;
        Journal journal(files);
        journal.setPath(folder + "Tundrex.journal");
        std::vector<JournalRecord> records;
        Files::Identity storeFile;
        if (journal.read(records) && files.identify(folder + "Tundrex.dat", storeFile))
            for (const JournalRecord& record : recordsAfterFold(records, storeFile)) {
                const std::string key = relative(record.key);
                if (record.kind == JournalRecord::Kind::Fingerprint) {
                    fromJournal[key] = record.fingerprint.hash;
                } else if (record.kind == JournalRecord::Kind::Rekey) {
                    const std::string newKey = relative(record.newKey);
                    if (auto it = fromJournal.find(key); it != fromJournal.end())
                        fromJournal[newKey] = it->second;
                    else if (auto entry = found.prints.find(key); entry != found.prints.end())
                        fromJournal[newKey] = entry->second;
                    fromJournal.erase(key);
                    found.prints.erase(key);
                } else if (record.kind == JournalRecord::Kind::Forget) {
                    fromJournal.erase(key);
                    found.prints.erase(key);
                }
            }
        for (const auto& [key, print] : fromJournal)
            if (found.places.count(key) != 0) found.prints[key] = print;
        return found;
    }
    Places before() const {
        return {{clip("a"), {1, 10.0}},
                {clip("b"), {2, 25.0}},
                {clip("gone"), {3, 30.0}},
                {clip("g"), {4, 40.0}}};
    }
    Places after(Operation operation) const {
        Places places = before();
        switch (operation) {
        case Operation::Forget:
            places.erase(clip("a"));
            break;
        case Operation::Import:
            places[clip("b")] = {5, 50.0};
            places[clip("c")] = {6, 60.0};
            break;
        case Operation::Save:
            places[clip("d")] = {7, 70.0};
            break;
        case Operation::Checkpoint:
            places[clip("e")] = {8, 80.0};
            break;
        case Operation::Cleaning:
            places.erase(clip("gone"));
            break;
        case Operation::RecordForget:
            places.erase(clip("a"));
            break;
        case Operation::RecordRekey:
            places[clip("f")] = places[clip("b")];
            places.erase(clip("b"));
            break;
        case Operation::RecordFingerprint: // the fingerprint only
        case Operation::RecordDetails:     // the details only
            break;
        }
        return places;
    }

    // Runs the operation through files; true when it reported success.
    bool run(Operation operation, Files& files) const {
        std::ostringstream out, err;
        MessageRecorder messages;
        // The journal's kinds tell of a failure on standard error only.
        std::ostringstream complaints;
        std::streambuf* const standardError = std::cerr.rdbuf(complaints.rdbuf());
        struct Restore {
            std::streambuf* buffer;
            ~Restore() { std::cerr.rdbuf(buffer); }
        } restore{standardError};
        auto recorded = [&] { return messages.shown.empty() && complaints.str().empty(); };
        PositionStore store(files, messages);
        auto command = [&](const std::vector<std::string>& arguments, const std::string& input) {
            std::istringstream in(input);
            const int status = runPositionsCommand(
                arguments, in, out, err, files, std::optional<std::string>(data()), m_root.path());
            // An index that could not follow fails the command, but the store's part is done:
            // the store must hold it.
            return status == 0 ||
                   err.str().find("the store is written, but the index") != std::string::npos;
        };
        auto loaded = [&] {
            store.openFolder(data());
            store.load();
            store.sort();
        };
        switch (operation) {
        case Operation::Forget:
            return command({"forget", clip("a") + ".ogg"}, "");
        case Operation::Import:
            return command({"import", "-"},
                           "{\"key\":\"" + clip("b") + "\",\"entry\":5,\"position_s\":50}\n" +
                               "{\"key\":\"" + clip("c") + "\",\"entry\":6,\"position_s\":60}\n");
        case Operation::Save:
            loaded();
            store.setPlaces({{clip("d"), {7, 70.0}}});
            store.save();
            return messages.shown.empty();
        case Operation::Checkpoint:
            loaded();
            store.record(clip("e"), {8, 80.0});
            return messages.shown.empty();
        case Operation::Cleaning: {
            loaded();
            Cleaning cleaning(store, files, messages);
            cleaning.cleanOnCommand(true, {});
            // The save before it is an operation of its own (above); the cleaning reports
            // under its own title.
            return std::none_of(messages.shown.begin(), messages.shown.end(), [](const auto& m) {
                return m.title == "Error Cleaning Invalid Entries";
            });
        }
        case Operation::RecordForget:
            loaded();
            store.recordForget(clip("a"));
            return recorded();
        case Operation::RecordRekey:
            loaded();
            store.recordRekey(clip("b"), clip("f"));
            return recorded();
        case Operation::RecordFingerprint:
            loaded();
            store.recordFingerprint(clip("a"), {2000, 22});
            return recorded();
        case Operation::RecordDetails:
            loaded();
            store.recordDetails(clip("c"), {{"title", "C"}});
            return recorded();
        }
        return false;
    }

private:
    TempFolder m_root;
};

enum class Fault { Eio, Enospc, Kill };

struct Tally {
    int operations = 0;
    int steps = 0;
    int runs = 0;
    int failures = 0;
    int kills = 0;
    int succeeded = 0;
    int lost = 0; // runs after which something acknowledged was missing or a failure was done
};

class StoreFaultTable : public ::testing::TestWithParam<OperationCase> {
protected:
    static Tally& tally() {
        static Tally all;
        return all;
    }
    static void TearDownTestSuite() {
        const Tally& t = tally();
        std::printf("fault table: %d operations of %d steps in all; %d runs with a fault "
                    "injected (%d failed steps, %d kills); %d failed steps still reported "
                    "success; %d runs lost something acknowledged or did something that "
                    "failed\n",
                    t.operations, t.steps, t.runs, t.failures, t.kills, t.succeeded, t.lost);
    }
};

const Op kSteps[] = {Op::Write, Op::Sync, Op::SyncDirectory, Op::Rename, Op::Truncate};

const char* stepName(Op op) {
    switch (op) {
    case Op::Write:
        return "write";
    case Op::Sync:
        return "flush";
    case Op::SyncDirectory:
        return "folder flush";
    case Op::Rename:
        return "rename";
    default:
        return "truncate";
    }
}

TEST_P(StoreFaultTable, NothingAcknowledgedIsLostAndNothingFailedIsDone) {
    const Operation operation = GetParam().operation;
    // The steps the operation makes, counted on a run without faults.
    std::map<Op, int> steps;
    State old;
    State done;
    {
        Folder folder;
        old = folder.state();
        ASSERT_EQ(old.places, folder.relative(folder.before()));
        FaultyFiles counting;
        ASSERT_TRUE(folder.run(operation, counting));
        done = folder.state();
        ASSERT_EQ(done.places, folder.relative(folder.after(operation)))
            << "the operation does nothing";
        ASSERT_NE(done, old) << "the operation does nothing";
        ++tally().operations;
        for (Op op : kSteps) {
            steps[op] = counting.calls(op);
            tally().steps += steps[op];
        }
    }
    for (Op op : kSteps) {
        for (int n = 1; n <= steps[op]; ++n) {
            for (Fault fault : {Fault::Eio, Fault::Enospc, Fault::Kill}) {
                SCOPED_TRACE(::testing::Message()
                             << stepName(op) << " " << n << " of " << steps[op] << ", "
                             << (fault == Fault::Kill ? "killed" : "failed"));
                Folder folder;
                // Another copy, started before, that writes after the operation.
                PosixFiles real;
                MessageRecorder otherMessages;
                PositionStore other(real, otherMessages);
                other.openFolder(folder.data());
                other.load();

                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    FaultyFiles files;
                    if (fault == Fault::Kill)
                        files.atCall(op, n, [] { ::raise(SIGKILL); });
                    else
                        files.failOn(op, n, fault == Fault::Eio ? EIO : ENOSPC);
                    ::_exit(folder.run(operation, files) ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ++tally().runs;
                const State now = folder.state();
                bool kept = true;
                if (fault == Fault::Kill) {
                    ASSERT_TRUE(WIFSIGNALED(status)) << status;
                    ++tally().kills;
                    kept = now == old || now == done;
                    EXPECT_TRUE(kept) << ::testing::PrintToString(now)
                                      << "\n done:" << ::testing::PrintToString(done);
                } else {
                    ASSERT_TRUE(WIFEXITED(status)) << status;
                    ++tally().failures;
                    if (WEXITSTATUS(status) == 0) {
                        ++tally().succeeded;
                        kept = now == done;
                        EXPECT_EQ(now, done) << "a success that did not happen";
                    } else if (isAppend(operation)) {
                        kept = now == old || now == done;
                        EXPECT_TRUE(kept) << ::testing::PrintToString(now)
                                          << "\n done:" << ::testing::PrintToString(done);
                    } else {
                        kept = now == old;
                        EXPECT_EQ(now, old) << "a failure that changed the store";
                    }
                }
                // The other copy's write keeps whatever stands, and what the child left
                // beside the store goes with it.
                other.save();
                EXPECT_TRUE(otherMessages.shown.empty());
                const State later = folder.state();
                EXPECT_EQ(later, now) << "a later write undid or redid it";
                if (!kept || later != now) ++tally().lost;
                EXPECT_TRUE(TemporarySiblings(folder.storeFile()).empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, StoreFaultTable,
    ::testing::Values(OperationCase{"Forget", Operation::Forget},
                      OperationCase{"Import", Operation::Import},
                      OperationCase{"Save", Operation::Save},
                      OperationCase{"Checkpoint", Operation::Checkpoint},
                      OperationCase{"Cleaning", Operation::Cleaning},
                      OperationCase{"RecordForget", Operation::RecordForget},
                      OperationCase{"RecordRekey", Operation::RecordRekey},
                      OperationCase{"RecordFingerprint", Operation::RecordFingerprint},
                      OperationCase{"RecordDetails", Operation::RecordDetails}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tundrex::testing
