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
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("ffmpeg",
                  QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!process.waitForStarted(30000)) {
        error = "ffmpeg could not be started";
        return false;
    }
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = "ffmpeg " + args.join(' ').toStdString() +
                " failed: " + process.readAll().toStdString();
        return false;
    }
    return true;
}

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

struct ClipFolder {
    QTemporaryDir dir{QDir::tempPath() + "/tundrex-clips-XXXXXX"};
    Clips clips;
};

ClipFolder& makeAll() {
    static ClipFolder folder;
    static bool made = false;
    if (made) return folder;
    made = true;
    Clips& c = folder.clips;
    if (!folder.dir.isValid()) {
        c.error = "no temporary folder";
        return folder;
    }
    const QString base = folder.dir.path();
    c.folder = base.toStdString();
    const int frequencies[3] = {440, 660, 880};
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

} // namespace

const Clips& ClipMaker::clips() {
    return makeAll().clips;
}

std::string ClipMaker::writeFile(const std::string& relativePath, const std::string& content) {
    const Clips& c = clips();
    if (c.folder.empty()) return {};
    const QString path = QDir(QString::fromStdString(c.folder))
                             .absoluteFilePath(QString::fromStdString(relativePath));
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size()))
        return {};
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
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        !runFfmpeg(arguments + QStringList{path}, error))
        return {};
    return path.toStdString();
}

const TaggedClip& ClipMaker::taggedClip() {
    static const TaggedClip made = [] {
        TaggedClip clip;
        const auto make = [&](const char* name, const QStringList& arguments) {
            return clip.error.empty() ? makeWithFfmpeg(name, arguments, clip.error) : std::string();
        };
        clip.backCover = make("covers/back.png",
                              {"-f", "lavfi", "-i", "color=c=blue:s=32x32", "-frames:v", "1"});
        clip.frontCover = make("covers/front.jpg",
                               {"-f", "lavfi", "-i", "color=c=red:s=48x48", "-frames:v", "1"});
        const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=500:duration=4"};
        clip.untagged = make("tagged/untagged.mp3", tone + QStringList{"-c:a", "libmp3lame"});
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
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

PlaylistReader& testPlaylistReader() {
    static PosixFiles files;
    static FilePlaylistReader reader(files);
    return reader;
}

} // namespace tundrex::testing
