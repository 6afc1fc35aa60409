// The real file-open dialog under the offscreen platform: its filter list in Qt's form, what it
// shows, which files it offers, and what it gives back when accepted or cancelled.
#include "platform/QtOpenFileDialog.h"
#include "playback/Transport.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QtTest>
#include <functional>

using tundrex::QtOpenFileDialog;
using tundrex::Transport;
using tundrex::testing::TempFolder;

namespace {

// Opening for writing alone creates the file, or empties one already there. Nothing is written,
// since the dialog filters by name and not by content.
void Touch(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly);
}

using Opening = std::function<std::string(QtOpenFileDialog&)>;

// Runs `act` on the dialog once it is up, then returns what the dialog gave back; `open` shows
// the dialog (by default the file-open dialog with the program's filters).
std::string RunDialog(
    const std::function<void(QFileDialog&)>& act,
    const Opening& open = [](QtOpenFileDialog& chooser) {
        // Filters are counted from 1 here, so 1 selects the front of openFilters(), the one
        // mediaLabel() reads.
        return chooser.getOpenFileName(Transport::openFilters(), 1, {});
    }) {
    bool acted = false;
    // The dialog runs its own event loop inside `open`, so `act` can reach it only from a timer.
    // The lambda refers to itself in order to try again every 10 ms until a modal file dialog is
    // active.
    std::function<void()> poll = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, poll);
            return;
        }
        acted = true;
        act(*dialog);
    };
    // Must come before `open`, which does not return until the dialog has closed. For the same
    // reason each `act` has to end by closing the dialog, or see to it that a timer does.
    QTimer::singleShot(0, poll);
    QtOpenFileDialog chooser;
    std::string chosen = open(chooser);
    // A cancelled dialog gives an empty string too, so only this warning tells the two cases
    // apart.
    if (!acted) qWarning("the dialog was never shown");
    return chosen;
}

// The file names the dialog's view offers in `folder`, once the model has read it.
QStringList OfferedNames(QFileDialog& dialog, const QString& folder) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model) return {};
    const QModelIndex parent = model->index(folder);
    QElapsedTimer timer;
    timer.start();
    // The model reads folders on another thread and adds its rows through the event loop, so
    // events must be processed here. The wait lasts over 300 ms even when rows are present,
    // because after a change of filter they may still be the old ones. A folder with nothing to
    // offer takes the full 5 seconds.
    while (timer.elapsed() < 5000) {
        if (model->canFetchMore(parent)) model->fetchMore(parent);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (model->rowCount(parent) > 0 && timer.elapsed() > 300) break;
    }
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    // Sorting makes the result independent of the view's order.
    names.sort();
    return names;
}

QString mediaLabel() {
    return QString::fromStdString(Transport::openFilters().front().label);
}

} // namespace

// Qt Test runs each private slot as a test. The lambdas mostly copy what they see into locals that
// are compared after RunDialog returns: a failing QCOMPARE returns from the function it stands in,
// so inside a lambda it would skip the reject() and leave the dialog open.
class QtOpenFileDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The label is kept whole, even with brackets of its own, and the patterns follow in a last
    // pair, separated by spaces. "*.*" becomes "*", since in Qt the former needs a dot in the name
    // and would miss a file such as "e".
    void filtersInQtFormKeepLabelsAndPatterns() {
        const QStringList filters = QtOpenFileDialog::qtNameFilters(
            {{"Supported Media Files (*.mp3; *.m3u; *.rm)", {"*.mp3", "*.m3u", "*.rm"}},
             {"All Files (*.*)", {"*.*"}}});
        QCOMPARE(filters, (QStringList{
                              "Supported Media Files (*.mp3; *.m3u; *.rm) (*.mp3 *.m3u *.rm)",
                              "All Files (*.*) (*)",
                          }));
        QCOMPARE(QtOpenFileDialog::qtNameFilters({}), QStringList{});
        QCOMPARE(QtOpenFileDialog::qtNameFilters({{"Playlists", {"*.m3u", "*.pls"}}}),
                 QStringList{"Playlists (*.m3u *.pls)"});
    }

    void theDialogShowsTheLabelsWithTheFirstSelectedForExistingFilesOnly() {
        QString shownFilter, selectedFilter;
        QStringList labels;
        // This value and the title's "unset" would fail the checks below, so a lambda that never
        // ran cannot pass.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QString title = "unset";
        QStringList nameFilters;
        RunDialog([&](QFileDialog& dialog) {
            nameFilters = dialog.nameFilters();
            mode = dialog.fileMode();
            selectedFilter = dialog.selectedNameFilter();
            title = dialog.windowTitle();
            // The name belongs to a widget inside Qt's own dialog. If it is not found, `labels`
            // stays empty and the comparison fails.
            if (auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo")) {
                shownFilter = combo->currentText();
                for (int i = 0; i < combo->count(); ++i)
                    labels << combo->itemText(i);
            }
            dialog.reject();
        });
        QCOMPARE(mode, QFileDialog::ExistingFile);
        // With the details hidden Qt names a filter by its label.
        QCOMPARE(selectedFilter.trimmed(), mediaLabel());
        QCOMPARE(nameFilters, QtOpenFileDialog::qtNameFilters(Transport::openFilters()));
        // Cutting the patterns off "All Files (*.*) (*)" can leave the space that stood before
        // them.
        for (QString& label : labels)
            label = label.trimmed();
        QCOMPARE(labels, (QStringList{mediaLabel(), "All Files (*.*)"}));
        QCOMPARE(shownFilter.trimmed(), mediaLabel());
        QVERIFY(title.isEmpty() || title == QFileDialog::tr("Open")); // Qt's own default
    }

    void theFirstFilterOffersTheMediaFilesAndAllFilesOffersEveryFile() {
        TempFolder folder;
        // "e" has no extension and "g.MKV" has it in capitals: the first must be missing from the
        // media files, the second must be among them.
        for (const char* name : {"a.mp3", "b.m3u", "c.rm", "d.txt", "e", "f.ogg", "g.MKV", "h.m4b"})
            Touch(folder.file(name));
        const QString path = QString::fromStdString(folder.path());
        QStringList media, all;
        RunDialog([&](QFileDialog& dialog) {
            dialog.setDirectory(path);
            media = OfferedNames(dialog, path);
            // This list counts from 0, so 1 is the second filter, All Files.
            dialog.selectNameFilter(dialog.nameFilters().at(1));
            all = OfferedNames(dialog, path);
            dialog.reject();
        });
        QCOMPARE(media, (QStringList{"a.mp3", "b.m3u", "c.rm", "f.ogg", "g.MKV", "h.m4b"}));
        QCOMPARE(all,
                 (QStringList{"a.mp3", "b.m3u", "c.rm", "d.txt", "e", "f.ogg", "g.MKV", "h.m4b"}));
    }

    void acceptingGivesTheChosenFilesFullPath() {
        TempFolder folder;
        // The accents and the space check that the path survives the way from std::string to
        // QString and back.
        const std::string clip = folder.file("Tönë café.mp3");
        Touch(clip);
        const std::string chosen = RunDialog([&](QFileDialog& dialog) {
            dialog.setDirectory(QString::fromStdString(folder.path()));
            dialog.selectFile(QString::fromStdString(clip));
            // QFileDialog makes accept() protected, so it is invoked by name through the
            // meta-object, as the slot of QDialog that it overrides.
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        QCOMPARE(chosen, clip);
    }

    void aFileThatDoesNotExistIsNotGivenBack() {
        TempFolder folder;
        int attempts = 0;
        const std::string chosen = RunDialog([&](QFileDialog& dialog) {
            dialog.setDirectory(QString::fromStdString(folder.path()));
            dialog.selectFile(QString::fromStdString(folder.file("missing.mp3")));
            // Qt refuses it with a warning box of its own while the dialog stays open; close
            // both afterwards.
            QTimer::singleShot(300, [&dialog] {
                // Without a warning box the active modal widget is the file dialog itself, which
                // is left to the second timer.
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    box && box != &dialog)
                    box->reject();
                QTimer::singleShot(100, [&dialog] { dialog.reject(); });
            });
            ++attempts;
            // Comes after the timer is set, because accept() does not return while the warning box
            // is open.
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        // Shows that the lambda ran, which the empty result alone would not.
        QCOMPARE(attempts, 1);
        QCOMPARE(chosen, std::string());
    }

    void theDialogsStartInTheGivenFolderUnlessItIsGone() {
        TempFolder folder;
        const std::string start = folder.file("Season.1");
        QDir().mkpath(QString::fromStdString(start));
        const std::string gone = folder.file("gone");
        // Four runs: both dialogs, each with the folder that exists and with the one never
        // created.
        for (bool folderDialog : {false, true})
            for (const std::string& given : {start, gone}) {
                QString shown;
                RunDialog(
                    [&](QFileDialog& dialog) {
                        shown = dialog.directory().absolutePath();
                        dialog.reject();
                    },
                    [&](QtOpenFileDialog& chooser) {
                        return folderDialog
                                   ? chooser.getExistingFolder(given)
                                   : chooser.getOpenFileName(Transport::openFilters(), 1, given);
                    });
                // For the missing folder any other place will do; where the dialog falls back to
                // is not fixed here.
                if (given == start)
                    QCOMPARE(shown, QString::fromStdString(start));
                else
                    QVERIFY2(shown != QString::fromStdString(gone), qPrintable(shown));
            }
    }

    void theFolderDialogGivesBackTheChosenFolder() {
        TempFolder folder;
        const std::string chosenFolder = folder.file("Book 2");
        QDir().mkpath(QString::fromStdString(chosenFolder));
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        const std::string chosen = RunDialog(
            [&](QFileDialog& dialog) {
                mode = dialog.fileMode();
                // The dialog starts in the parent, so getting "Book 2" back shows that the
                // selection counts and not the starting folder.
                dialog.selectFile(QString::fromStdString(chosenFolder));
                QMetaObject::invokeMethod(&dialog, "accept");
            },
            [&](QtOpenFileDialog& chooser) { return chooser.getExistingFolder(folder.path()); });
        QCOMPARE(mode, QFileDialog::Directory);
        QCOMPARE(chosen, chosenFolder);
    }

    void cancellingGivesBackNothing() {
        const std::string chosen = RunDialog([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(chosen, std::string());
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(QtOpenFileDialogTest)
#include "QtOpenFileDialog_qtest.moc"
