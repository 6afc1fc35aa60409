/*
 * Runs the command-line tool over the remembered clip places: arguments are checked first, then
 * the store is loaded and one command works on it. For list, show and export, Session::recordAt
 * joins a stored place with its fingerprint, its settings and, while places are synced, the newest
 * change from the sync folder; the resulting Record is written as text or JSON. Import goes the
 * other way, from JSON lines through parseLine to Records and then into the store, which it
 * changes only once each line has parsed. Forget saves the store first and then tells the sync
 * folder. The sync command handles just the choice of folder and needs no Session.
 */
#include "positions/PositionsCommand.h"

#include "clipkey/ClipKey.h"
#include "core/Files.h"
#include "core/Messages.h"
#include "playback/ClipIdentity.h"
#include "playback/PlaybackSettings.h"
#include "playback/PositionTracker.h"
#include "store/Cleaning.h"
#include "store/ClipIndex.h"
#include "store/KeyCompare.h"
#include "store/PositionStore.h"
#include "store/ReplaceFile.h"
#include "sync/SyncChoice.h"
#include "sync/SyncFolder.h"
#include "sync/SyncMerge.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <unordered_map>

namespace tundrex {

// A raw string: the escapes shown in it, such as \t, are printed as a backslash and a letter. Keep
// it in step with the argument checks in runPositionsCommand and the member names in toJson.
const char* const kPositionsHelp =
    R"(Usage: tundrex-positions COMMAND [ARGUMENT...]

Shows, exports, imports and forgets the places that Tundrex remembers for its clips
(the store Tundrex.dat, its journal and its index Tundrex.idx in
$XDG_DATA_HOME/Mirabont, by default ~/.local/share/Mirabont). Safe while Tundrex runs.

Commands:
  list [--json]      every remembered clip: its entry (counted from 1), its position
                     (h:mm:ss.mmm), whether its file exists now (yes, no, or ? when its
                     folder cannot be listed) and its key (the path without extension),
                     separated by tabs (a tab, line break, other control
                     character or backslash in a key as a C escape: \t, \n,
                     \001, \\), then name=value for each playback setting changed for
                     the clip; with --json, one JSON object per line with
                     key (or key_base64 for a key that is not UTF-8), entry, position_s,
                     exists (true, false or null), fingerprint when known, and the
                     playback settings changed for the clip: speed (a factor),
                     audio_track and subtitle_track (counted from 1 as the menus show
                     them; subtitle_track 0 is off) with audio_track_language,
                     audio_track_title, subtitle_track_language and subtitle_track_title
                     when the track has them, subtitle_file (a file loaded by hand) and
                     subtitle_delay_s (seconds)
  show [--json] PATH the place and settings remembered for the clip at PATH
  forget PATH...     forgets those clips: they start at the beginning again, even after
                     a move or a rename
  export FILE        writes every record, with its fingerprint and playback settings, to
                     FILE as JSON Lines (- for standard output)
  import FILE        reads records as export writes them (- for standard input): each
                     replaces the record of the same key (its playback settings too), the
                     rest are added; a clip whose
                     path does not exist here still resumes by its fingerprint. All or
                     nothing: a malformed line, or more than 32,766 records, changes nothing.
  sync [FOLDER|--off] syncs the places with other computers through FOLDER, which a
                     file-sync engine keeps in step (Syncthing, Nextcloud, Dropbox); --off
                     stops it, leaving every place here; alone, prints the folder (nothing
                     when places are not synced). While synced, list and show end each line
                     with the computer and the time (UTC) of the place's last change
  --help             shows this text

Exit status: 0 on success, 1 on bad input or a store that cannot be read or written,
2 on a usage error.
)";

namespace {

const char* const kProgram = "tundrex-positions: ";

// The store's messages, written to standard error; a failure makes the command fail.
class ErrorStreamMessages final : public Messages {
public:
    // Keeps a reference, so the stream has to outlive this object.
    explicit ErrorStreamMessages(std::ostream& err) : m_err(err) {}
    void show(const std::string& text, MessageIcon icon, const std::string& title) override {
        std::string line = text;
        // Line breaks become spaces, so that each message stays one line of standard error under
        // the program's prefix.
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        m_err << kProgram << title << ": " << line << "\n";
        // Set by an error and never cleared: after one failure, each later test of failed() in
        // this run sees it. Other icons are printed without making the command fail.
        if (icon == MessageIcon::Error) m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    std::ostream& m_err;
    bool m_failed = false;
};

// A character's position here is its 6-bit value, for both directions. fromBase64 searches it with
// strchr, so it has to stay a NUL-terminated string.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four characters, with '=' where the last group
// has no byte. The single byte "M" (0x4D) gives the group 0x4D0000, whose 6-bit parts are 19, 16,
// 0, 0: "TQ==".
std::string toBase64(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Through unsigned char, since a byte from 0x80 up would otherwise be sign-extended and
        // set bits outside its own eight.
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(group >> 18) & 63];
        out += kBase64[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
    }
    return out;
}

// The reverse of toBase64; line breaks and blanks are refused like any other foreign character.
// Empty text is valid and gives no bytes. On false, `bytes` may already hold the groups decoded so
// far, so callers must not use it.
bool fromBase64(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            std::uint32_t value = 0;
            // Padding counts only as the third or fourth character of the last group. It adds six
            // zero bits, so that the shifts below stay the same for a short group.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
            } else {
                // Once a '=' was seen, any other character fails: "TQ=A" is refused. The NUL is
                // excluded by hand because strchr would find the alphabet's own terminator and
                // give it the value 64.
                const char* at = padding == 0 && c != '\0' ? std::strchr(kBase64, c) : nullptr;
                if (!at) return false;
                value = static_cast<std::uint32_t>(at - kBase64);
            }
            group = (group << 6) | value;
        }
        bytes += static_cast<char>((group >> 16) & 0xFF);
        // Two '=' leave one byte in the group, one '=' leaves two: "TQ==" gives just "M".
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return true;
}

// Leading zeros are kept: parseLine accepts a hash of exactly 16 digits. The buffer holds those
// and the NUL.
std::string hashText(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

// A time of a change as "2026-12-31 02:09:16.123 UTC".
std::string utcText(std::int64_t ms) {
    using namespace std::chrono;
    // Rounded down rather than towards zero, so that a time before 1970 falls on the day it
    // belongs to and the rest below is never negative. For -1 ms the day is 1969-12-31 and the
    // rest 86,399,999 ms, which prints as 23:59:59.999.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day date(day);
    const std::int64_t inDay = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(inDay / 3600000),
                  static_cast<int>(inDay / 60000 % 60), static_cast<int>(inDay / 1000 % 60),
                  static_cast<int>(inDay % 1000));
    return text;
}

// The last change of a place, as the sync folder's files tell it.
struct LastChange {
    std::string computer; // the host's name
    // Milliseconds since 1970, UTC, as utcText reads them.
    std::int64_t timeMs = 0;
};

// One clip as the commands pass it on: recordAt fills it from the store for output, parseLine from
// a line for import.
struct Record {
    std::string key;
    StoredPlace place;
    std::optional<Fingerprint> fingerprint;
    PlaybackSettings settings;
    // Set by recordAt alone; an import does not read it from its lines.
    std::optional<LastChange> lastChange; // while places are synced
};

// Everything the commands work on: the store, loaded without touching it, and its index.
struct Session {
    Session(Files& files, std::ostream& err)
        : files(files), err(err), messages(err), store(files, messages) {}
    Files& files;
    std::ostream& err;
    // Declared before the store, whose constructor receives it: members are built in this order
    // and destroyed in reverse.
    ErrorStreamMessages messages;
    PositionStore store;
    // By key, as the index file held them when the session was opened. Forgetting a clip in the
    // store leaves this copy alone, and sendForgets relies on that.
    std::unordered_map<std::string, Fingerprint> fingerprints;
    // While places are synced: the sync folder's files, read.
    std::string host;
    // Empty when no folder was chosen or the chosen one is not usable; recordAt and sendForgets
    // then work with this computer's store alone.
    std::optional<SyncFolder> syncFolder;
    SyncMerge syncChanges;

    // Needs open() and `host` before it: the choice of folder and this computer's identity are
    // looked up in the store's folder. It only reads, and a folder that cannot be used costs a
    // warning, not the command.
    void readSyncFolder() {
        const std::optional<std::string> folder = readSyncChoice(files, store.storeFolderPath());
        if (!folder) return;
        // A missing identity does not prevent reading: one with an empty first field and the
        // host's name is used. To write, sendForgets asks for a real one.
        const std::optional<SyncIdentity> identity =
            readSyncIdentity(files, store.storeFolderPath(), host);
        syncFolder.emplace(files, *folder, identity.value_or(SyncIdentity{{}, host}),
                           syncLockPath());
        if (syncFolder->check() != SyncFolder::State::Usable) {
            err << kProgram << "the sync folder " << *folder
                << " is missing or not marked; places are shown as this computer has them\n";
            // Dropped again, since a set syncFolder is what tells the other methods that places
            // are synced.
            syncFolder.reset();
            return;
        }
        syncFolder->readNew(syncChanges);
    }
    std::string syncLockPath() const { return store.storeFolderPath() + "/Tundrex.synclock"; }

    // Must succeed before any other method is used. Only a missing data folder or an unreadable
    // store makes it fail, each said on standard error.
    bool open(const std::optional<std::string>& appDataFolder) {
        if (!appDataFolder) {
            err << kProgram
                << "no data folder: neither XDG_DATA_HOME nor HOME is an absolute path\n";
            return false;
        }
        store.openFolder(appDataFolder, PositionStore::MissingFolder::Leave);
        if (!store.loadUntouched()) {
            err << kProgram << "cannot read the store " << store.storeFilePath() << "\n";
            return false;
        }
        std::vector<IndexEntry> entries;
        // The places are in the store, so an unreadable index costs the fingerprints and not the
        // command.
        if (readIndexFile(files, store.indexFilePath(), entries) == IndexRead::Unreadable)
            err << kProgram << "cannot read the index " << store.indexFilePath()
                << "; fingerprints are left out\n";
        // Of two entries with the same key, the first is kept: emplace does not replace.
        for (IndexEntry& entry : entries)
            fingerprints.emplace(std::move(entry.key), entry.fingerprint);
        details = store.allDetails();
        return true;
    }
    // The settings of each clip by indexKeyOf of its key, copied in open(). An import compares
    // with this copy to see which clips had settings before.
    DetailsTable details;

    // Writes the store and its index; false, said on standard error, when either failed. With
    // noRoom (an import), all or nothing: a store that cannot take every record is left as it
    // is, and noRoom is set.
    bool save(bool* noRoom = nullptr) {
        if (!noRoom) {
            store.save();
        } else if (!store.saveAllOrNothing()) {
            *noRoom = true;
            return false;
        }
        // The store reports a failed write through its messages. The flag covers the whole
        // session, so an earlier error makes this false too.
        if (messages.failed()) return false;
        // Checked apart from the messages: the places are then on disk already, and only the
        // fingerprints lag behind. The command still fails, so that a script notices.
        if (store.indexIsBehind()) {
            err << kProgram << "the store is written, but the index " << store.indexFilePath()
                << " could not be\n";
            return false;
        }
        return true;
    }

    // A lookup that fails counts as no folder, as does something else of that name.
    bool storeFolderExists() {
        Files::Kind kind;
        return files.lookup(store.storeFolderPath(), kind) && kind == Files::Kind::Directory;
    }

    // Positions count from 1, as in the store's records. Fingerprint and settings stay empty when
    // the index or the details have none for the key.
    Record recordAt(int position) const {
        const FilePos& record = store.records().at(position);
        Record out{std::string(store.records().trimmedKey(position)),
                   {record.entryNum, record.posSec},
                   {},
                   {}};
        if (const auto print = fingerprints.find(out.key); print != fingerprints.end())
            out.fingerprint = print->second;
        if (const auto found = details.find(indexKeyOf(out.key)); found != details.end())
            out.settings = playbackSettingsOf(found->second);
        // Applies to export as well as to list and show: while places are synced, an export holds
        // the newer place from another computer, not the one stored here.
        if (syncFolder) {
            // The place the clip's next open takes: a newer one from elsewhere replaces it then.
            const SyncMerge::Change newest = syncChanges.newestFor(out.key, out.fingerprint).place;
            // When the newest change is a forget, or there is none, the stored place is shown
            // without a computer or time.
            if (newest && newest->kind == SyncChange::Kind::Place) {
                out.place = newest->place;
                // This computer's own changes are shown under the host name the program was given;
                // for others the folder's files are asked.
                const bool here = newest->computer == syncFolder->self().computer;
                out.lastChange =
                    LastChange{here ? host : syncFolder->hostOf(newest->computer), newest->timeMs};
            }
        }
        return out;
    }
};

// The line that parseLine reads back. Export passes no presence, which leaves out "exists":
// whether a file is here says nothing about the computer that imports. Members keep the order in
// which they are set here.
nlohmann::ordered_json toJson(const Record& record, std::optional<ClipPresence> presence) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    // dump() throws on a string that is not UTF-8, and a file name may be any bytes; such a key
    // goes out as base64 under another name.
    if (isValidUtf8(record.key))
        line["key"] = record.key;
    else
        line["key_base64"] = toBase64(record.key);
    line["entry"] = record.place.entryNumber;
    // JSON has no NaN or infinity. Null marks such a position, and parseLine turns it into 0, the
    // start of the entry.
    if (std::isfinite(record.place.seconds))
        line["position_s"] = record.place.seconds;
    else
        line["position_s"] = nullptr;
    if (presence) {
        if (*presence == ClipPresence::Present)
            line["exists"] = true;
        else if (*presence == ClipPresence::Gone)
            line["exists"] = false;
        else
            line["exists"] = nullptr;
    }
    // The hash is written as hexadecimal text: as a number, its 64 bits would lose digits in
    // readers that keep numbers as doubles.
    if (record.fingerprint)
        line["fingerprint"] = {{"size", record.fingerprint->size},
                               {"hash", hashText(record.fingerprint->hash)}};
    const PlaybackSettings& settings = record.settings;
    if (settings.speed) line[playbackdetail::kSpeed] = *settings.speed;
    // Language and title are written only beside a number, under the track's name with a suffix.
    // parseSettings likewise ignores them when the number is absent.
    const auto putTrack = [&line](const char* name, const std::optional<TrackChoice>& track) {
        if (!track) return;
        line[name] = track->number;
        if (!track->language.empty()) line[std::string(name) + "_language"] = track->language;
        if (!track->title.empty()) line[std::string(name) + "_title"] = track->title;
    };
    putTrack(playbackdetail::kAudioTrack, settings.audioTrack);
    putTrack(playbackdetail::kSubtitleTrack, settings.subtitleTrack);
    // The path may be any bytes, like the key, and gets the same base64 form under its own name.
    if (settings.subtitleFile) {
        if (isValidUtf8(*settings.subtitleFile))
            line[playbackdetail::kSubtitleFile] = *settings.subtitleFile;
        else
            line[std::string(playbackdetail::kSubtitleFile) + "_base64"] =
                toBase64(*settings.subtitleFile);
    }
    if (settings.subtitleDelaySeconds)
        line[playbackdetail::kSubtitleDelay] = *settings.subtitleDelaySeconds;
    // For the reader only: parseLine skips both members, so an exported file with them can still
    // be imported.
    if (record.lastChange) {
        line["changed_on"] = record.lastChange->computer;
        line["changed_at_ms"] = record.lastChange->timeMs;
    }
    return line;
}

// Anything but present or gone is unknown, shown as "?" here and as null in JSON.
const char* presenceText(ClipPresence presence) {
    switch (presence) {
    case ClipPresence::Present:
        return "yes";
    case ClipPresence::Gone:
        return "no";
    default:
        return "?";
    }
}

// Asks for all clips in one call, which takes the records in their encoded form, one directly
// after the other. The clip at position k starts at byte (k - 1) * kRecordBytes and has its answer
// at index k - 1.
std::vector<ClipPresence> presenceOfAll(Session& session) {
    const int count = session.store.records().count();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * kRecordBytes);
    for (int k = 1; k <= count; ++k)
        encodeFilePos(session.store.records().at(k),
                      bytes.data() + static_cast<std::size_t>(k - 1) * kRecordBytes);
    return presenceOfClips(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::size_t>(count), session.files);
}

// Output is buffered: a full disk or a closed terminal shows only when it is flushed.
int flushOutput(std::ostream& out, std::ostream& err) {
    out.flush();
    // A stream keeps its failed state, so this also catches a write that failed before the flush.
    if (out) return 0;
    err << kProgram << "cannot write standard output\n";
    return 1;
}

// A key on a line of tab-separated text: a file name may hold tabs, line breaks and other
// control characters, so those and the backslash are written as C escapes.
std::string escapedKey(std::string_view key) {
    std::string text;
    text.reserve(key.size());
    for (const char c : key) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            // Compared as unsigned, so that bytes from 0x80 up, the parts of UTF-8 letters, pass
            // through unchanged; as a signed char they would be negative and count as control
            // characters.
            if (const auto byte = static_cast<unsigned char>(c); byte < 0x20 || byte == 0x7F) {
                // Three octal digits: unlike \x, they never take in the character after them.
                text += '\\';
                // The top two bits, then three and three: 0x7F gives 1, 7, 7 and is written as
                // \177.
                text += static_cast<char>('0' + (byte >> 6));
                text += static_cast<char>('0' + ((byte >> 3) & 7));
                text += static_cast<char>('0' + (byte & 7));
            } else {
                text += c;
            }
        }
    }
    return text;
}

// The first four columns are there on each line; the change and the settings follow only when the
// record has them, so a reader should tell settings by their name= and not by column.
void writeTextLine(std::ostream& out, const Record& record, ClipPresence presence) {
    out << record.place.entryNumber << '\t' << formatPosition(record.place.seconds) << '\t'
        << presenceText(presence) << '\t' << escapedKey(record.key);
    // The computer's name comes from files that other computers write, so it is escaped like a
    // key: a tab in it would shift the columns.
    if (record.lastChange)
        out << '\t' << escapedKey(record.lastChange->computer) << '\t'
            << utcText(record.lastChange->timeMs);
    // The settings as the details hold them: a track with its language and title.
    for (const auto& [name, value] : detailsOf(record.settings))
        out << '\t' << name << '=' << escapedKey(value);
    out << '\n';
}

// The key of a path given on the command line: the one the program gives the clip at its open.
std::string keyOfArgument(const std::string& argument, const std::string& workingFolder,
                          Files& files) {
    return identifyClip(argument, workingFolder, &files).key;
}

// Presence is asked once for the whole store before the first line is written, not clip by clip.
int list(Session& session, std::ostream& out, bool json) {
    const std::vector<ClipPresence> presence = presenceOfAll(session);
    for (int k = 1; k <= session.store.records().count(); ++k) {
        const Record record = session.recordAt(k);
        const ClipPresence clip = presence[static_cast<std::size_t>(k - 1)];
        if (json)
            out << toJson(record, clip).dump() << '\n';
        else
            writeTextLine(out, record, clip);
    }
    return flushOutput(out, session.err);
}

int show(Session& session, std::ostream& out, const std::string& argument,
         const std::string& workingFolder, bool json) {
    // The key is made as the program makes it at an open, so a relative path and the full one find
    // the same record. An argument that gives no key is reported as not remembered.
    const std::string key = keyOfArgument(argument, workingFolder, session.files);
    const std::optional<int> position =
        key.empty() ? std::nullopt : findClip(session.store.records(), key);
    if (!position) {
        session.err << kProgram << "no place is remembered for " << argument << "\n";
        return 1;
    }
    const Record record = session.recordAt(*position);
    // Presence is worked out from the stored record itself, in its encoded form, since
    // presenceOfClips takes no Record. One record goes in, so front() is its answer.
    const FilePos& stored = session.store.records().at(*position);
    unsigned char bytes[kRecordBytes];
    encodeFilePos(stored, bytes);
    const ClipPresence presence =
        presenceOfClips(reinterpret_cast<const char*>(bytes), 1, session.files).front();
    if (json)
        out << toJson(record, presence).dump() << '\n';
    else
        writeTextLine(out, record, presence);
    return flushOutput(out, session.err);
}

// A forget here forgets everywhere: while places are synced, it goes to this computer's file.
bool sendForgets(Session& session, const std::vector<std::string>& keys) {
    // True here means that there was nothing to send: without a usable sync folder or a host name
    // the forget stays in the local store.
    if (!session.syncFolder || session.host.empty()) return true;
    const std::string storeFolder = session.store.storeFolderPath();
    // Loaded anew, as the session's folder may have been opened without a full identity; a change
    // must be written under this computer's own.
    const std::optional<SyncIdentity> identity =
        loadSyncIdentity(session.files, storeFolder, session.host);
    const auto cannot = [&session] {
        session.err << kProgram << "the forget could not be written to the sync folder "
                    << session.syncFolder->folder() << "\n";
        return false;
    };
    if (!identity) return cannot();
    SyncFolder own(session.files, session.syncFolder->folder(), *identity, session.syncLockPath());
    SyncMerge changes;
    // Read before the first change is stamped: the stamps and the appends below both work from
    // what the folder holds already.
    own.readNew(changes);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    for (const std::string& key : keys) {
        // One change per key. The fingerprint goes with it when the index had one, so that the
        // forget can also be matched to a clip under another path.
        SyncChange change;
        change.kind = SyncChange::Kind::Forget;
        change.key = key;
        if (const auto print = session.fingerprints.find(indexKeyOf(key));
            print != session.fingerprints.end())
            change.fingerprint = print->second;
        // The clock's time is not used directly: stampFor sets it in view of the changes known so
        // far.
        change.timeMs = changes.stampFor(now);
        // The first failure ends the loop. Forgets appended before it stay in the folder, and the
        // local store has forgotten all the keys by then.
        if (!own.append(change, changes)) return cannot();
        // Taken in at once, so that the stamp of the next key already counts this change.
        changes.take(change);
    }
    return true;
}

// An unknown path does not hold up the others: it is reported, the rest are forgotten, and the
// exit status is 1 all the same.
int forget(Session& session, const std::vector<std::string>& arguments,
           const std::string& workingFolder) {
    std::vector<std::string> keys;
    int result = 0;
    for (const std::string& argument : arguments) {
        const std::string key = keyOfArgument(argument, workingFolder, session.files);
        const std::string indexKey = key.empty() ? std::string() : indexKeyOf(key);
        // A clip counts as known by its place or by its fingerprint alone. The second matters when
        // the store no longer has a record but the index does: the clip could still be recognised
        // from it.
        if (key.empty() || (!findClip(session.store.records(), key) &&
                            session.fingerprints.count(indexKey) == 0)) {
            session.err << kProgram << "no place is remembered for " << argument << "\n";
            result = 1;
            continue;
        }
        keys.push_back(key);
    }
    // With no known path left, the store is not written at all.
    if (keys.empty()) return result;
    session.store.forgetClips(keys);
    if (!session.save()) return 1;
    // The sync folder hears of it only after the store is saved, so a failed save here does not
    // make other computers forget. `result` keeps the 1 of an unknown path.
    return sendForgets(session, keys) ? result : 1;
}

// The whole text is built before the target is touched, so nothing is opened or replaced until
// each record has been turned into its line.
int exportTo(Session& session, std::ostream& out, const std::string& file) {
    std::string text;
    for (int k = 1; k <= session.store.records().count(); ++k)
        text += toJson(session.recordAt(k), std::nullopt).dump() + '\n';
    auto cannotWrite = [&] {
        session.err << kProgram << "cannot write " << file << "\n";
        return 1;
    };
    if (file == "-") {
        out << text;
        out.flush();
        return out ? 0 : cannotWrite();
    }
    Files& files = session.files;
    // A regular file (or none yet) is replaced whole, so that a failed export leaves an older
    // backup as it was; a symbolic link there is replaced as the entry it is, never written
    // through. Anything else (a FIFO, a terminal) and the names of this process's own
    // descriptors (/dev/stdout) are written to directly.
    Files::Kind kind;
    // A name that does not exist yet is fine: the lookup succeeds and says Missing. A lookup that
    // fails, or a directory, ends the export.
    if (!files.lookup(file, kind) || kind == Files::Kind::Directory) return cannotWrite();
    const bool ownDescriptor = file == "/dev/stdout" || file == "/dev/stderr" ||
                               file.rfind("/dev/fd/", 0) == 0 ||
                               file.rfind("/proc/self/fd/", 0) == 0;
    // Writes to a descriptor it does not own; replaceFile or the code below opens and closes it.
    auto writeText = [&](int fd) { return files.write(fd, text.data(), text.size()); };
    if (!ownDescriptor && (kind == Files::Kind::File || kind == Files::Kind::Missing))
        return isInPlace(replaceFile(files, file, writeText)) ? 0 : cannotWrite();
    const int fd = files.open(file, Files::OpenMode::WriteCreateTruncate);
    if (fd < 0) return cannotWrite();
    bool written = writeText(fd);
    // close() stands first so that it runs even after a failed write. Its own result counts too,
    // since some file systems report a full disk only there.
    written = files.close(fd) && written;
    return written ? 0 : cannotWrite();
}

// The member whose number the parser refused as out of a double's range (1e400), as a path
// such as "fingerprint.size", found by reading the line again event by event; empty when the
// line failed for another reason.
class OverflowedMember final : public nlohmann::json::json_sax_t {
public:
    // Stays empty unless the parse stops at a number that is out of range and is the value of a
    // named member.
    std::string member;

    // Values that parse are of no interest; true lets the reading go on to the one that failed.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        // A slot for this object's current member name, filled by key() and empty until then.
        m_keys.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        // Replaces the name of the member before it, so the slots always spell the path to the
        // value being read.
        m_keys.back() = name;
        return true;
    }
    bool end_object() override {
        m_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        m_keys.emplace_back(); // no member name inside an array
        return true;
    }
    bool end_array() override {
        m_keys.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::json::exception& problem) override {
        constexpr int kNumberOverflow = 406;
        // Inside an array the innermost slot is empty, so a number there is not named and the
        // caller gives its general reason.
        if (problem.id != kNumberOverflow || m_keys.empty() || m_keys.back().empty()) return false;
        // For {"fingerprint": {"size": 1e400}} the slots are "fingerprint" and "size", which gives
        // "fingerprint.size".
        for (const std::string& name : m_keys)
            member += (member.empty() ? "" : ".") + name;
        // Stops the reading; nothing after the error matters.
        return false;
    }

private:
    // One slot per open object or array, the outermost first.
    std::vector<std::string> m_keys;
};

// A whole number of the line within [low, high]; none for any other value. The parser keeps
// numbers above the signed range as unsigned: they are out of range, never wrapped.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value, std::int64_t low,
                                        std::int64_t high) {
    // The parser stores a number without a minus sign as unsigned, so most values come this way.
    // They are compared with `high` before the conversion: 40000 against 32767 gives none. `high`
    // must not be negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(high)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    // A number written with a fraction or an exponent is a double to the parser and is refused,
    // even 3.0.
    if (!value.is_number_integer()) return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high) return std::nullopt;
    return number;
}

// Used for a value refused by the range check and for one the parser itself could not hold, so
// that an entry of 40000 and one of 1e400 give the same message.
const char* const kEntryReason = "entry is not a whole number from -32768 to 32767";
const char* const kFingerprintReason =
    "fingerprint needs a whole size and a 16-digit hexadecimal hash";
const char* const kSizeReason = "fingerprint size is out of range";

// The playback settings of a line, each absent when never changed.
bool parseSettings(const nlohmann::json& line, PlaybackSettings& settings, std::string& reason) {
    // Starts from nothing, so a setting the line leaves out ends up unset. On false the settings
    // may be half filled and the caller drops the record.
    settings = {};
    // Null counts as absent, so each check below sees either a real value or no member.
    const auto member = [&line](const std::string& name) {
        const auto found = line.find(name);
        return found == line.end() || found->is_null() ? nullptr : &*found;
    };
    if (const nlohmann::json* speed = member(playbackdetail::kSpeed)) {
        if (!speed->is_number() || !(speed->get<double>() > 0) ||
            !std::isfinite(speed->get<double>())) {
            reason = "speed is not a number above 0";
            return false;
        }
        settings.speed = speed->get<double>();
    }
    // Reads a track's number and, only if it has one, its language and title. The lowest number is
    // 1 for audio and 0 for subtitles, where 0 means off.
    const auto track = [&](const char* name, std::int64_t lowest,
                           std::optional<TrackChoice>& choice) {
        const nlohmann::json* number = member(name);
        if (!number) return true;
        const std::optional<std::int64_t> value =
            wholeNumber(*number, lowest, std::numeric_limits<std::int32_t>::max());
        // (wholeNumber takes an unsigned number as at least its low end.)
        if (!value || *value < lowest) {
            reason = std::string(name) + " is not a whole number from " + std::to_string(lowest);
            return false;
        }
        choice = TrackChoice{*value, {}, {}};
        for (const auto& [suffix, text] :
             {std::pair{"_language", &choice->language}, std::pair{"_title", &choice->title}}) {
            const nlohmann::json* value = member(std::string(name) + suffix);
            if (!value) continue;
            // `suffix` is a plain C string: comparing it with a std::string compares the text,
            // where two pointers would compare addresses. Only the language is refused for a ':';
            // a title may hold one.
            if (!value->is_string() || (suffix == std::string("_language") &&
                                        value->get<std::string>().find(':') != std::string::npos)) {
                reason = std::string(name) + suffix + " is not a string (without ':')";
                return false;
            }
            *text = value->get<std::string>();
        }
        return true;
    };
    if (!track(playbackdetail::kAudioTrack, 1, settings.audioTrack) ||
        !track(playbackdetail::kSubtitleTrack, 0, settings.subtitleTrack))
        return false;
    // The base64 form is looked at only when the plain member is absent or null; with both given,
    // the plain one is taken.
    const std::string fileBase64 = std::string(playbackdetail::kSubtitleFile) + "_base64";
    if (const nlohmann::json* file = member(playbackdetail::kSubtitleFile)) {
        if (!file->is_string() || file->get<std::string>().empty() ||
            file->get<std::string>().find('\0') != std::string::npos) {
            reason = "subtitle_file is not a path";
            return false;
        }
        settings.subtitleFile = file->get<std::string>();
    } else if (const nlohmann::json* encoded = member(fileBase64)) {
        std::string path;
        // Decoding can produce any bytes, so the path is checked after it: empty or with a NUL
        // inside, it could not name a file.
        if (!encoded->is_string() || !fromBase64(encoded->get<std::string>(), path) ||
            path.empty() || path.find('\0') != std::string::npos) {
            reason = fileBase64 + " is not base64 of a path";
            return false;
        }
        settings.subtitleFile = path;
    }
    if (const nlohmann::json* delay = member(playbackdetail::kSubtitleDelay)) {
        // Zero and negative delays are accepted, unlike a speed.
        if (!delay->is_number() || !std::isfinite(delay->get<double>())) {
            reason = "subtitle_delay_s is not a number";
            return false;
        }
        settings.subtitleDelaySeconds = delay->get<double>();
    }
    return true;
}

// One line of an export; false with the reason when it is none.
bool parseLine(const std::string& text, Record& record, std::string& reason) {
    // The parser takes a NUL as the end of the text and would skip whatever follows it.
    if (text.find('\0') != std::string::npos) {
        reason = "the line holds a NUL";
        return false;
    }
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (line.is_discarded()) {
        // The failed parse does not say which member was at fault, so the text is read a second
        // time just for the message. Good lines never pay for this.
        OverflowedMember overflow;
        nlohmann::json::sax_parse(text, &overflow);
        if (overflow.member == "entry")
            reason = kEntryReason;
        else if (overflow.member == "fingerprint.size")
            reason = kSizeReason;
        else if (!overflow.member.empty())
            reason = overflow.member + " is out of range";
        else
            reason = "not a JSON object";
        return false;
    }
    if (!line.is_object()) {
        reason = "not a JSON object";
        return false;
    }
    const auto key = line.find("key");
    const auto keyBase64 = line.find("key_base64");
    // True when both are there and when neither is: exactly one form of the key is accepted.
    if ((key == line.end()) == (keyBase64 == line.end())) {
        reason = "needs one of key and key_base64";
        return false;
    }
    if (key != line.end()) {
        if (!key->is_string()) {
            reason = "key is not a string";
            return false;
        }
        record.key = key->get<std::string>();
    } else if (!keyBase64->is_string() || !fromBase64(keyBase64->get<std::string>(), record.key)) {
        reason = "key_base64 is not base64";
        return false;
    }
    // Trimmed before it is measured, so that blanks at the ends do not count towards the limit,
    // and a key of blanks alone is refused as empty.
    record.key = std::string(trimBlanks(record.key));
    if (record.key.empty() || record.key.size() > kPathNameBytes) {
        reason = "the key is empty or longer than 260 bytes";
        return false;
    }
    // A file name may hold any byte but NUL.
    if (record.key.find('\0') != std::string::npos) {
        reason = "the key holds a NUL";
        return false;
    }
    const auto entry = line.find("entry");
    const std::optional<std::int64_t> entryNumber =
        entry == line.end() ? std::nullopt : wholeNumber(*entry, -32768, 32767);
    // A missing entry and one out of range are refused alike; the narrowing to 16 bits below
    // depends on this check.
    if (!entryNumber) {
        reason = kEntryReason;
        return false;
    }
    record.place.entryNumber = static_cast<std::int16_t>(*entryNumber);
    const auto seconds = line.find("position_s");
    // Null is allowed and the member itself is not optional: toJson always writes it, so a line
    // without it is no export.
    if (seconds == line.end() || !(seconds->is_number() || seconds->is_null())) {
        reason = "position_s is not a number";
        return false;
    }
    // A position that was not a number resumes at the start of the entry, as it would have.
    record.place.seconds = seconds->is_null() ? 0.0 : seconds->get<double>();
    record.fingerprint.reset();
    if (const auto print = line.find("fingerprint"); print != line.end() && !print->is_null()) {
        // A fingerprint that is no object is treated as one without members, and so fails below
        // with the same reason.
        const auto size = print->is_object() ? print->find("size") : print->end();
        const auto hash = print->is_object() ? print->find("hash") : print->end();
        std::string hex = hash != print->end() && hash->is_string() ? hash->get<std::string>() : "";
        // Exactly 16 hexadecimal digits, with no sign, blank or 0x, are 64 bits: this check is
        // what keeps std::stoull below from throwing or stopping early.
        if (size == print->end() || !size->is_number_integer() || hex.size() != 16 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            reason = kFingerprintReason;
            return false;
        }
        // A file's size: from 0 to the largest that a file can have.
        const std::optional<std::int64_t> bytes =
            wholeNumber(*size, 0, std::numeric_limits<std::int64_t>::max());
        if (!bytes) {
            reason = kSizeReason;
            return false;
        }
        record.fingerprint = Fingerprint{*bytes, std::stoull(hex, nullptr, 16)};
    }
    return parseSettings(line, record.settings, reason);
}

// The order keeps an import all or nothing: each line is parsed and the room is counted before the
// store is changed, the places are saved next, and the settings follow only when that worked.
int importFrom(Session& session, std::istream& in, const std::string& file) {
    if (!session.storeFolderExists()) {
        session.err << kProgram << "no store folder " << session.store.storeFolderPath()
                    << "; start Tundrex once first\n";
        return 1;
    }
    std::map<std::string, Record> records; // by key: a later line wins
    std::string text;
    // Blank lines are counted too, so the number in a message is the line's place in the file.
    for (std::size_t number = 1; std::getline(in, text); ++number) {
        // Takes files with Windows line ends: getline removes the line feed and leaves the
        // carriage return.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        Record record;
        std::string reason;
        if (!parseLine(text, record, reason)) {
            session.err << kProgram << file << ":" << number << ": " << reason
                        << "; nothing was imported\n";
            return 1;
        }
        // std::move only casts here; the key is still whole when it is used as the index, and the
        // record is moved in the assignment after that.
        records[record.key] = std::move(record);
    }
    // The loop ends at the end of the input and at a read error alike. Without this test, a file
    // read only in part would be imported as if it were complete.
    if (in.bad()) {
        session.err << kProgram << "cannot read " << file << "\n";
        return 1;
    }
    auto tooMany = [&] {
        session.err << kProgram << "the store would hold more than 32,766 records; nothing was"
                    << " imported\n";
        return 1;
    };
    // Only keys the store does not have take up room. A full store still accepts lines for clips
    // it holds: they replace their records, and `added` stays 0.
    std::size_t added = 0;
    for (const auto& [key, record] : records)
        if (!findClip(session.store.records(), key)) ++added;
    if (static_cast<std::size_t>(session.store.records().count()) + added >
        static_cast<std::size_t>(kMaxRecords))
        return tooMany();
    std::vector<std::pair<std::string, StoredPlace>> places;
    for (const auto& [key, record] : records) {
        places.emplace_back(key, record.place);
        // Only lines with a fingerprint reach the index here; it is recorded together with the
        // place it belongs to.
        if (record.fingerprint) session.store.indexRecord(key, *record.fingerprint, record.place);
    }
    // The limit is checked again under the lock, on the store as it then stands: another
    // import may have filled it since it was read.
    if (!session.store.setPlaces(places)) return tooMany();
    bool noRoom = false;
    // noRoom tells the two failures apart: a full store gets the message about the limit, while
    // any other failure was already reported by save().
    if (!session.save(&noRoom)) return noRoom ? tooMany() : 1;
    // The settings replace the clip's own (journaled: the next start of the program takes
    // them), once the places are in.
    for (const auto& [key, record] : records) {
        // These are the line's settings alone; the clip's earlier ones are cleared through the
        // empty values added below.
        ClipDetails change = detailsOf(record.settings);
        const auto held = session.details.find(indexKeyOf(key));
        const bool hadAny =
            held != session.details.end() && !detailsOf(playbackSettingsOf(held->second)).empty();
        // Nothing to set and nothing to clear: no change is journaled for this clip.
        if (change.empty() && !hadAny) continue;
        // Each setting the line does not have is added with an empty value, which clears it;
        // try_emplace leaves the line's own as they are. A line with only a speed thus keeps that
        // speed and drops an earlier audio track.
        for (const char* name : playbackdetail::kAll)
            change.try_emplace(name, std::string());
        session.store.recordDetails(key, change);
    }
    // recordDetails is not asked for a result here; a failure it reports shows in the messages.
    if (session.messages.failed()) return 1;
    return 0;
}

// "sync": FOLDER chooses it (relative to the working folder), "--off" stops, "" prints it.
int syncCommand(const std::string& argument, std::ostream& out, std::ostream& err, Files& files,
                const std::optional<std::string>& appDataFolder, const std::string& workingFolder) {
    if (!appDataFolder) {
        err << kProgram << "no data folder: neither XDG_DATA_HOME nor HOME is an absolute path\n";
        return 1;
    }
    const std::string storeFolder = *appDataFolder + "/Mirabont";
    // Prints the choice as it is kept, without checking the folder. With no folder chosen it
    // prints nothing and still succeeds.
    if (argument.empty()) {
        if (std::optional<std::string> folder = readSyncChoice(files, storeFolder))
            out << *folder << '\n';
        return flushOutput(out, err);
    }
    if (argument == "--off") {
        if (stopSyncing(files, storeFolder)) return 0;
        err << kProgram << "cannot remove the choice of the sync folder in " << storeFolder << "\n";
        return 1;
    }
    // Made absolute, since the choice is kept for later runs that may start in another working
    // folder.
    std::string folder = argument.front() == '/' ? argument : workingFolder + "/" + argument;
    // Trailing slashes go, but the root keeps its own: "/mnt/places//" becomes "/mnt/places", and
    // "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    Files::Kind kind = Files::Kind::Missing;
    // The choice is kept in the store's folder, which may not be there before the program's first
    // start. It is made only when the lookup worked and found nothing.
    if (files.lookup(storeFolder, kind) && kind == Files::Kind::Missing)
        files.makeDirectory(storeFolder);
    if (!chooseSyncFolder(files, storeFolder, folder)) {
        err << kProgram << "cannot sync places with " << folder
            << ": it is no folder, or it cannot be marked, or the choice cannot be kept\n";
        return 1;
    }
    return 0;
}

// Exit status 2 marks a wrong call, apart from the 1 of a command that failed.
int usage(std::ostream& err, const std::string& problem) {
    err << kProgram << problem << "\nTry 'tundrex-positions --help'.\n";
    return 2;
}

} // namespace

// Splits whole milliseconds into fields, with hours neither padded nor limited: 3,725,500 ms gives
// 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 500 ms, written as 1:02:05.500.
std::string formatPosition(double seconds) {
    const std::int64_t ms = storedSecondsToMs(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d.%03d", ms / 3600000,
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

int runPositionsCommand(const std::vector<std::string>& arguments, std::istream& in,
                        std::ostream& out, std::ostream& err, Files& files,
                        const std::optional<std::string>& appDataFolder,
                        const std::string& workingFolder, const std::string& host) {
    // Looked for among all the arguments, so that help is given after a command too, and before
    // anything is checked or opened.
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") {
            out << kPositionsHelp;
            return flushOutput(out, err);
        }
    if (arguments.empty()) return usage(err, "a command is needed");
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    auto wants = [&](std::size_t count) { return rest.size() == count; };
    // Handled before a Session exists: choosing or leaving a sync folder works even when the store
    // cannot be read.
    if (command == "sync") {
        if (rest.size() > 1) return usage(err, "sync takes a folder, --off or nothing");
        return syncCommand(rest.empty() ? std::string() : rest[0], out, err, files, appDataFolder,
                           workingFolder);
    }
    // The arguments of each command are checked in full before the store is opened, so a usage
    // error leaves everything alone. The calls further down rely on these checks.
    if (command == "list") {
        if (!(wants(0) || (wants(1) && rest[0] == "--json")))
            return usage(err, "list takes only --json");
    } else if (command == "show") {
        if (!(wants(1) || (wants(2) && rest[0] == "--json")))
            return usage(err, "show takes a path, after --json or not");
    } else if (command == "export" || command == "import") {
        if (!wants(1)) return usage(err, command + " takes one argument");
    } else if (command == "forget") {
        if (rest.empty()) return usage(err, "forget needs at least one path");
    } else {
        return usage(err, "unknown command '" + command + "'");
    }

    Session session(files, err);
    // Set before readSyncFolder, which looks up this computer's identity by it; open() in turn
    // comes first because it sets the store's folder.
    session.host = host;
    if (!session.open(appDataFolder)) return 1;
    session.readSyncFolder();
    // The count alone decides now: the check above let a single argument through only if it was
    // --json, and for show the path is the last one.
    if (command == "list") return list(session, out, wants(1));
    if (command == "show") return show(session, out, rest.back(), workingFolder, wants(2));
    if (command == "forget") return forget(session, rest, workingFolder);
    if (command == "export") return exportTo(session, out, rest[0]);
    // Only import is left here. "-" means standard input; the name is also what its messages show
    // before the line number.
    if (rest[0] == "-") return importFrom(session, in, "-");
    std::ifstream file(rest[0], std::ios::binary);
    if (!file) {
        err << kProgram << "cannot read " << rest[0] << "\n";
        return 1;
    }
    return importFrom(session, file, rest[0]);
}

} // namespace tundrex
