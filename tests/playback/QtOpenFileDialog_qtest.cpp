// The real file-open dialog under the offscreen platform: its filter list in Qt's form, what it
// shows, which files it offers, and what it gives back when accepted or cancelled.
#include "platform/QtOpenFileDialog.h"
#include "playback/Transport.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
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

void Touch(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly);
}

// Runs `act` on the dialog once it is up, then returns what the dialog gave back.
std::string RunDialog(const std::function<void(QFileDialog&)>& act) {
    bool acted = false;
    std::function<void()> poll = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, poll);
            return;
        }
        acted = true;
        act(*dialog);
    };
    QTimer::singleShot(0, poll);
    QtOpenFileDialog chooser;
    std::string chosen = chooser.getOpenFileName(Transport::openFilters(), 1);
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
    while (timer.elapsed() < 5000) {
        if (model->canFetchMore(parent)) model->fetchMore(parent);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (model->rowCount(parent) > 0 && timer.elapsed() > 300) break;
    }
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    names.sort();
    return names;
}

} // namespace

class QtOpenFileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void filtersInQtFormKeepLabelsAndPatterns() {
        const QStringList filters = QtOpenFileDialog::qtNameFilters(Transport::openFilters());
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
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QString title = "unset";
        QStringList nameFilters;
        RunDialog([&](QFileDialog& dialog) {
            nameFilters = dialog.nameFilters();
            mode = dialog.fileMode();
            selectedFilter = dialog.selectedNameFilter();
            title = dialog.windowTitle();
            if (auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo")) {
                shownFilter = combo->currentText();
                for (int i = 0; i < combo->count(); ++i)
                    labels << combo->itemText(i);
            }
            dialog.reject();
        });
        QCOMPARE(mode, QFileDialog::ExistingFile);
        // With the details hidden Qt names a filter by its label.
        QCOMPARE(selectedFilter.trimmed(), "Supported Media Files (*.mp3; *.m3u; *.rm)");
        QCOMPARE(nameFilters, QtOpenFileDialog::qtNameFilters(Transport::openFilters()));
        for (QString& label : labels)
            label = label.trimmed();
        QCOMPARE(labels,
                 (QStringList{"Supported Media Files (*.mp3; *.m3u; *.rm)", "All Files (*.*)"}));
        QCOMPARE(shownFilter.trimmed(), "Supported Media Files (*.mp3; *.m3u; *.rm)");
        QVERIFY(title.isEmpty() || title == QFileDialog::tr("Open")); // Qt's own default
    }

    void theFirstFilterOffersTheMediaFilesAndAllFilesOffersEveryFile() {
        TempFolder folder;
        for (const char* name : {"a.mp3", "b.m3u", "c.rm", "d.txt", "e", "f.ogg"})
            Touch(folder.file(name));
        const QString path = QString::fromStdString(folder.path());
        QStringList media, all;
        RunDialog([&](QFileDialog& dialog) {
            dialog.setDirectory(path);
            media = OfferedNames(dialog, path);
            dialog.selectNameFilter(dialog.nameFilters().at(1));
            all = OfferedNames(dialog, path);
            dialog.reject();
        });
        QCOMPARE(media, (QStringList{"a.mp3", "b.m3u", "c.rm"}));
        QCOMPARE(all, (QStringList{"a.mp3", "b.m3u", "c.rm", "d.txt", "e", "f.ogg"}));
    }

    void acceptingGivesTheChosenFilesFullPath() {
        TempFolder folder;
        const std::string clip = folder.file("Tönë café.mp3");
        Touch(clip);
        const std::string chosen = RunDialog([&](QFileDialog& dialog) {
            dialog.setDirectory(QString::fromStdString(folder.path()));
            dialog.selectFile(QString::fromStdString(clip));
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
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    box && box != &dialog)
                    box->reject();
                QTimer::singleShot(100, [&dialog] { dialog.reject(); });
            });
            ++attempts;
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        QCOMPARE(attempts, 1);
        QCOMPARE(chosen, std::string());
    }

    void cancellingGivesBackNothing() {
        const std::string chosen = RunDialog([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(chosen, std::string());
    }
};

QTEST_MAIN(QtOpenFileDialogTest)
#include "QtOpenFileDialog_qtest.moc"
