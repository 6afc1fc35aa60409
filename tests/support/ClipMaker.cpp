/*
 * Makes media files for tests by running ffmpeg, and keeps them in one temporary folder that lives
 * until the process ends. The basic clips come first and create the folder; the track clips, the
 * tagged clip and files written by tests are placed below it, so each of those paths asks for the
 * basic clips before doing its own work. Results are kept in function statics, including failures,
 * so a broken ffmpeg is reported again without being run again. Errors travel as text in the
 * result structs or through an error argument. Two helpers at the end pump the Qt event loop and
 * supply a playlist reader on the real disk.
 */
#include "tests/support/ClipMaker.h"

#include "platform/PosixFiles.h"
#include "playback/Playlist.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace tundrex::testing {

namespace {

// Runs ffmpeg with `args`; on failure returns its error output.
bool runFfmpeg(const QStringList& args, std::string& error) {
    QProcess process;
    // ffmpeg reports errors on its error stream; merging the channels lets the one readAll() below
    // pick them up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -nostdin and -y keep ffmpeg from stopping to ask a question, such as whether to overwrite a
    // file, which would hang the test.
    process.start("ffmpeg",
                  QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!process.waitForStarted(30000)) {
        error = "ffmpeg could not be started";
        return false;
    }
    // The exit status is tested before the exit code, because the code means something only after
    // a normal exit and not after a crash.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = "ffmpeg " + args.join(' ').toStdString() +
                " failed: " + process.readAll().toStdString();
        return false;
    }
    return true;
}

// The sine source is mono, so -ac 2 turns it into stereo.
bool makeTone(const QString& path, int frequency, double seconds, std::string& error) {
    return runFfmpeg(
        {"-f", "lavfi", "-i",
         QString("sine=frequency=%1:sample_rate=44100:duration=%2").arg(frequency).arg(seconds),
         "-ac", "2", "-c:a", "libvorbis", "-q:a", "2", path},
        error);
}

bool makeVideo(const QString& path, double seconds, bool withAudio, std::string& error) {
    QStringList args{"-f", "lavfi", "-i",
                     QString("testsrc=size=320x240:rate=25:duration=%1").arg(seconds)};
    // The second input has to come before the codec options, since ffmpeg applies options to the
    // next file named; that is why withAudio is tested twice. No -map is needed, as ffmpeg picks
    // one video and one audio stream by itself.
    if (withAudio)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p";
    if (withAudio)
        args << "-c:a"
             << "libvorbis"
             << "-shortest";
    args << path;
    return runFfmpeg(args, error);
}

// Owns the folder on disk: QTemporaryDir deletes it with its contents when this object is
// destroyed.
struct ClipFolder {
    QTemporaryDir dir{QDir::tempPath() + "/tundrex-clips-XXXXXX"};
    Clips clips;
};

ClipFolder& makeAll() {
    static ClipFolder folder;
    static bool made = false;
    if (made) return folder;
    // Set before the work starts, so after a failure later callers get the same error and the
    // clips made so far, not a second attempt.
    made = true;
    Clips& c = folder.clips;
    if (!folder.dir.isValid()) {
        c.error = "no temporary folder";
        return folder;
    }
    const QString base = folder.dir.path();
    // Filled in before any clip is made. Callers that only need a place to write can therefore go
    // on even if a clip fails later.
    c.folder = base.toStdString();
    const int frequencies[3] = {440, 660, 880};
    // tone1.ogg gets 440 Hz, tone2.ogg 660 and tone3.ogg 880. A path is stored only after its clip
    // was made, so an empty one means that step was not reached.
    for (int i = 0; i < 3; ++i) {
        const QString path = base + QString("/tone%1.ogg").arg(i + 1);
        if (!makeTone(path, frequencies[i], c.toneSeconds, c.error)) return folder;
        c.tones[i] = path.toStdString();
    }
    QFile m3u(base + "/tones.m3u");
    if (!m3u.open(QIODevice::WriteOnly) ||
        m3u.write("#EXTM3U\ntone1.ogg\ntone2.ogg\ntone3.ogg\n") < 0) {
        c.error = "cannot write tones.m3u";
        return folder;
    }
    // Closing flushes the buffered text, so the playlist is on disk before its path is handed out.
    m3u.close();
    c.playlist = m3u.fileName().toStdString();
    if (!makeTone(base + "/single.ogg", 550, c.toneSeconds, c.error)) return folder;
    c.single = (base + "/single.ogg").toStdString();
    if (!makeVideo(base + "/video.mp4", c.videoSeconds, false, c.error)) return folder;
    c.video = (base + "/video.mp4").toStdString();
    if (!makeVideo(base + "/video_av.mkv", c.videoSeconds, true, c.error)) return folder;
    c.videoWithAudio = (base + "/video_av.mkv").toStdString();
    c.ok = true;
    return folder;
}

// A folder that could not be made shows up as a failed open. Success means that the whole text was
// accepted.
bool writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A single cue from 0 to 3 seconds, which covers the full length of an episode.
QByteArray subtitleText(const char* words) {
    return QByteArray("1\n00:00:00,000 --> 00:00:03,000\n") + words + "\n";
}

// One track's language tag and title; for subtitles the title is also the text of the cue.
struct Stream {
    const char* language;
    const char* title;
};

// A video with audio and subtitle tracks in this order (two of each).
bool makeEpisode(const QString& path, const QString& work, const Stream (&audio)[2],
                 const Stream (&subtitles)[2], std::string& error) {
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3"};
    // The tone follows the language and not the position: "eng" gives 440 Hz and anything else
    // 660, so a test can tell by ear or by analysis which track plays in either episode.
    for (const Stream& stream : audio)
        args << "-f"
             << "lavfi"
             << "-i"
             << QString("sine=frequency=%1:sample_rate=44100:duration=3")
                    .arg(QByteArray(stream.language) == "eng" ? 440 : 660);
    for (const Stream& stream : subtitles) {
        // Named by language alone, so the second episode overwrites the first one's files. That
        // works because runFfmpeg returns only after ffmpeg has finished reading them.
        const QString file = work + "/" + stream.language + ".srt";
        if (!writeText(file, subtitleText(stream.title))) {
            error = "cannot write " + file.toStdString();
            return false;
        }
        args << "-i" << file;
    }
    // Input 0 is the picture, 1 and 2 are the audio tracks, 3 and 4 the subtitles. Without these
    // maps ffmpeg would keep just one stream of each type.
    for (int i = 0; i < 5; ++i)
        args << "-map" << QString::number(i);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p"
         << "-c:a"
         << "libvorbis"
         << "-c:s"
         << "srt";
    // The index counts within a type, so s:a:1 is the second audio track and s:s:1 the second
    // subtitle track, in the order of the maps above.
    for (int i = 0; i < 2; ++i) {
        args << QString("-metadata:s:a:%1").arg(i) << QString("language=%1").arg(audio[i].language)
             << QString("-metadata:s:a:%1").arg(i) << QString("title=%1").arg(audio[i].title)
             << QString("-metadata:s:s:%1").arg(i)
             << QString("language=%1").arg(subtitles[i].language)
             << QString("-metadata:s:s:%1").arg(i) << QString("title=%1").arg(subtitles[i].title);
    }
    // Not -shortest: a subtitle stream's length is its first cue's start to ffmpeg, which would
    // cut the episode to a few frames, over before a test sees it play.
    args << path;
    return runFfmpeg(args, error);
}

// Holds results only; the files lie in the folder owned by ClipFolder.
struct TrackClipFolder {
    TrackClips clips;
};

TrackClipFolder& makeTrackClips() {
    static TrackClipFolder folder;
    static bool made = false;
    if (made) return folder;
    made = true;
    TrackClips& c = folder.clips;
    const Clips& base = makeAll().clips;
    // Asks for every basic clip to have succeeded, not just for the folder, and passes the first
    // error on.
    if (!base.ok) {
        c.error = base.error;
        return folder;
    }
    const QString root = QString::fromStdString(base.folder);
    const QString series = root + "/series";
    // The subtitle sources go here and not into the series folder, so that only the file written
    // on purpose lies beside the episodes.
    const QString work = root + "/work";
    QDir().mkpath(series);
    QDir().mkpath(work);
    const Stream english{"eng", "English"}, german{"ger", "German"};
    const Stream englishText{"eng", "English"}, germanText{"ger", "Deutsch"};
    if (!makeEpisode(series + "/Episode 3.mkv", work, {english, german}, {englishText, germanText},
                     c.error) ||
        !makeEpisode(series + "/Episode 4.mkv", work, {german, english}, {germanText, englishText},
                     c.error))
        return folder;
    c.seriesFolder = series.toStdString();
    c.episode3 = (series + "/Episode 3.mkv").toStdString();
    c.episode4 = (series + "/Episode 4.mkv").toStdString();
    if (!writeText(series + "/Episode 3.en.srt", subtitleText("Beside")) ||
        !writeText(root + "/extra/Commentary.srt", subtitleText("Commentary"))) {
        c.error = "cannot write the subtitle files";
        return folder;
    }
    c.episode3Subtitles = (series + "/Episode 3.en.srt").toStdString();
    c.looseSubtitles = (root + "/extra/Commentary.srt").toStdString();
    const QString book = root + "/book";
    QDir().mkpath(book);
    const int frequencies[3] = {330, 440, 550};
    // Gives 01.ogg at 330 Hz, 02.ogg at 440 and 03.ogg at 550, so name order is chapter order.
    for (int i = 0; i < 3; ++i) {
        const QString path = book + QString("/0%1.ogg").arg(i + 1);
        if (!makeTone(path, frequencies[i], 8, c.error)) return folder;
        c.chapters[i] = path.toStdString();
    }
    c.bookFolder = book.toStdString();
    c.ok = true;
    return folder;
}

} // namespace

const Clips& ClipMaker::clips() {
    return makeAll().clips;
}

const TrackClips& ClipMaker::trackClips() {
    return makeTrackClips().clips;
}

std::string ClipMaker::writeFile(const std::string& relativePath, const std::string& content) {
    const Clips& c = clips();
    // Tests for the folder and not for ok, so a test can still write its own files when a clip
    // could not be made.
    if (c.folder.empty()) return {};
    const QString path = QDir(QString::fromStdString(c.folder))
                             .absoluteFilePath(QString::fromStdString(relativePath));
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {};
    QFile file(path);
    // The size is taken from the string, so content with zero bytes in it is written whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size()))
        return {};
    // Resolves dots in the path: "a/../b.m3u" comes back as b.m3u directly in the clip folder. The
    // file is closed on return, before the caller can use the path.
    return QDir::cleanPath(path).toStdString();
}

std::string ClipMaker::makeWithFfmpeg(const std::string& relativePath, const QStringList& arguments,
                                      std::string& error) {
    const Clips& c = clips();
    if (c.folder.empty()) {
        error = c.error;
        return {};
    }
    const QString path =
        QDir::cleanPath(QDir(QString::fromStdString(c.folder))
                            .absoluteFilePath(QString::fromStdString(relativePath)));
    // The output goes last because ffmpeg applies the options in front of a file name to that
    // file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        !runFfmpeg(arguments + QStringList{path}, error))
        return {};
    return path.toStdString();
}

const TaggedClip& ClipMaker::taggedClip() {
    // Initialised by a lambda, so the language itself ensures that it runs once, even with several
    // threads calling.
    static const TaggedClip made = [] {
        TaggedClip clip;
        // Does nothing once an error is set, so the first error is kept and later steps that need
        // earlier files are skipped.
        const auto make = [&](const char* name, const QStringList& arguments) {
            return clip.error.empty() ? makeWithFfmpeg(name, arguments, clip.error) : std::string();
        };
        // Both covers must exist before the tagged file is made, since it takes them as inputs.
        clip.backCover = make("covers/back.png",
                              {"-f", "lavfi", "-i", "color=c=blue:s=32x32", "-frames:v", "1"});
        clip.frontCover = make("covers/front.jpg",
                               {"-f", "lavfi", "-i", "color=c=red:s=48x48", "-frames:v", "1"});
        const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=500:duration=4"};
        clip.untagged = make("tagged/untagged.mp3", tone + QStringList{"-c:a", "libmp3lame"});
        // Input 0 is the tone, 1 the back cover and 2 the front cover, so the pictures become
        // video streams 0 and 1 and the comments below must follow that order. In an MP3 those
        // comments set the picture type. Copying the video streams keeps the PNG and JPEG data as
        // it is.
        clip.path = make("tagged/tagged.mp3",
                         tone + QStringList{"-i",
                                            QString::fromStdString(clip.backCover),
                                            "-i",
                                            QString::fromStdString(clip.frontCover),
                                            "-map",
                                            "0:a",
                                            "-map",
                                            "1",
                                            "-map",
                                            "2",
                                            "-c:a",
                                            "libmp3lame",
                                            "-c:v",
                                            "copy",
                                            "-id3v2_version",
                                            "3",
                                            "-metadata",
                                            QString::fromStdString("title=" + clip.title),
                                            "-metadata",
                                            QString::fromStdString("artist=" + clip.artist),
                                            "-metadata",
                                            QString::fromStdString("album=" + clip.album),
                                            "-metadata",
                                            "track=7",
                                            "-metadata:s:v:0",
                                            "comment=Cover (back)",
                                            "-metadata:s:v:1",
                                            "comment=Cover (front)",
                                            "-disposition:v",
                                            "attached_pic"});
        clip.ok = clip.error.empty();
        return clip;
    }();
    return made;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Asks once more after the deadline, so a condition met during the last round of events
        // still counts. A timeout of 0 therefore still tests the condition, and -1 never expires.
        if (deadline.hasExpired()) return condition();
        // Must run on the thread whose events are awaited. Handles pending events for up to 10 ms
        // and returns early when there are none; the short sleep then keeps the loop from using a
        // full core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

PlaylistReader& testPlaylistReader() {
    // Declared before the reader that is built on it, so it is also destroyed after it. All
    // callers share this one pair.
    static PosixFiles files;
    static FilePlaylistReader reader(files);
    return reader;
}

} // namespace tundrex::testing
