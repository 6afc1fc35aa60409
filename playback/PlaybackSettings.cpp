/*
 * Converts a clip's playback settings to and from the text details they are stored as. Reading
 * takes one detail at a time and leaves a setting unset when its text is absent, empty or
 * unusable, so one bad value does not spoil the others. Tracks are stored as a choice of number,
 * language and title, which findChosenTrack() matches against the tracks an entry offers. Numbers
 * go through to_chars and from_chars, which do not depend on the locale.
 */
#include "playback/PlaybackSettings.h"

#include <charconv>
#include <cmath>

namespace tundrex {

std::string trackChoiceText(const TrackChoice& choice) {
    std::string text = std::to_string(choice.number);
    if (choice.language.empty() && choice.title.empty()) return text;
    return text + ':' + choice.language + ':' + choice.title;
}

std::optional<TrackChoice> parseTrackChoice(const std::string& text) {
    TrackChoice choice;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, choice.number);
    if (error != std::errc() || at == text.data() || choice.number < 0) return std::nullopt;
    if (at == end) return choice;
    // A language never holds a colon; a title may.
    const std::string rest(at, end);
    // The search starts after the leading colon and stops at the next, which leaves later colons
    // to the title: "2:en:Main: stereo" gives 2, "en" and "Main: stereo". A single colon, as in
    // "2:en", is refused.
    const std::size_t second = rest.find(':', 1);
    if (rest[0] != ':' || second == std::string::npos) return std::nullopt;
    choice.language = rest.substr(1, second - 1);
    choice.title = rest.substr(second + 1);
    return choice;
}

TrackChoice choiceOf(const PlayerTrack& track) {
    return {track.id, track.language, track.title};
}

std::optional<std::int64_t> findChosenTrack(const TrackChoice& choice, PlayerTrack::Type type,
                                            const std::vector<PlayerTrack>& tracks) {
    if (choice.isOff()) return std::nullopt;
    // Language and title go before the number, so a choice of track 2 in "en" still finds that
    // track when it is now numbered 3. Both must be equal, an empty one included.
    if (!choice.language.empty() || !choice.title.empty())
        for (const PlayerTrack& track : tracks)
            if (track.type == type && track.language == choice.language &&
                track.title == choice.title)
                return track.id;
    for (const PlayerTrack& track : tracks)
        if (track.type == type && track.id == choice.number) return track.id;
    return std::nullopt;
}

std::string decimalText(double value) {
    char text[32];
    // The shortest form of a double takes at most 24 characters, so 32 hold it.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::optional<double> parseDecimal(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", which isfinite turns away; at != end refuses trailing
    // text, as in "1.5x".
    if (error != std::errc() || at != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

PlaybackSettings playbackSettingsOf(const std::map<std::string, std::string>& details) {
    PlaybackSettings settings;
    const auto value = [&details](const char* name) -> const std::string* {
        const auto it = details.find(name);
        return it == details.end() || it->second.empty() ? nullptr : &it->second;
    };
    if (const std::string* text = value(playbackdetail::kSpeed))
        if (const std::optional<double> speed = parseDecimal(*text); speed && *speed > 0)
            settings.speed = speed;
    // Off is not accepted as an audio choice and leaves the setting unset, while for subtitles
    // below a number of 0 is kept as a real setting.
    if (const std::string* text = value(playbackdetail::kAudioTrack))
        if (std::optional<TrackChoice> track = parseTrackChoice(*text); track && !track->isOff())
            settings.audioTrack = std::move(track);
    if (const std::string* text = value(playbackdetail::kSubtitleTrack))
        settings.subtitleTrack = parseTrackChoice(*text);
    if (const std::string* text = value(playbackdetail::kSubtitleFile))
        settings.subtitleFile = *text;
    if (const std::string* text = value(playbackdetail::kSubtitleDelay))
        settings.subtitleDelaySeconds = parseDecimal(*text);
    return settings;
}

std::map<std::string, std::string> detailsOf(const PlaybackSettings& settings) {
    std::map<std::string, std::string> details;
    if (settings.speed) details[playbackdetail::kSpeed] = decimalText(*settings.speed);
    if (settings.audioTrack)
        details[playbackdetail::kAudioTrack] = trackChoiceText(*settings.audioTrack);
    if (settings.subtitleTrack)
        details[playbackdetail::kSubtitleTrack] = trackChoiceText(*settings.subtitleTrack);
    if (settings.subtitleFile) details[playbackdetail::kSubtitleFile] = *settings.subtitleFile;
    if (settings.subtitleDelaySeconds)
        details[playbackdetail::kSubtitleDelay] = decimalText(*settings.subtitleDelaySeconds);
    return details;
}

} // namespace tundrex
