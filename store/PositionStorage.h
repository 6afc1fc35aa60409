#pragma once

#include "core/Fingerprint.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tundrex {

// A clip's remembered place: its entry counted from 1, as stored, and the seconds into it.
struct StoredPlace {
    std::int16_t entryNumber = 1;
    double seconds = 0;

    friend bool operator==(const StoredPlace&, const StoredPlace&) = default;
};

// Where positions live: the store file (PositionStore) or side files beside the clips
// (SideFiles). Startup chooses one; the tracker talks to it only through this.
class PositionStorage {
public:
    virtual ~PositionStorage() = default;

    // False when no position can be kept (the store folder or file is unusable): nothing is
    // then looked up or recorded.
    virtual bool canSave() const = 0;
    // Places kept in files beside the clips (side files): a clip's place is then read from its
    // own folder, which may be on a share, and an open reads it ahead with the clip's files.
    virtual bool keptBesideClips() const { return false; }
    // The place stored for the clip key; none when there is none, or when it cannot be read
    // (the failure has then been shown to the user).
    virtual std::optional<StoredPlace> find(const std::string& key) = 0;
    // Records the clip's place and makes it durable; a failure is shown to the user.
    virtual void record(const std::string& key, const StoredPlace& place) = 0;
    // Makes the place of a clip that is playing durable (a checkpoint); a failure is not shown,
    // it goes to standard error, and the next record reports as usual.
    virtual void checkpoint(const std::string& key, const StoredPlace& place) = 0;
    // The clip was paused at this place (made durable already): storage that tells other
    // computers of places tells them now.
    virtual void placeSettled(const std::string& /*key*/, const StoredPlace& /*place*/) {}
    // Removes the clip's place, durably: its next start is at the beginning.
    virtual void forget(const std::string& key) = 0;
    // Whether the last record or checkpoint of key recorded nothing because the clip was
    // forgotten elsewhere (by another copy or the companion command) since its place was
    // looked up with find: that run of the clip is then not recorded. Storage that cannot
    // tell says false.
    virtual bool forgottenElsewhere(const std::string& /*key*/) const { return false; }

    // Names and values about the clip beside the place just recorded or checkpointed (its title,
    // length, when saved); an empty value removes one. Nothing when the clip has no record (the
    // record was refused). Storage that keeps no details ignores them.
    virtual void recordPlaceDetails(const std::string& /*key*/,
                                    const std::map<std::string, std::string>& /*details*/) {}

    // The fingerprint of the clip of key, opened now: its records carry it from their next save
    // on. Storage that cannot follow clips ignores it.
    virtual void noteFingerprint(const std::string& /*key*/, const Fingerprint& /*fingerprint*/) {}
    // Key has no record: the place of a record of the same media, which key then keeps (the
    // record is re-keyed when its clip is gone, copied when it is still there). None when no
    // record has that fingerprint, or the storage cannot follow clips.
    virtual std::optional<StoredPlace> findMoved(const std::string& /*key*/,
                                                 const Fingerprint& /*fingerprint*/) {
        return std::nullopt;
    }

    // The clip's details (a name=value map, see ClipDetails.h) as the storage holds them in
    // memory: asked for at an open, so it reads no file. Storage without details has none.
    virtual std::map<std::string, std::string> knownDetails(const std::string& /*key*/) {
        return {};
    }
    // Sets these details of the clip, durably (an empty value removes one).
    virtual void recordDetails(const std::string& /*key*/,
                               const std::map<std::string, std::string>& /*details*/) {}
};

} // namespace tundrex
