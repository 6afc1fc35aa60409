#pragma once

#include "store/PositionStorage.h"

#include <cstdint>
#include <string>

namespace tundrex {

class Files;
class Messages;

// Side files: "<clip key>.tundrexPosition" beside the clip, used when there is no
// application-data folder. One line: entry (from 1), a comma, seconds, CR LF. A side file is
// written whole to a sibling and renamed over; a symbolic link in its place is never followed:
// it reads as no side file, and a write replaces it with a plain file. A side file whose owner
// has no write permission is left as it is (the save reports it); a replaced one keeps its
// permissions.
enum class SideFileResult { Missing, Unreadable, Found };

void writeSideFile(Files& files, Messages& messages, const std::string& key, std::int16_t entryNum,
                   double posSec);
SideFileResult readSideFile(Files& files, Messages& messages, const std::string& key,
                            std::int16_t& entryNum, double& posSec);

// The line as it is written, locale-independent: "2,754.213\r\n".
std::string sideFileLine(std::int16_t entryNum, double posSec);

// Positions in side files: each clip's own file, read and written whole at every use.
class SideFiles final : public PositionStorage {
public:
    SideFiles(Files& files, Messages& messages) : m_files(files), m_messages(messages) {}

    // A side file that cannot be written is reported at that save; there is no state to lose.
    bool canSave() const override { return true; }
    bool keptBesideClips() const override { return true; }
    std::optional<StoredPlace> find(const std::string& key) override;
    void record(const std::string& key, const StoredPlace& place) override;
    void checkpoint(const std::string& key, const StoredPlace& place) override;
    // Removes the side file (a link there too, never what it points to); a failure goes to
    // standard error.
    void forget(const std::string& key) override;

private:
    Files& m_files;
    Messages& m_messages;
};

} // namespace tundrex
