// A computer's file in the sync folder holding any bytes, read whole and then again after more
// bytes: the read never fails; every change read encodes again to a line that reads back the
// same; no change is read twice from the same bytes; the merge answers for every key read.
#include "platform/PosixFiles.h"
#include "sync/SyncFolder.h"
#include "sync/SyncMerge.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string>

using namespace tundrex;
using namespace tundrex::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixFiles files;
    const std::string folder = ScratchFolder();
    WriteWholeFile(folder + "/" + kSyncMarkName, std::string());
    const std::string path = folder + "/" + syncFileName("bbbbbbbbbbbbbbbb");
    const std::size_t half = size / 2;
    WriteWholeFile(path, data, half);

    SyncFolder reader(files, folder, {"cccccccccccccccc", "here"});
    SyncMerge merge;
    const std::size_t first = reader.readNew(merge);
    FUZZ_CHECK(reader.readNew(merge) == 0); // nothing new: nothing read
    WriteWholeFile(path, data, size);
    const std::size_t second = reader.readNew(merge);
    FUZZ_CHECK(first + second <= size / 20 + 1);

    // Every line that reads as a change reads back the same once encoded again.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::optional<SyncChange> change =
            decodeChange(std::string_view(bytes).substr(start, end - start));
        if (!change) continue;
        std::string line = encodeChange(*change);
        FUZZ_CHECK(line.back() == '\n');
        line.pop_back();
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        FUZZ_CHECK(decodeChange(line) == change);
        FUZZ_CHECK(merge.newestFor(change->key, change->fingerprint).place ||
                   merge.newestFor(change->key, change->fingerprint).details);
    }
    return 0;
}
