// Every write, flush, rename and truncate of each operation on the store, failed or killed in
// a real child process: an operation that reported success is never undone by a later write of
// another copy; one that failed leaves the old state; a killed one leaves the old or the new.
#include "positions/PositionsCommand.h"
#include "store/Cleaning.h"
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
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;
using Op = FaultyFiles::Op;
using Places = std::map<std::string, StoredPlace>;

enum class Operation { Forget, Import, Save, Checkpoint, Cleaning };

struct OperationCase {
    const char* name;
    Operation operation;
};

// One data folder: three clips in the store file (one of them gone from the disk), one place
// only the journal holds, and two more clips on the disk.
class Folder {
public:
    Folder() {
        fs::create_directories(m_root.file("data/Mirabont"));
        fs::create_directories(m_root.file("clips"));
        for (const char* name : {"a", "b", "c", "d", "e"})
            std::ofstream(clip(name) + ".ogg") << "x";
        PosixFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(data());
        store.load();
        store.setPlaces({{clip("a"), {1, 10.0}}, {clip("b"), {2, 20.0}}, {clip("gone"), {3, 30}}});
        store.save();
        store.record(clip("b"), {2, 25.0});
    }
    std::string data() const { return m_root.file("data"); }
    std::string clip(const std::string& name) const { return m_root.file("clips/" + name); }
    std::string storeFile() const { return m_root.file("data/Mirabont/Tundrex.dat"); }

    // What the next start finds.
    Places places() const {
        PosixFiles files;
        MessageRecorder messages;
        PositionStore store(files, messages);
        store.openFolder(data());
        store.load();
        Places found;
        for (int k = 1; k <= store.records().count(); ++k)
            found[std::string(store.records().trimmedKey(k))] =
                StoredPlace{store.records().at(k).entryNum, store.records().at(k).posSec};
        return found;
    }
    Places before() const {
        return {{clip("a"), {1, 10.0}}, {clip("b"), {2, 25.0}}, {clip("gone"), {3, 30.0}}};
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
        }
        return places;
    }

    // Runs the operation through files; true when it reported success.
    bool run(Operation operation, Files& files) const {
        std::ostringstream out, err;
        MessageRecorder messages;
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
        }
        return false;
    }

private:
    TempFolder m_root;
};

enum class Fault { Eio, Enospc, Kill };

struct Tally {
    int runs = 0;
    int failures = 0;
    int kills = 0;
    int succeeded = 0;
};

class StoreFaultTable : public ::testing::TestWithParam<OperationCase> {
protected:
    static Tally& tally() {
        static Tally all;
        return all;
    }
    static void TearDownTestSuite() {
        std::printf("fault table: %d operations run, %d faults injected (%d failed steps, %d "
                    "kills); %d failed steps still reported success\n",
                    tally().runs, tally().failures + tally().kills, tally().failures, tally().kills,
                    tally().succeeded);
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
    {
        Folder folder;
        FaultyFiles counting;
        ASSERT_TRUE(folder.run(operation, counting));
        ASSERT_EQ(folder.places(), folder.after(operation)) << "the operation does nothing";
        for (Op op : kSteps)
            steps[op] = counting.calls(op);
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
                const Places old = folder.before();
                const Places done = folder.after(operation);
                Places now = folder.places();
                if (fault == Fault::Kill) {
                    ASSERT_TRUE(WIFSIGNALED(status)) << status;
                    ++tally().kills;
                    EXPECT_TRUE(now == old || now == done);
                } else {
                    ASSERT_TRUE(WIFEXITED(status)) << status;
                    ++tally().failures;
                    if (WEXITSTATUS(status) == 0) {
                        ++tally().succeeded;
                        EXPECT_EQ(now, done) << "a success that did not happen";
                    } else if (operation == Operation::Checkpoint) {
                        // A journal record whose flush failed may still be read later: the
                        // place was recorded, only its durability was not confirmed.
                        EXPECT_TRUE(now == old || now == done);
                    } else {
                        EXPECT_EQ(now, old) << "a failure that changed the store";
                    }
                }
                // The other copy's write keeps whatever stands, and what the child left
                // beside the store goes with it.
                other.save();
                EXPECT_TRUE(otherMessages.shown.empty());
                EXPECT_EQ(folder.places(), now) << "a later write undid or redid it";
                EXPECT_TRUE(TemporarySiblings(folder.storeFile()).empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, StoreFaultTable,
                         ::testing::Values(OperationCase{"Forget", Operation::Forget},
                                           OperationCase{"Import", Operation::Import},
                                           OperationCase{"Save", Operation::Save},
                                           OperationCase{"Checkpoint", Operation::Checkpoint},
                                           OperationCase{"Cleaning", Operation::Cleaning}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tundrex::testing
