/*
 * Spells the mpv property and command names as compile-time strings, so that callers can share one
 * spelling, and a mistyped constant fails to build instead of reaching the engine as an unknown
 * name.
 */
#pragma once

// The names of the engine properties and commands the player uses, in one place.
namespace tundrex::mpvprop {

inline constexpr const char* kIdleActive = "idle-active";
inline constexpr const char* kPause = "pause";
inline constexpr const char* kPausedForCache = "paused-for-cache";
inline constexpr const char* kSeeking = "seeking";
inline constexpr const char* kEofReached = "eof-reached";
inline constexpr const char* kSeekable = "seekable";
inline constexpr const char* kTimePos = "time-pos";
inline constexpr const char* kDuration = "duration";
inline constexpr const char* kVolume = "volume";
inline constexpr const char* kMute = "mute";
inline constexpr const char* kPlaylistPos = "playlist-pos";
inline constexpr const char* kPlaylistCount = "playlist-count";
inline constexpr const char* kPath = "path";
inline constexpr const char* kVid = "vid";
inline constexpr const char* kVo = "vo";
inline constexpr const char* kVoConfigured = "vo-configured";

// From here on the names are commands, each the first word of a command's argument list, not
// properties to get or set.
inline constexpr const char* kCmdLoadFile = "loadfile";
inline constexpr const char* kCmdStop = "stop";
inline constexpr const char* kCmdSeek = "seek";
inline constexpr const char* kCmdPlaylistNext = "playlist-next";
inline constexpr const char* kCmdPlaylistPrev = "playlist-prev";

} // namespace tundrex::mpvprop
