#pragma once

#include <array>
#include <string_view>

namespace tundrex {

// The details that say how a clip is played: written by the player as they change, kept per
// clip, and carried to the other computers as one unit. Values are text; a name that is absent
// was never changed.
namespace clip_settings {
inline constexpr std::string_view kSpeed = "speed";
inline constexpr std::string_view kAudioTrack = "audio_track";
inline constexpr std::string_view kSubtitleTrack = "subtitle_track";
inline constexpr std::string_view kSubtitleFile = "subtitle_file";
inline constexpr std::string_view kSubtitleDelaySeconds = "subtitle_delay_s";
inline constexpr std::array<std::string_view, 5> kAll = {kSpeed, kAudioTrack, kSubtitleTrack,
                                                         kSubtitleFile, kSubtitleDelaySeconds};
} // namespace clip_settings

} // namespace tundrex
