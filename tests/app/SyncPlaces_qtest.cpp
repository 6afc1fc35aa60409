// Tools > Sync Places With a Folder... in the program on a scripted player: the folder chosen,
// marked and kept beside the store; the item checked while syncing; chosen again, it asks
// whether to stop; the folder's changes read when the watcher tells of them. Off by default.

#include "app/MainWindow.h"
#include "app/Program.h"
#include "core/Questions.h"
#include "platform/PosixFiles.h"
#include "sync/SyncChoice.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerProbe.h"

#include <QAction>
#include <QDir>
#include <QtTest>
#include <filesystem>
#include <memory>

namespace tundrex::testing {
namespace {

// A folder dialog that chooses the folder it is given.
class ChoosingDialog final : public OpenFileDialog {
public:
    std::string getOpenFileName(const std::vector<Filter>&, int, const std::string&) override {
        return {};
    }
    std::string getExistingFolder(const std::string&) override {
        ++asked;
        return folder;
    }
    std::string folder;
    int asked = 0;
};

class AnsweringQuestions final : public Questions {
public:
    bool confirm(const std::string& text, const std::string& doIt,
                 const std::string& title) override {
        asked.push_back(title + ": " + text + " [" + doIt + "]");
        return answer;
    }
    bool answer = false;
    std::vector<std::string> asked;
};

struct Rig {
    TempFolder folder;
    ScopedEnv dataHome{"XDG_DATA_HOME", folder.file("data").c_str()};
    FakePlayer player;
    MessageRecorder messages;
    PosixFiles files;
    FakeSettings registry;
    ChoosingDialog dialog;
    AnsweringQuestions questions;
    std::unique_ptr<Program> program;

    Rig() {
        std::filesystem::create_directories(folder.file("data"));
        std::filesystem::create_directories(syncFolder());
        dialog.folder = syncFolder();
    }
    void start() {
        program =
            std::make_unique<Program>(player, messages, files, registry, dialog, ProgramSetup{});
        program->setQuestions(questions);
        program->load();
    }
    std::string syncFolder() const { return folder.file("Sync"); }
    std::string storeFolder() const { return folder.file("data/Mirabont"); }
    QAction* syncItem() { return program->window().findChild<QAction*>("syncAction"); }
    // Plays /m/b.ogg and stops it at this place.
    void playAndStop(std::int64_t positionMs) {
        TrackerProbe::takeAsOpen(program->tracker(), "/m/b.ogg");
        program->tracker().knowsPlaceOf(program->tracker().clip()); // its open looks it up
        TrackerProbe::arrange(program->tracker(), ResumeState::Tracking);
        TrackerProbe::setPlace(program->tracker(), 0, positionMs);
        program->tracker().save();
    }
    std::vector<std::string> syncFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(syncFolder()))
            if (isSyncFileName(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

class SyncPlacesTest : public QObject {
    Q_OBJECT

private slots:
    void offByDefault();
    void theItemChoosesAFolderAndChosenAgainOffersToStop();
    void aFolderChosenEarlierIsSyncedFromTheStart();
    void theFoldersChangesAreReadWhenTheWatcherTellsOfThem();
};

// Without a folder chosen nothing of syncing is made or read: no id, no file in any folder.
void SyncPlacesTest::offByDefault() {
    Rig rig;
    rig.start();
    QVERIFY(!rig.program->isSyncing());
    QVERIFY(!rig.syncItem()->isChecked());
    rig.playAndStop(5000);
    QVERIFY(rig.syncFiles().empty());
    QVERIFY(!FileExists(rig.storeFolder() + "/Tundrex.syncid"));
    QVERIFY(!FileExists(rig.storeFolder() + "/Tundrex.syncfolder"));
}

void SyncPlacesTest::theItemChoosesAFolderAndChosenAgainOffersToStop() {
    Rig rig;
    rig.start();
    rig.syncItem()->trigger();
    QCOMPARE(rig.dialog.asked, 1);
    QVERIFY(rig.program->isSyncing());
    QVERIFY(rig.syncItem()->isChecked());
    QVERIFY(FileExists(rig.syncFolder() + "/.tundrex-sync"));
    QCOMPARE(readSyncChoice(rig.files, rig.storeFolder()), std::optional(rig.syncFolder()));
    rig.playAndStop(5000);
    QCOMPARE(rig.syncFiles().size(), std::size_t(1));

    // Chosen again: a question; Cancel leaves everything as it is.
    rig.syncItem()->trigger();
    QCOMPARE(rig.questions.asked.size(), std::size_t(1));
    QVERIFY2(rig.questions.asked[0].find("[Stop Syncing]") != std::string::npos,
             rig.questions.asked[0].c_str());
    QCOMPARE(rig.dialog.asked, 1);
    QVERIFY(rig.program->isSyncing());
    QVERIFY(rig.syncItem()->isChecked());

    rig.questions.answer = true;
    rig.syncItem()->trigger();
    QVERIFY(!rig.program->isSyncing());
    QVERIFY(!rig.syncItem()->isChecked());
    QCOMPARE(readSyncChoice(rig.files, rig.storeFolder()), std::nullopt);
    QCOMPARE(rig.program->store().find("/m/b"), std::optional(StoredPlace{1, 5.0}));
    // Stopped: a stop here goes no further.
    const std::string own = ReadWholeFile(rig.syncFolder() + "/" + rig.syncFiles().front());
    rig.playAndStop(9000);
    QCOMPARE(ReadWholeFile(rig.syncFolder() + "/" + rig.syncFiles().front()), own);
    QVERIFY(rig.messages.shown.empty());
}

void SyncPlacesTest::aFolderChosenEarlierIsSyncedFromTheStart() {
    Rig rig;
    std::filesystem::create_directories(rig.storeFolder());
    QVERIFY(chooseSyncFolder(rig.files, rig.storeFolder(), rig.syncFolder()));
    rig.start();
    QVERIFY(rig.program->isSyncing());
    QVERIFY(rig.syncItem()->isChecked());
    rig.playAndStop(5000);
    QCOMPARE(rig.syncFiles().size(), std::size_t(1));
}

// Another computer's forget arrives while the clip plays here: once the watcher has told of
// it, the clip's next checkpoint records nothing, and that run is not recorded.
void SyncPlacesTest::theFoldersChangesAreReadWhenTheWatcherTellsOfThem() {
    Rig rig;
    std::filesystem::create_directories(rig.storeFolder());
    QVERIFY(chooseSyncFolder(rig.files, rig.storeFolder(), rig.syncFolder()));
    rig.start();
    rig.playAndStop(5000);
    TrackerProbe::takeAsOpen(rig.program->tracker(), "/m/b.ogg");
    QVERIFY(rig.program->tracker().knowsPlaceOf(rig.program->tracker().clip()));
    TrackerProbe::arrange(rig.program->tracker(), ResumeState::Tracking);
    TrackerProbe::setPlace(rig.program->tracker(), 0, 7000);

    SyncChange forget;
    forget.computer = "ffffffffffffffff";
    forget.timeMs = rig.program->syncedStorage()->merge().latestTimeMs() + 1000;
    forget.sequence = 1;
    forget.kind = SyncChange::Kind::Forget;
    forget.key = "/m/b";
    WriteWholeFile(rig.syncFolder() + "/" + syncFileName(forget.computer),
                   encodeHeader({forget.computer, "desktop"}) + encodeChange(forget));
    QTRY_VERIFY_WITH_TIMEOUT(rig.program->syncedStorage()->forgottenElsewhere("/m/b"), 10000);
    rig.program->tracker().save();
    QCOMPARE(rig.program->store().find("/m/b"), std::nullopt);
}

} // namespace
} // namespace tundrex::testing

QTEST_MAIN(tundrex::testing::SyncPlacesTest)
#include "SyncPlaces_qtest.moc"
