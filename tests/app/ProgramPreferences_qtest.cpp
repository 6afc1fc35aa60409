// The program's preferences file: read on a worker that a hung share holds up without holding
// up anything else, written once a change settles, and never over a file it could not read.

#include "app/ProgramPreferences.h"
#include "tests/support/BlockingFiles.h"
#include "tests/support/TempFolder.h"

#include <QtTest>
#include <fstream>
#include <sstream>

namespace tundrex::testing {

namespace {

// Gives the file's bytes as they are. A file that can't be opened gives an empty string, so a
// retried comparison just fails until the file is there.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class ProgramPreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void aReadHeldUpByAShareIsTakenOnceItAnswers();
    void aChangeIsWrittenOnceItSettlesOrAtTheEnd();
    void withoutAFileThePreferencesLastForTheRun();
};

void ProgramPreferencesTest::aReadHeldUpByAShareIsTakenOnceItAnswers() {
    TempFolder share;
    const std::string path = share.file("Mirabont/Tundrex.preferences");
    // The stream below creates the file but not its folder, so the folder has to come first.
    QDir().mkpath(QString::fromStdString(share.file("Mirabont")));
    std::ofstream(path) << "volume=25\ntime_display=left\n";
    BlockingFiles files(share.path());
    // Held before the read begins, so the read can't slip through; the wait for a waiting call
    // then proves that the worker is really stuck.
    files.hold();
    ProgramPreferences preferences(files, path);
    preferences.beginRead();
    QTRY_VERIFY(files.waiting() > 0);
    QVERIFY(!preferences.take());
    // The user's choice meanwhile wins over the file's.
    preferences.setTimeDisplay(TimeDisplay::Total);
    QTest::qWait(100);
    QVERIFY(!preferences.take());
    files.release();
    bool taken = false;
    // The macro evaluates its condition again after it has succeeded, and take() gives true just
    // once, so the result is kept in a flag.
    QTRY_VERIFY(taken || (taken = preferences.take()));
    QVERIFY(!preferences.take()); // once
    QCOMPARE(preferences.preferences().volume, std::optional<double>(25));
    QCOMPARE(preferences.preferences().timeDisplay, TimeDisplay::Total);
    preferences.flush();
    // The merged result reaches the disk: the volume from the file, the time display from the
    // user.
    QCOMPARE(Contents(path), std::string("volume=25\ntime_display=total\n"));
}

void ProgramPreferencesTest::aChangeIsWrittenOnceItSettlesOrAtTheEnd() {
    TempFolder home;
    const std::string path = home.file("config/Mirabont/Tundrex.preferences");
    PosixFiles files;
    {
        ProgramPreferences preferences(files, path);
        preferences.read();
        QVERIFY(preferences.take());
        // Six values from 90 down to 40, with no return to the event loop between them. The file
        // must not exist right after, and the retried comparison then lets events run until the
        // last value, 40, is written.
        for (int volume = 90; volume >= 40; volume -= 10)
            preferences.setVolume(volume); // a drag
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        QTRY_COMPARE(Contents(path), std::string("volume=40\ntime_display=total\n"));
        preferences.setVolume(40.2); // the panel's whole number: no change
        preferences.setVolume(55);
        preferences.flush(); // the end, before the delay
        QCOMPARE(Contents(path), std::string("volume=55\ntime_display=total\n"));
    }
    // The first object is gone by now, so the 55 can only come from the file.
    ProgramPreferences again(files, path);
    again.read();
    QVERIFY(again.take());
    QCOMPARE(again.preferences().volume, std::optional<double>(55));
}

void ProgramPreferencesTest::withoutAFileThePreferencesLastForTheRun() {
    PosixFiles files;
    ProgramPreferences preferences(files, std::nullopt);
    preferences.beginRead();
    // With no path there is nothing to wait for: the first take() already succeeds, without a
    // retry.
    QVERIFY(preferences.take());
    preferences.setVolume(30);
    preferences.setTimeDisplay(TimeDisplay::TimeLeft);
    preferences.flush();
    QCOMPARE(preferences.preferences().volume, std::optional<double>(30));
    QCOMPARE(preferences.preferences().timeDisplay, TimeDisplay::TimeLeft);
}

} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::ProgramPreferencesTest)
#include "ProgramPreferences_qtest.moc"
