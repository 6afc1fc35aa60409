#pragma once

#include <string>

// The engine's names for the properties, options and commands the player uses, in one place.
namespace tundrex::mpvprop {

inline constexpr const char* kIdle = "idle-active";
inline constexpr const char* kPaused = "pause";
inline constexpr const char* kWaitingForCache = "paused-for-cache";
inline constexpr const char* kSeeking = "seeking";
inline constexpr const char* kSeekable = "seekable";
inline constexpr const char* kPosition = "time-pos";
inline constexpr const char* kDuration = "duration";
inline constexpr const char* kVolume = "volume";
inline constexpr const char* kMute = "mute";
inline constexpr const char* kSpeed = "speed";
// The title the engine gives the entry: its tags' title, else the file name.
inline constexpr const char* kMediaTitle = "media-title";
inline constexpr const char* kEntryIndex = "playlist-pos";
inline constexpr const char* kEntryCount = "playlist-count";
inline constexpr const char* kPath = "path";
inline constexpr const char* kVideoTrack = "vid";
inline constexpr const char* kAudioTrack = "aid";
inline constexpr const char* kSubtitleTrack = "sid";
inline constexpr const char* kSubtitleDelay = "sub-delay";
inline constexpr const char* kVideoOutput = "vo";
inline constexpr const char* kTracks = "track-list";
// The entry's tags, as a map of names to text.
inline constexpr const char* kTags = "metadata";
inline constexpr const char* kChapters = "chapter-list";
inline constexpr const char* kChapter = "chapter";
// Keys of a track-list and a chapter-list element.
inline constexpr const char* kTrackType = "type";
inline constexpr const char* kVideoTrackType = "video";
inline constexpr const char* kAudioTrackType = "audio";
inline constexpr const char* kSubtitleTrackType = "sub";
inline constexpr const char* kTrackId = "id";
inline constexpr const char* kTrackTitle = "title";
inline constexpr const char* kTrackSelected = "selected";
inline constexpr const char* kTrackIsCoverArt = "albumart";
inline constexpr const char* kTrackIsStill = "image";
inline constexpr const char* kTrackLanguage = "lang";
inline constexpr const char* kTrackCodec = "codec";
inline constexpr const char* kTrackDefault = "default";
inline constexpr const char* kTrackForced = "forced";
inline constexpr const char* kTrackExternalFile = "external-filename";
inline constexpr const char* kChapterTitle = "title";
inline constexpr const char* kChapterStart = "time";
// What the Matroska reader names a chapter without a title.
inline constexpr const char* kUntitledChapter = "(unnamed)";
// Where the next file starts, in seconds, or "none" for its beginning.
inline constexpr const char* kStartAt = "start";
inline constexpr const char* kStartAtBeginning = "none";
// The hook the engine runs, waiting for its handlers, before it opens an entry.
inline constexpr const char* kHookBeforeLoad = "on_load";

// The engine's own id of the entry at `index`, which stays with it while the list changes.
inline std::string entryId(long long index) {
    return "playlist/" + std::to_string(index) + "/id";
}

inline constexpr const char* kVideoToWindow = "libmpv"; // the render API's output
inline constexpr const char* kVideoToNothing = "null";
inline constexpr const char* kNoTrack = "no";

inline constexpr const char* kCmdLoadFile = "loadfile";
inline constexpr const char* kLoadAppend = "append";
inline constexpr const char* kLoadReplace = "replace";
inline constexpr const char* kCmdStop = "stop";
inline constexpr const char* kCmdSeek = "seek";
inline constexpr const char* kSeekExact = "absolute+exact";
inline constexpr const char* kCmdPlaylistClear = "playlist-clear";
inline constexpr const char* kCmdAddSubtitle = "sub-add";
inline constexpr const char* kAddAndSelect = "select";
// The engine's on-screen display: the seek display (the place as text and a progress bar), for
// the osd-duration in milliseconds; the text of its place is osd-msg3 when set.
inline constexpr const char* kCmdShowPlace = "show-progress";
inline constexpr const char* kWithTextAndBar = "osd-msg-bar"; // a command prefix
inline constexpr const char* kOsdDuration = "osd-duration";
inline constexpr const char* kOsdPlaceText = "osd-msg3";

} // namespace tundrex::mpvprop
