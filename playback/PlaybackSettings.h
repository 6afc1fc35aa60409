#pragma once

#include "core/Player.h"
#include "store/ClipSettingNames.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

// The names of a clip's playback settings among its details.
namespace playbackdetail = clip_settings;

// A track as a clip remembers it: its number (the engine's id within its type, counted from 1
// as the menus show it; 0 for subtitles off), with its language and title, which find it again
// in an entry that orders its tracks otherwise. Stored as "number" or "number:language:title".
struct TrackChoice {
    std::int64_t number = 0;
    std::string language;
    std::string title;

    bool isOff() const { return number == 0; }
    friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
};

std::string trackChoiceText(const TrackChoice& choice);
// None for text that is no track: a number below 0, or not a number.
std::optional<TrackChoice> parseTrackChoice(const std::string& text);
// The choice that stands for this track.
TrackChoice choiceOf(const PlayerTrack& track);
// The id of the track of `type` among `tracks` that the choice means: the one of its language
// and title (the first, when several have them), else the one of its number; none when there
// is neither (or for a choice of no track).
std::optional<std::int64_t> findChosenTrack(const TrackChoice& choice, PlayerTrack::Type type,
                                            const std::vector<PlayerTrack>& tracks);

// A number as the details hold it: the shortest text that reads back the same, in the C form.
std::string decimalText(double value);
std::optional<double> parseDecimal(const std::string& text);

// A clip's playback settings, each none when never changed (or when its stored text is no
// value of its kind).
struct PlaybackSettings {
    std::optional<double> speed;
    std::optional<TrackChoice> audioTrack;
    std::optional<TrackChoice> subtitleTrack;
    std::optional<std::string> subtitleFile;
    std::optional<double> subtitleDelaySeconds;

    friend bool operator==(const PlaybackSettings&, const PlaybackSettings&) = default;
};

PlaybackSettings playbackSettingsOf(const std::map<std::string, std::string>& details);
// The details of the settings that are set (none of the others).
std::map<std::string, std::string> detailsOf(const PlaybackSettings& settings);

} // namespace tundrex
