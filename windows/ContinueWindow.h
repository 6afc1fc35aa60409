#pragma once

#include "store/Cleaning.h"
#include "store/ContinueList.h"
#include "windows/ContinueModel.h"

#include <QByteArray>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeView;

namespace tundrex {

// File > Continue…: the clips with a remembered place, most recent first, with a search field.
// Enter or a double click asks to resume the chosen clip, Delete to forget it; what that does
// is its owner's. It closes without ending the program.
class ContinueWindow : public QWidget {
    Q_OBJECT

public:
    explicit ContinueWindow(QWidget* parent = nullptr);
    ~ContinueWindow() override;

    // The list is being read: the rows shown go until it comes.
    void showReading();
    void setRows(ContinueModel::Rows rows);
    void setPresence(int firstRow, const std::vector<ClipPresence>& presence);
    // The clip of `key` was forgotten: its row goes.
    void removeClip(const QByteArray& key);

    ContinueModel& model() { return *m_model; }
    QTreeView& list() { return *m_list; }
    QLineEdit& search() { return *m_search; }

signals:
    // By the row's clip key; `title` is what the row calls it.
    void resumeRequested(const QByteArray& key);
    void forgetRequested(const QByteArray& key, const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row chosen: the current one, else the first shown; -1 for none.
    int chosenRow() const;
    void resumeChosen();
    void forgetChosen();
    void updateCount();

    ContinueModel* m_model = nullptr;
    ContinueFilter* m_filter = nullptr;
    QLineEdit* m_search = nullptr;
    QTreeView* m_list = nullptr;
    QLabel* m_count = nullptr;
    bool m_reading = false;
};

} // namespace tundrex
