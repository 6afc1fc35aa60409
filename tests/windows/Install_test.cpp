// What `cmake --install` puts in place, installed into a temporary folder from this build.
#include "playback/Transport.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace tundrex::testing {
namespace {

// Both folders are fixed when the test is compiled, so it belongs to the build folder it was
// configured in.
const QString kSourceDir = QStringLiteral(TUNDREX_SOURCE_DIR);
const QString kBinaryDir = QStringLiteral(TUNDREX_BINARY_DIR);

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ProgramRun {
    // Stays -1 when the program never started, crashed or ran too long, so a check for 0 fails in
    // those cases too.
    int exitCode = -1;
    QString output;
};

// Runs a program to its end, for two minutes at most, and returns its exit code and output. A
// program that cannot be started takes the same path as one that hangs: waiting fails and the
// error text becomes the output.
ProgramRun
runProgram(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Error output is merged in, so failure messages and the check for warnings see both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    // The exit status is tested as well, because the exit code means nothing after a crash.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.output = program + " did not finish: " + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// One installation for the whole file: DESTDIR=<temporary folder>, prefix /usr, as a package
// build does it. The build's own install manifest is put back afterwards.
class InstalledTree : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the tests share one
    // installed tree and must not change what the others compare.
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they have to outlive this
        // function.
        static int argc = 1;
        static char name[] = "Install_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) s_app = std::make_unique<QCoreApplication>(argc, argv);
        s_destdir = std::make_unique<TempFolder>();
        const QString manifest = kBinaryDir + "/install_manifest.txt";
        const bool hadManifest = QFileInfo::exists(manifest);
        // Read before the install below writes its own manifest over it.
        const QByteArray oldManifest = contents(manifest);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put in front of the absolute install path: with prefix /usr, a file for
        // /usr/bin lands in <temporary folder>/usr/bin, and the real /usr is not touched.
        environment.insert("DESTDIR", QString::fromStdString(s_destdir->path()));
        s_install = runProgram("cmake", {"--install", kBinaryDir, "--prefix", "/usr"}, environment);
        // Taken now, since the file in the build folder is restored next; the manifest test works
        // from this copy.
        s_manifest = contents(manifest);

        if (hadManifest) {
            QFile file(manifest);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(oldManifest);
        } else {
            // There was no manifest before, so none is left behind.
            QFile::remove(manifest);
        }
    }
    static void TearDownTestSuite() {
        // Released here rather than with the other statics at exit, so the application object is
        // gone before main returns.
        s_destdir.reset();
        s_app.reset();
    }

    // A fatal failure in SetUp skips the test body. After a failed install each test then reports
    // the output of cmake instead of a row of missing files.
    void SetUp() override { ASSERT_EQ(s_install.exitCode, 0) << s_install.output.toStdString(); }

    // "bin/tundrex" becomes <temporary folder>/usr/bin/tundrex; an empty argument gives the usr
    // folder with a slash at the end.
    static QString Installed(const QString& relative) {
        return QString::fromStdString(s_destdir->path()) + "/usr/" + relative;
    }

    static std::unique_ptr<QCoreApplication> s_app;
    static std::unique_ptr<TempFolder> s_destdir;
    static ProgramRun s_install;
    static QByteArray s_manifest;
};
std::unique_ptr<QCoreApplication> InstalledTree::s_app;
std::unique_ptr<TempFolder> InstalledTree::s_destdir;
ProgramRun InstalledTree::s_install;
QByteArray InstalledTree::s_manifest;

TEST_F(InstalledTree, HoldsTheProgramWhenItIsBuilt) {
    // A build folder may hold the tests without the program; that is a skip, not a failure.
    if (!QFileInfo::exists(kBinaryDir + "/app/tundrex"))
        GTEST_SKIP() << "the program is not built in this build folder";
    const QFileInfo program(Installed("bin/tundrex"));
    EXPECT_TRUE(program.isFile());
    EXPECT_TRUE(program.isExecutable());
}

TEST_F(InstalledTree, HoldsTheHelpDocumentInTheProgramsDataFolder) {
    // The program's folder, once installed, is <prefix>/share/tundrex: ../share/tundrex seen
    // from the program in <prefix>/bin.
    const QString help = Installed("share/tundrex/Tundrex.html");
    // Presence is asserted first, because contents() cannot tell a missing file from an empty one.
    ASSERT_TRUE(QFileInfo(help).isFile());
    EXPECT_EQ(contents(help), contents(kSourceDir + "/data/Tundrex.html"));
    EXPECT_TRUE(QFileInfo(Installed("bin/../share/tundrex/Tundrex.html")).isFile());
}

TEST_F(InstalledTree, HoldsTheIconScalableAndInItsSizes) {
    EXPECT_EQ(contents(Installed("share/icons/hicolor/scalable/apps/tundrex.svg")),
              contents(kSourceDir + "/data/icons/tundrex.svg"));
    // One argument fills both %1 marks: 48 gives 48x48/apps/tundrex.png. The picture is then
    // decoded, so a file of the wrong size in the right folder is noticed.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path =
            Installed(QString("share/icons/hicolor/%1x%1/apps/tundrex.png").arg(size));
        const QImage icon(path);
        EXPECT_FALSE(icon.isNull()) << path.toStdString();
        EXPECT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
    }
}

TEST_F(InstalledTree, HoldsADesktopEntryThatValidates) {
    const QString entry = Installed("share/applications/com.mirabont.Tundrex.desktop");
    ASSERT_TRUE(QFileInfo(entry).isFile());
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // A missing tool fails the test instead of skipping it, so the entry cannot go unchecked
    // unnoticed.
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/setup.sh)";
    const ProgramRun run = runProgram(validator, {entry});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The validator still exits with 0 when it has just hints or warnings, so its output has to be
    // empty as well.
    EXPECT_TRUE(run.output.trimmed().isEmpty())
        << "hints or warnings: " << run.output.toStdString();
}

TEST_F(InstalledTree, TheDesktopEntryOpensOneFileWithTheProgram) {
    // A desktop entry has the shape of an INI file, so QSettings can read its one group.
    QSettings entry(Installed("share/applications/com.mirabont.Tundrex.desktop"),
                    QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    EXPECT_EQ(entry.value("Type").toString(), "Application");
    EXPECT_EQ(entry.value("Name").toString(), "Tundrex");
    // %f stands for a single file; an entry that takes several at once would have %F.
    EXPECT_EQ(entry.value("Exec").toString(), "tundrex %f");
    EXPECT_EQ(entry.value("Icon").toString(), "tundrex");
}

TEST_F(InstalledTree, TheDesktopEntryOffersItselfForMediaAndPlaylists) {
    // QSettings reads ";" lists as text with the separators kept; split it plainly.
    QString line;
    // mid(9) cuts off "MimeType=", which is nine characters long. If there is no such line, the
    // list stays empty and the wanted types below are reported one by one.
    for (const QString& text :
         QString::fromUtf8(contents(Installed("share/applications/com.mirabont.Tundrex.desktop")))
             .split('\n'))
        if (text.startsWith("MimeType=")) line = text.mid(9);
    // The list may end with a semicolon; skipping empty parts drops the piece after it.
    const QStringList types = line.split(';', Qt::SkipEmptyParts);
    for (const char* wanted : {"audio/mpeg", "audio/ogg", "audio/flac", "audio/x-wav", "audio/mp4",
                               "video/mp4", "video/x-matroska", "video/webm", "audio/x-mpegurl",
                               "audio/mpegurl", "application/vnd.apple.mpegurl", "audio/x-scpls",
                               "application/vnd.rn-realmedia", "audio/x-m4b"})
        EXPECT_TRUE(types.contains(wanted)) << wanted;
    // Folders stay the file manager's: the entry never offers to open them.
    EXPECT_FALSE(types.contains("inode/directory"));
    const QMimeDatabase database;
    for (const QString& type : types)
        EXPECT_TRUE(database.mimeTypeForName(type).isValid())
            << type.toStdString() << " is not a type the desktop knows";
    QStringList unique = types;
    // removeDuplicates() returns how many entries it removed, so 0 means no type is listed twice.
    // It works on a copy because the list is const.
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

// What the desktop's own lookup (GLib's, which GNOME's file manager and `gio open` use) makes of
// the installed entry, with nothing but the installed tree and an empty configuration: the
// handlers of `type` as `gio mime` lists them. The lookup reads the types from the cache that
// the package's trigger writes, and hides an entry whose TryExec is not on the PATH.
ProgramRun desktopHandlersOf(const QString& prefix, const QString& type) {
    const QString gio = QStandardPaths::findExecutable("gio");
    // Reported in the form of a failed run, so the caller's check of the exit code shows this
    // text.
    if (gio.isEmpty()) return {-1, "gio is missing (libglib2.0-bin, scripts/setup.sh)"};
    const QString dataFolder = prefix + "/share";
    // Writes the cache into the installed tree itself; without this step the lookup would not know
    // which types the entry handles.
    const ProgramRun cache = runProgram("update-desktop-database", {dataFolder + "/applications"});
    if (cache.exitCode != 0) return cache;
    // Has to live until gio has finished, since the environment below points into it.
    const TempFolder home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The installed bin folder comes first so that the entry's program is found there; the rest of
    // the PATH stays.
    environment.insert("PATH", prefix + "/bin:" + environment.value("PATH"));
    const QString homePath = QString::fromStdString(home.path());
    environment.insert("HOME", homePath);
    // Neither folder exists in the fresh home, so no default applications of the user or the
    // system count.
    environment.insert("XDG_CONFIG_HOME", homePath + "/config");
    environment.insert("XDG_CONFIG_DIRS", homePath + "/config-dirs");
    // Both data variables name the installed tree, which keeps applications of the machine out of
    // the answer.
    environment.insert("XDG_DATA_HOME", dataFolder);
    environment.insert("XDG_DATA_DIRS", dataFolder);
    environment.insert("XDG_CURRENT_DESKTOP", "");
    return runProgram(gio, {"mime", type}, environment);
}

TEST_F(InstalledTree, InstallingLeavesFoldersToTheFileManager) {
    if (!QFileInfo::exists(Installed("bin/tundrex")))
        GTEST_SKIP() << "the program is not built in this build folder";
    // Removes the slash that Installed("") leaves at the end, as the lookup appends its own parts
    // with one.
    const QString data = QDir::cleanPath(Installed(""));
    // The lookup does see the entry: it handles the media types it lists.
    const ProgramRun audio = desktopHandlersOf(data, "audio/mpeg");
    ASSERT_EQ(audio.exitCode, 0) << audio.output.toStdString();
    EXPECT_TRUE(audio.output.contains("com.mirabont.Tundrex.desktop"))
        << audio.output.toStdString();
    // Not finding the entry here means something because the same lookup has just found it for
    // audio.
    const ProgramRun folder = desktopHandlersOf(data, "inode/directory");
    EXPECT_FALSE(folder.output.contains("com.mirabont.Tundrex.desktop"))
        << folder.output.toStdString();
    // Asks for gio's own answer, so a run that failed and printed something else does not pass for
    // "no handler".
    EXPECT_TRUE(folder.output.contains("No default applications")) << folder.output.toStdString();
}

// Keeps two lists in step: a type added to the desktop entry needs a pattern in the Open dialog's
// filter as well.
TEST_F(InstalledTree, FileOpensFilterListsEveryFileTypeTheDesktopEntryNames) {
    QString line;
    for (const QString& text :
         QString::fromUtf8(contents(Installed("share/applications/com.mirabont.Tundrex.desktop")))
             .split('\n'))
        if (text.startsWith("MimeType=")) line = text.mid(9);
    // Just the first filter is looked at, so the media patterns have to stay in front.
    const std::vector<std::string>& patterns = Transport::openFilters().front().patterns;
    const QMimeDatabase database;
    for (const QString& type : line.split(';', Qt::SkipEmptyParts)) {
        const QStringList suffixes = database.mimeTypeForName(type).suffixes();
        if (suffixes.isEmpty()) continue; // known by its content alone (audio/webm here)
        // One matching suffix per type is enough; a type with several endings need not have all of
        // them in the filter.
        EXPECT_TRUE(std::any_of(suffixes.begin(), suffixes.end(),
                                [&](const QString& suffix) {
                                    // The database gives suffixes without a dot, so "mp3" is
                                    // looked up as "*.mp3". Patterns are compared exactly and
                                    // therefore have to be in lower case.
                                    const std::string pattern =
                                        "*." + suffix.toLower().toStdString();
                                    return std::find(patterns.begin(), patterns.end(), pattern) !=
                                           patterns.end();
                                }))
            << type.toStdString() << " (" << suffixes.join(' ').toStdString()
            << ") is not in the filter";
    }
}

TEST_F(InstalledTree, TheManifestListsEveryInstalledFileForUninstalling) {
    // One path per line; the empty piece after the last line break is dropped.
    const QStringList listed = QString::fromUtf8(s_manifest).split('\n', Qt::SkipEmptyParts);
    for (const char* file :
         {"share/tundrex/Tundrex.html", "share/applications/com.mirabont.Tundrex.desktop",
          "share/icons/hicolor/scalable/apps/tundrex.svg",
          "share/icons/hicolor/48x48/apps/tundrex.png"})
        // Listed as installed under the prefix, without DESTDIR.
        EXPECT_TRUE(listed.contains("/usr/" + QString(file))) << file;
}

// A plain TEST outside the fixture: it needs no installation and still runs when installing fails.
TEST(BuiltProgramFolder, HoldsTheHelpDocumentBesideTheProgram) {
    // Help Topics works from the build too: the program's folder there is app/.
    const QString help = kBinaryDir + "/app/Tundrex.html";
    ASSERT_TRUE(QFileInfo(help).isFile()) << help.toStdString();
    EXPECT_EQ(contents(help), contents(kSourceDir + "/data/Tundrex.html"));
}

} // namespace
} // namespace tundrex::testing
