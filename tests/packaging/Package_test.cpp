// The Debian package that cpack makes from this build, made once into a temporary folder and
// taken apart with dpkg-deb.
#include "platform/ProcessStart.h"
#include "platform/mpv/MpvLibrary.h"
#include "tests/support/Commands.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "windows/AboutBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace tundrex::testing {
namespace {

const QString kBinaryDir = QStringLiteral(TUNDREX_BINARY_DIR);
const QString kVersion = QStringLiteral(TUNDREX_VERSION);
const QString kAppId = QStringLiteral(TUNDREX_APP_ID);
const QStringList kPrograms = QStringLiteral(TUNDREX_PROGRAMS).split(',');

// A missing file reads as empty bytes, which is why the suite's setup notes separately whether the
// manifest existed.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate drops the old content first, so nothing of a longer file is left behind the new bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

// One row of `dpkg-deb -c`: mode, owner, size, date, time, path.
struct PackagedFile {
    // Kept as dpkg-deb prints it, for example "-rwxr-xr-x", with the file type as its first
    // character.
    QString mode;
    QString owner;
    QString path; // without the leading "./"
};

// Turns the listing into rows whose paths can be compared with plain strings: "./usr/bin/" becomes
// "usr/bin", so folders and files alike have neither a leading "./" nor a closing slash.
QList<PackagedFile> parseFileList(const QByteArray& listing) {
    QList<PackagedFile> files;
    for (const QString& line : QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        // Rows with fewer than the six columns have no path to take.
        if (parts.size() < 6) continue;
        // The path is the sixth column and whatever follows it, so a name with a space in it is
        // joined again.
        QString path = parts.mid(5).join(' ');
        if (path.startsWith("./")) path = path.mid(2);
        if (path.endsWith('/')) path.chop(1);
        files.append({parts[0], parts[1], path});
    }
    return files;
}

// "a (>= 1), b | c" gives a, b and c.
QStringList packageNames(const QString& relations) {
    QStringList names;
    // Alternatives are flattened, so b and c in "b | c" each count as named. The two section()
    // calls cut the version and then the architecture: "libc6:amd64 (>= 1)" gives "libc6". The
    // owners that dpkg -S prints go through the same function.
    for (const QString& alternatives : relations.split(',', Qt::SkipEmptyParts))
        for (const QString& relation : alternatives.split('|', Qt::SkipEmptyParts))
            names << relation.trimmed().section(' ', 0, 0).section(':', 0, 0);
    return names;
}

// The About box needs a starter to be constructed; this one claims success and starts nothing.
class IdleStarter final : public ProcessStarter {
public:
    bool startCommandLine(const QString&) override { return true; }
    bool startProgram(const QString&) override { return true; }
};

// All tests share one package through the static members, so a test must not change anything under
// s_root or s_control. SetUpTestSuite() only records how the packaging went, and SetUp() turns a
// failure into a failed assertion in every test.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "Package_test";
        static char* argv[] = {name, nullptr};
        // The About box is made but never shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The About box is a widget and so needs a QApplication, not just a QCoreApplication. The
        // platform is chosen while it is constructed, so the variable has to be set before this
        // line.
        if (!QCoreApplication::instance()) s_app = std::make_unique<QApplication>(argc, argv);
        // The package and both unpacked trees lie in this folder, so it has to live until the last
        // test is done.
        s_folder = std::make_unique<TempFolder>();
        const QString folder = QString::fromStdString(s_folder->path());

        // cpack installs through the build's install rules, which rewrite the build's install
        // manifest (the uninstall list): it is put back afterwards.
        const QString manifest = kBinaryDir + "/install_manifest.txt";
        // Noted before cpack runs, because an empty manifest and a missing one are put back
        // differently.
        const bool hadManifest = QFileInfo::exists(manifest);
        const QByteArray oldManifest = contents(manifest);
        const QStringList arguments = {"-G",   "DEB",      "-B",
                                       folder, "--config", kBinaryDir + "/CPackConfig.cmake"};
        // Its dependency scan of the sanitizer build's large programs takes minutes on a busy
        // machine; the deadline stays below the test's own.
        s_cpack = runCommand("cpack", arguments, QProcessEnvironment::systemEnvironment(), 450000);
        s_cpackText = s_cpack.describe("cpack", arguments);
        // This comes before the early return below, so the manifest is also restored when cpack
        // fails. A manifest that was not there before is removed again.
        if (hadManifest)
            writeFile(manifest, oldManifest);
        else
            QFile::remove(manifest);

        const QStringList packages = QDir(folder).entryList({"*.deb"}, QDir::Files);
        // With no package, or more than one, s_package stays empty and SetUp() reports it with
        // cpack's output.
        if (packages.size() != 1) return;
        s_packageName = packages.first();
        s_package = folder + '/' + s_packageName;
        s_root = folder + "/root";
        s_control = folder + "/control";
        // -x unpacks the installed files and -e the control files, among them the maintainer
        // scripts.
        runCommand("dpkg-deb", {"-x", s_package, s_root});
        runCommand("dpkg-deb", {"-e", s_package, s_control});
        // Owners and modes are read from the archive's own listing, since files unpacked by an
        // ordinary user belong to that user.
        s_files = parseFileList(runCommand("dpkg-deb", {"-c", s_package}).output);
    }
    // The application is destroyed here rather than among the static objects at exit; the widgets
    // are local to their tests and gone by now.
    static void TearDownTestSuite() {
        s_folder.reset();
        s_app.reset();
    }

    // A fatal failure in SetUp() keeps the test's body from running, so the bodies can take a
    // package for granted.
    void SetUp() override {
        ASSERT_TRUE(s_cpack.succeeded()) << s_cpackText;
        ASSERT_FALSE(s_package.isEmpty()) << "cpack made no single .deb: " << s_cpackText;
    }

    // Asked for a single field, dpkg-deb prints its value without the name; trimmed() drops the
    // line end.
    static QString field(const QString& name) {
        return QString::fromUtf8(runCommand("dpkg-deb", {"-f", s_package, name}).output).trimmed();
    }
    // Takes the path in the form parseFileList() gives. The pointer leads into s_files and is good
    // as long as that list is not changed; null means that the package has no such file.
    static const PackagedFile* packaged(const QString& path) {
        for (const PackagedFile& file : s_files)
            if (file.path == path) return &file;
        return nullptr;
    }

    static std::unique_ptr<QCoreApplication> s_app;
    static std::unique_ptr<TempFolder> s_folder;
    static CommandRun s_cpack;
    static std::string s_cpackText;
    static QString s_packageName, s_package, s_root, s_control;
    static QList<PackagedFile> s_files;
};
std::unique_ptr<QCoreApplication> DebianPackage::s_app;
std::unique_ptr<TempFolder> DebianPackage::s_folder;
CommandRun DebianPackage::s_cpack;
std::string DebianPackage::s_cpackText;
QString DebianPackage::s_packageName, DebianPackage::s_package, DebianPackage::s_root,
    DebianPackage::s_control;
QList<PackagedFile> DebianPackage::s_files;

TEST_F(DebianPackage, CarriesTheVersionTheAboutBoxShows) {
    // The package is built for the machine the test runs on, so dpkg itself says which
    // architecture to expect.
    const QString architecture =
        QString::fromUtf8(runCommand("dpkg", {"--print-architecture"}).output).trimmed();
    EXPECT_EQ(field("Package"), "tundrex");
    EXPECT_EQ(field("Version"), kVersion);
    EXPECT_EQ(field("Architecture"), architecture);
    // On amd64, version 1.0.16 gives "tundrex_1.0.16_amd64.deb".
    EXPECT_EQ(s_packageName, "tundrex_" + kVersion + "_" + architecture + ".deb");

    FakeSettings settings;
    IdleStarter starter;
    MessageRecorder messages;
    const AboutBox about("Tundrex", settings, starter, messages);
    // The label is found by its object name, so renaming it in the About box breaks this test.
    const QLabel* version = about.findChild<QLabel*>("versionLabel");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version " + field("Version"));
}

TEST_F(DebianPackage, HoldsTheProgramsAndTheirFilesUnderUsr) {
    QStringList wanted = {
        "usr/share/tundrex/Tundrex.html",
        "usr/share/applications/" + kAppId + ".desktop",
        "usr/share/metainfo/" + kAppId + ".metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/tundrex.svg",
        "usr/share/doc/tundrex/copyright",
        "usr/share/doc/tundrex/changelog.gz",
    };
    // arg() replaces both %1 at once: 16 gives the folder "16x16".
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        wanted << QString("usr/share/icons/hicolor/%1x%1/apps/tundrex.png").arg(size);
    for (const QString& program : kPrograms)
        wanted << "usr/bin/" + program << "usr/share/man/man1/" + program + ".1.gz";

    // This loop finds what is missing or has the wrong mode; the next one goes the other way and
    // finds what should not be there.
    for (const QString& path : wanted) {
        const PackagedFile* file = packaged(path);
        ASSERT_NE(file, nullptr) << path.toStdString() << " is not in the package";
        const bool program = path.startsWith("usr/bin/");
        EXPECT_EQ(file->mode, program ? "-rwxr-xr-x" : "-rw-r--r--") << path.toStdString();
    }
    for (const PackagedFile& file : s_files) {
        EXPECT_TRUE(file.path == "." || file.path == "usr" || file.path.startsWith("usr/"))
            << file.path.toStdString() << " is outside /usr";
        EXPECT_EQ(file.owner, "root/root") << file.path.toStdString();
        // Only the programs: no test, benchmark, library or header comes along.
        if (file.path.startsWith("usr/bin/")) {
            // "usr/bin/" is eight characters long, so mid(8) leaves the program's name. The folder
            // itself is listed as "usr/bin" and does not get here.
            EXPECT_TRUE(kPrograms.contains(file.path.mid(8))) << file.path.toStdString();
        }
        EXPECT_FALSE(file.path.endsWith(".a") || file.path.endsWith(".h") ||
                     file.path.startsWith("usr/include") || file.path.startsWith("usr/lib"))
            << file.path.toStdString();
    }
}

TEST_F(DebianPackage, DependsOnThePackageOfEveryLibraryItsProgramsLoad) {
    const QStringList depends = packageNames(field("Depends"));
    for (const char* library : {"libmpv2", "libqt6widgets6", "libc6"})
        EXPECT_TRUE(depends.contains(library))
            << library << " missing from " << field("Depends").toStdString();

    for (const QString& program : kPrograms) {
        const QString binary = s_root + "/usr/bin/" + program;
        // NEEDED entries are the libraries a program names itself, not those that its libraries
        // load in turn.
        const CommandRun dynamic = runCommand("objdump", {"-p", binary});
        ASSERT_TRUE(dynamic.succeeded()) << dynamic.describe("objdump", {"-p", binary});
        static const QRegularExpression needed(R"(^\s*NEEDED\s+(\S+)\s*$)",
                                               QRegularExpression::MultilineOption);
        // Counted so that an output the pattern no longer fits fails the test instead of passing
        // with nothing checked.
        int libraries = 0;
        for (auto match = needed.globalMatch(QString::fromUtf8(dynamic.output)); match.hasNext();) {
            const QString soname = match.next().captured(1);
            ++libraries;
            // dpkg -S: "pkg[:arch][, pkg...]: /path" for each file of that name.
            const CommandRun owners = runCommand("dpkg", {"-S", "*/" + soname});
            ASSERT_TRUE(owners.succeeded()) << soname.toStdString() << " belongs to no package";
            bool listed = false;
            // The cut is at a colon with a space: "libc6:amd64: /path" gives "libc6:amd64", then
            // "libc6". One owner in Depends is enough, as files of the same name may belong to
            // several packages.
            for (const QString& line : QString::fromUtf8(owners.output).split('\n'))
                for (const QString& owner : packageNames(line.section(": ", 0, 0)))
                    listed = listed || depends.contains(owner);
            EXPECT_TRUE(listed) << program.toStdString() << " loads " << soname.toStdString()
                                << ", whose package is not in Depends";
        }
        EXPECT_GT(libraries, 0) << program.toStdString() << ": no library read from objdump";
    }
}

// Any font of fontconfig's serves the place shown over the picture in full screen; the one the
// tests see it drawn with is recommended.
TEST_F(DebianPackage, RecommendsTheFontOfThePlaceInFullScreen) {
    EXPECT_TRUE(packageNames(field("Recommends")).contains("fonts-dejavu-core"))
        << field("Recommends").toStdString();
}

// The engine's library is loaded by the program once it runs, so that its window does not wait
// for it; the companion command never loads it. Neither names it, nor does any library they
// load, and dpkg-shlibdeps cannot see it: Depends names the package that holds it.
TEST_F(DebianPackage, NoProgramLinksTheEnginesLibraryAndDependsNamesItsPackage) {
    const QStringList depends = packageNames(field("Depends"));
    // The package is looked up by the same name that the program's code uses, so a change of that
    // constant also demands the matching package in Depends.
    const QString engine = QString::fromLatin1(kMpvLibraryName);
    const CommandRun owners = runCommand("dpkg", {"-S", "*/" + engine});
    ASSERT_TRUE(owners.succeeded()) << engine.toStdString() << " belongs to no package";
    bool listed = false;
    for (const QString& line : QString::fromUtf8(owners.output).split('\n', Qt::SkipEmptyParts))
        for (const QString& owner : packageNames(line.section(": ", 0, 0)))
            listed = listed || depends.contains(owner);
    EXPECT_TRUE(listed) << QString::fromUtf8(owners.output).toStdString() << "in none of "
                        << field("Depends").toStdString();

    for (const QString& program : kPrograms) {
        const QString binary = s_root + "/usr/bin/" + program;
        // Unlike objdump's list, ldd's includes the libraries that other libraries pull in, so an
        // indirect link to the engine is found too.
        const CommandRun loaded = runCommand("ldd", {binary});
        ASSERT_TRUE(loaded.succeeded()) << loaded.describe("ldd", {binary});
        // An empty listing would satisfy the check below; libc proves that ldd really resolved the
        // program.
        EXPECT_TRUE(loaded.output.contains("libc.so.6"))
            << "ldd listed nothing for " << program.toStdString();
        EXPECT_FALSE(loaded.output.contains("libmpv")) << program.toStdString() << " links it:\n"
                                                       << loaded.output.toStdString();
    }
}

TEST_F(DebianPackage, ItsProgramsAreStrippedOfDebugInformation) {
    for (const QString& program : kPrograms) {
        const QString binary = s_root + "/usr/bin/" + program;
        const CommandRun sections = runCommand("readelf", {"-S", "-W", binary});
        ASSERT_TRUE(sections.succeeded()) << sections.describe("readelf", {"-S", binary});
        EXPECT_FALSE(sections.output.contains(".debug_")) << program.toStdString();
        // Stripping removes .symtab but leaves .dynsym, which the dynamic linker needs, so only
        // the former is looked for.
        EXPECT_FALSE(sections.output.contains(".symtab")) << program.toStdString();
    }
}

TEST_F(DebianPackage, ItsMaintainerScriptsPassWithoutTheCacheTools) {
    // A system without the desktop's cache tools installs and removes the package all the same.
    struct Case {
        const char* script;
        const char* action;
    };
    // The actions are those dpkg passes as the first argument; postrm is called for an upgrade as
    // well as for a removal.
    const Case cases[] = {{"postinst", "configure"},
                          {"postrm", "remove"},
                          {"postrm", "purge"},
                          {"postrm", "upgrade"}};
    // This environment starts out empty, so PATH is its only variable. It names a folder that is
    // not created here, so a script finds no external command by its bare name; the shell is
    // started by its full path.
    QProcessEnvironment bare;
    bare.insert("PATH", QString::fromStdString(s_folder->path()) + "/no-tools");
    for (const Case& c : cases) {
        const QString script = s_control + '/' + c.script;
        // dpkg runs the scripts directly, so they need the executable bit.
        ASSERT_TRUE(QFileInfo(script).isExecutable()) << c.script;
        // -n parses the whole script without running it, which also covers branches that the
        // action does not reach.
        const CommandRun syntax = runCommand("/bin/sh", {"-n", script});
        EXPECT_TRUE(syntax.succeeded()) << syntax.describe("sh -n", {script});
        const CommandRun run = runCommand("/bin/sh", {script, c.action}, bare);
        EXPECT_TRUE(run.succeeded()) << run.describe(c.script, {c.action});
        EXPECT_TRUE(run.output.isEmpty() && run.errors.isEmpty())
            << run.describe(c.script, {c.action});
    }
}

TEST_F(DebianPackage, LintianFindsNoErrorsOrWarnings) {
    const QString lintian = findCommand("lintian");
    // A missing lintian fails the test rather than skipping it.
    ASSERT_FALSE(lintian.isEmpty()) << "lintian is missing (scripts/setup.sh installs it)";
    const CommandRun run = runCommand(lintian, {"--fail-on", "error,warning", s_package});
    EXPECT_TRUE(run.succeeded()) << run.describe("lintian", {s_package});
    static const QRegularExpression finding(R"(^[EW]: )", QRegularExpression::MultilineOption);
    EXPECT_FALSE(QString::fromUtf8(run.output).contains(finding))
        << run.describe("lintian", {s_package});
}

TEST_F(DebianPackage, ItsDesktopEntryAndMetadataValidate) {
    const QString entry = s_root + "/usr/share/applications/" + kAppId + ".desktop";
    const CommandRun desktop = runCommand("desktop-file-validate", {entry});
    EXPECT_TRUE(desktop.succeeded()) << desktop.describe("desktop-file-validate", {entry});
    // The validator can print warnings and still exit with zero, so its silence is checked as
    // well.
    EXPECT_TRUE(desktop.output.trimmed().isEmpty() && desktop.errors.trimmed().isEmpty())
        << desktop.describe("desktop-file-validate", {entry});

    const QString metainfo = s_root + "/usr/share/metainfo/" + kAppId + ".metainfo.xml";
    // The installed copy is checked here without --strict; the search for findings below covers
    // the infos and warnings that the exit status may let pass.
    const QStringList arguments = {"validate", "--no-net", "--no-color", metainfo};
    const CommandRun appstream = runCommand("appstreamcli", arguments);
    EXPECT_TRUE(appstream.succeeded()) << appstream.describe("appstreamcli", arguments);
    static const QRegularExpression finding(R"(^[EWI]: )", QRegularExpression::MultilineOption);
    EXPECT_FALSE(QString::fromUtf8(appstream.output + appstream.errors).contains(finding))
        << appstream.describe("appstreamcli", arguments);
}

} // namespace
} // namespace tundrex::testing
