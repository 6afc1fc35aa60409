#pragma once

#include "core/PlaylistReader.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace tundrex::testing {

// Short clips made with ffmpeg into one temporary folder, once per test process (the first
// call makes them; the folder is removed at process exit). All paths are absolute.
struct Clips {
    bool ok = false; // false when ffmpeg failed; `error` then says why
    std::string error;
    std::string folder;   // the folder holding everything below
    std::string tones[3]; // tone1.ogg, tone2.ogg, tone3.ogg: 6 s vorbis tones of 440, 660, 880 Hz
    std::string playlist; // tones.m3u: the three tones as relative lines (tone1..tone3)
    std::string single;   // single.ogg: one 6 s tone of 550 Hz
    std::string video;    // video.mp4: 3 s testsrc 320x240 h264 at 25 fps, no audio
    std::string videoWithAudio; // video_av.mkv: the same picture with a 3 s 440 Hz tone
    double toneSeconds = 6.0;
    double videoSeconds = 3.0;
};

// Clips with tracks, made on first use into the clip folder.
struct TrackClips {
    bool ok = false;
    std::string error;
    // series/Episode 3.mkv: 3 s of video with two audio tracks, "English" (eng, 440 Hz) then
    // "German" (ger, 660 Hz), and two subtitle tracks, "English" (eng) then "Deutsch" (ger);
    // beside it series/Episode 3.en.srt. series/Episode 4.mkv has the same tracks the other way
    // round: German first, and Deutsch first.
    std::string seriesFolder;
    std::string episode3;
    std::string episode3Subtitles;
    std::string episode4;
    // A subtitle file of no clip's name, for loading by hand: extra/Commentary.srt.
    std::string looseSubtitles;
    // book/: a multi-file audiobook of three 8 s tones, 01.ogg to 03.ogg.
    std::string bookFolder;
    std::string chapters[3];
};

// A tagged MP3 with embedded pictures, made once per test process below the clip folder.
struct TaggedClip {
    bool ok = false;
    std::string error;
    std::string path; // tagged.mp3: a 4 s tone
    std::string title = "The Long Road";
    std::string artist = "Ann Example";
    std::string album = "Roads, Vol. 2";
    std::string backCover;  // back.png (32x32): embedded first, marked as the back cover
    std::string frontCover; // front.jpg (48x48): embedded second, marked as the front cover
    std::string untagged;   // untagged.mp3: the same tone without tags or pictures
};

class ClipMaker {
public:
    static const TaggedClip& taggedClip();
    // The clips of this process; use ASSERT_TRUE(clips.ok) << clips.error in a test.
    static const Clips& clips();
    static const TrackClips& trackClips();
    // Writes `content` to `relativePath` below the clip folder (subfolders are made; an
    // existing file is replaced) and returns its absolute path, or "" on failure. For
    // playlists and broken files that a test makes itself.
    static std::string writeFile(const std::string& relativePath, const std::string& content);
    // Makes `relativePath` below the clip folder with ffmpeg from `arguments` (its inputs and
    // options; the output is added last) and returns its absolute path, or "" with `error` set.
    static std::string makeWithFfmpeg(const std::string& relativePath, const QStringList& arguments,
                                      std::string& error);
};

// Runs the Qt event loop until `condition` holds or `timeoutMs` passed; returns the condition's
// last value. The default timeout is generous, for a loaded machine.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

// Playlists read from the real disk, as the program reads them; for the engines tests make.
PlaylistReader& testPlaylistReader();

// The engine options the tests use: no sound device, no video window.
inline constexpr const char* kTestEngineOptions = "ao=null,vo=null";

} // namespace tundrex::testing
