#pragma once


namespace tundrex {

// The details that say how a clip is played: written by the player as they change, kept per
// clip, and carried to the other computers as one unit. Values are text; a name that is absent
// was never changed.
namespace clip_settings {
inline constexpr const char* kSpeed = "speed";                    // a factor, "1.3"
inline constexpr const char* kAudioTrack = "audio_track";         // a track (see TrackChoice)
inline constexpr const char* kSubtitleTrack = "subtitle_track";   // a track, or "0": off
inline constexpr const char* kSubtitleFile = "subtitle_file";     // a path, loaded by hand
inline constexpr const char* kSubtitleDelay = "subtitle_delay_s"; // seconds, "-0.2"
inline constexpr const char* const kAll[] = {kSpeed, kAudioTrack, kSubtitleTrack, kSubtitleFile,
                                             kSubtitleDelay};
} // namespace clip_settings

} // namespace tundrex
