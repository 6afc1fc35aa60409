// What the build makes for the desktop and the manual: the AppStream metadata, the manual
// pages and the package's changelog, checked against the desktop entry, the project's
// version and the programs themselves.
#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>

namespace tundrex::testing {
namespace {

// Each TUNDREX_ macro has to expand to a quoted string literal, since QStringLiteral takes nothing
// else. The constants are initialized from top to bottom, so kBuilt, kSourceDir and kAppId must
// stay above the paths made from them.
const QString kSourceDir = QStringLiteral(TUNDREX_SOURCE_DIR);
const QString kBuilt = QStringLiteral(TUNDREX_BINARY_DIR) + "/packaging/";
const QString kVersion = QStringLiteral(TUNDREX_VERSION);
const QString kAppId = QStringLiteral(TUNDREX_APP_ID);
// The list is split at bare commas and nothing is trimmed: "a,b" gives two names, while a space
// after a comma would become part of a name and of the paths built from it.
const QStringList kPrograms = QStringLiteral(TUNDREX_PROGRAMS).split(',');
const QString kMetainfo = kBuilt + kAppId + ".metainfo.xml";
const QString kDesktopEntry = kSourceDir + "/data/" + kAppId + ".desktop";

// An unreadable file gives the same empty result as an empty one, so the tests check for content
// before they compare it.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text of every element with that name, in document order.
QStringList elementTexts(const QByteArray& xml, const QString& name) {
    QStringList texts;
    QXmlStreamReader reader(xml);
    // atEnd() also turns true on a parse error, so malformed XML ends the loop with the texts read
    // so far.
    while (!reader.atEnd()) {
        // Names match at any depth. readElementText() moves the reader on to the element's end, so
        // text inside child elements joins the parent's entry.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            texts << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    return texts;
}

// The version attribute of each <release>, in document order.
QStringList releaseVersions(const QByteArray& xml) {
    QStringList versions;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // A release without a version attribute adds an empty string, so the list keeps one entry
        // for each element and the first entry stays the first release.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"release")
            versions << reader.attributes().value("version").toString();
    }
    return versions;
}

// "MimeType=" is nine characters long, so mid(9) leaves the value: "MimeType=a/b;c/d;" gives a/b
// and c/d, with no empty entry for the closing semicolon. Without such a line, or without the
// file, the list is empty.
QStringList desktopMimeTypes() {
    for (const QString& line : QString::fromUtf8(contents(kDesktopEntry)).split('\n'))
        if (line.startsWith("MimeType=")) return line.mid(9).split(';', Qt::SkipEmptyParts);
    return {};
}

class PackageMetadata : public ::testing::Test {
protected:
    // QCoreApplication keeps using argc and argv for as long as it lives, so both are static. If
    // an application already exists, s_app stays null and TearDownTestSuite() leaves that
    // application alone.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "PackageMetadata_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) s_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { s_app.reset(); }
    static std::unique_ptr<QCoreApplication> s_app;
};
std::unique_ptr<QCoreApplication> PackageMetadata::s_app;

TEST_F(PackageMetadata, TheAppStreamFileValidatesWithoutAnyFinding) {
    const QString validator = findCommand("appstreamcli");
    ASSERT_FALSE(validator.isEmpty()) << "appstreamcli is missing (scripts/setup.sh)";
    // --strict fails on infos too; pedantic hints are left out.
    const QStringList arguments = {"validate", "--no-net", "--no-color", "--strict", kMetainfo};
    const CommandRun run = runCommand(validator, arguments);
    EXPECT_TRUE(run.succeeded()) << run.describe("appstreamcli", arguments);
    // With MultilineOption, ^ matches at the start of every line, so a line such as "W: ..."
    // counts wherever it stands in the report, even if the exit status is zero.
    static const QRegularExpression finding(R"(^[EWI]: )", QRegularExpression::MultilineOption);
    EXPECT_FALSE(QString::fromUtf8(run.output + run.errors).contains(finding))
        << run.describe("appstreamcli", arguments);
}

TEST_F(PackageMetadata, TheAppStreamFileNamesTheDesktopEntryItsTypesAndThePrograms) {
    const QByteArray xml = contents(kMetainfo);
    ASSERT_FALSE(xml.isEmpty()) << kMetainfo.toStdString();
    // Comparing whole lists also demands that there is exactly one such element anywhere in the
    // file.
    EXPECT_EQ(elementTexts(xml, "id"), QStringList{kAppId});
    EXPECT_EQ(elementTexts(xml, "launchable"), QStringList{kAppId + ".desktop"});
    ASSERT_TRUE(QFileInfo(kDesktopEntry).isFile())
        << "the desktop entry is named after the AppStream id: " << kDesktopEntry.toStdString();
    const QStringList types = desktopMimeTypes();
    // Two empty lists would compare equal below; this makes sure that types were really read from
    // the desktop entry.
    EXPECT_GT(types.size(), 10);
    // The types must come in the same order as in the desktop entry, not only be the same set.
    EXPECT_EQ(elementTexts(xml, "mediatype"), types);
    EXPECT_EQ(elementTexts(xml, "binary"), kPrograms);
}

TEST_F(PackageMetadata, TheNewestReleaseNotesAreForTheProjectsVersion) {
    const QStringList releases = releaseVersions(contents(kMetainfo));
    ASSERT_FALSE(releases.isEmpty());
    // Document order decides what is newest, so a new release has to be added above the older
    // ones.
    EXPECT_EQ(releases.first(), kVersion) << "the AppStream file's newest release";

    // "tundrex (1.0.16) unstable; urgency=medium" opens the newest entry.
    const QString changelog = QString::fromUtf8(contents(kBuilt + "changelog"));
    static const QRegularExpression heading(R"(^tundrex \(([^)]+)\) \w+; urgency=\w+$)",
                                            QRegularExpression::MultilineOption);
    // match() stops at the first heading it finds, and a Debian changelog has its newest entry on
    // top. For the line quoted above, captured(1) is "1.0.16".
    const QRegularExpressionMatch newest = heading.match(changelog);
    ASSERT_TRUE(newest.hasMatch()) << changelog.toStdString();
    EXPECT_EQ(newest.captured(1), kVersion) << "the package changelog's newest entry";
    // The compressed copy is the one installed; it holds the same text.
    const CommandRun unpacked = runCommand("gzip", {"-dc", kBuilt + "changelog.gz"});
    // The changelog is known to hold a heading by now, so an empty output from gzip cannot pass as
    // equal.
    EXPECT_EQ(QString::fromUtf8(unpacked.output), changelog);
}

TEST_F(PackageMetadata, TheManualPagesRenderWithoutWarnings) {
    // The program's name serves twice: for the page's file name and for the start of its NAME
    // line.
    struct Page {
        QString program;
        QStringList sections;
    };
    const QStringList common = {"NAME",        "SYNOPSIS",    "DESCRIPTION", "FILES",
                                "ENVIRONMENT", "EXIT STATUS", "EXAMPLES",    "SEE ALSO"};
    // Both pages, whether or not the companion command is built here.
    const QList<Page> pages = {{"tundrex", common + QStringList{"COMMAND LINE"}},
                               {"tundrex-positions", common + QStringList{"COMMANDS"}}};

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed width and locale keep the rendered text the same whatever the terminal and the
    // user's language, as the headings are searched for in English.
    environment.insert("MANWIDTH", "80");
    environment.insert("LC_ALL", "C.UTF-8");
    for (const Page& page : pages) {
        const QString file = kBuilt + page.program + ".1.gz";
        // With -l man renders this very file instead of looking up an installed page. Warnings go
        // to the error stream and need not change the exit status, so both are checked.
        const QStringList arguments = {"--warnings", "-E", "UTF-8", "-l", file};
        const CommandRun run = runCommand("man", arguments, environment);
        ASSERT_TRUE(run.succeeded()) << run.describe("man", arguments);
        EXPECT_TRUE(run.errors.isEmpty()) << run.describe("man", arguments);
        const QString text = QString::fromUtf8(run.output);
        // A heading has to fill a whole line from the first column, so the word FILES within a
        // sentence does not count.
        for (const QString& section : page.sections)
            EXPECT_TRUE(text.contains(
                QRegularExpression("^" + section + "$", QRegularExpression::MultilineOption)))
                << page.program.toStdString() << "(1) has no " << section.toStdString();
        EXPECT_TRUE(text.contains("Tundrex " + kVersion)) << page.program.toStdString();

        // whatis and apropos find the page by its NAME line.
        const CommandRun whatis = runCommand("lexgrog", {file});
        EXPECT_TRUE(whatis.succeeded()) << whatis.describe("lexgrog", {file});
        // The opening quote and the " - " enclose the whole name: for tundrex, a line with
        // "tundrex-positions - " does not match.
        EXPECT_TRUE(whatis.output.contains(": \"" + page.program.toUtf8() + " - "))
            << whatis.describe("lexgrog", {file});
    }
}

TEST_F(PackageMetadata, TheCompanionCommandAcceptsWhatItsManualPageShows) {
#ifndef TUNDREX_POSITIONS_PROGRAM
    GTEST_SKIP() << "tundrex-positions is not built in this build folder";
#else
    const QString program = QStringLiteral(TUNDREX_POSITIONS_PROGRAM);
    // A store of its own, should the command look for one.
    const TempFolder data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The import below writes to the store, which must not be the user's own.
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path()));
    const CommandRun help = runCommand(program, {"--help"}, environment);
    EXPECT_EQ(help.exitCode, 0) << help.describe(program, {"--help"});
    const QString text = QString::fromUtf8(help.output + help.errors);
    for (const char* word : {"list", "--json", "show", "forget", "export", "import"})
        EXPECT_TRUE(text.contains(word)) << "--help does not name " << word;
    // The page's exit status for a usage error.
    const CommandRun unknown = runCommand(program, {"no-such-command"}, environment);
    EXPECT_EQ(unknown.exitCode, 2) << unknown.describe(program, {"no-such-command"});
    // Only standard output is compared, so both spellings have to write the same help there.
    EXPECT_EQ(runCommand(program, {"-h"}, environment).output, help.output);

    // Every JSON member that list --json writes is described on the page.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data.path()) + "/Mirabont"));
    const QString lines = QString::fromStdString(data.path()) + "/in.jsonl";
    QFile input(lines);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(R"({"key":"/gone/Talk","entry":2,"position_s":754.213,)"
                R"("fingerprint":{"size":10,"hash":"0123456789abcdef"}})"
                "\n");
    input.write(R"({"key_base64":"L2dvbmUvQ2Fm6Q==","entry":1,"position_s":1})"
                "\n");
    // Closing writes out what is still buffered, before the command reads the file.
    input.close();
    const CommandRun imported = runCommand(program, {"import", lines}, environment);
    ASSERT_EQ(imported.exitCode, 0) << imported.describe(program, {"import", lines});
    const CommandRun listed = runCommand(program, {"list", "--json"}, environment);
    ASSERT_EQ(listed.exitCode, 0) << listed.describe(program, {"list", "--json"});
    QStringList members;
    for (const QByteArray& line : listed.output.split('\n')) {
        // The output's last line end leaves an empty piece after the split.
        if (line.isEmpty()) continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        members << object.keys();
        if (object.contains("fingerprint")) members << object["fingerprint"].toObject().keys();
    }
    members.removeDuplicates();
    // The input has seven different names: key, key_base64, entry, position_s, fingerprint, size
    // and hash. Eight therefore needs at least one that the command adds itself. A new member
    // changes this count and needs its description on the page.
    EXPECT_EQ(members.size(), 8) << members.join(' ').toStdString();

    QProcessEnvironment manual = QProcessEnvironment::systemEnvironment();
    manual.insert("MANWIDTH", "80");
    manual.insert("LC_ALL", "C.UTF-8");
    const CommandRun page =
        runCommand("man", {"-E", "UTF-8", "-l", kBuilt + "tundrex-positions.1.gz"}, manual);
    const QString pageText = QString::fromUtf8(page.output);
    // An underscore is a word character, so \b keeps "key" from being found inside "key_base64".
    for (const QString& member : members)
        EXPECT_TRUE(pageText.contains(QRegularExpression("\\b" + member + "\\b")))
            << "tundrex-positions(1) does not describe " << member.toStdString();
#endif
}

} // namespace
} // namespace tundrex::testing
