#pragma once

#include "store/Cleaning.h"
#include "store/ContinueList.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <optional>
#include <vector>

namespace tundrex {

// The rows of the Continue window: one clip with a remembered place each, in the list's order.
// A clip found gone is greyed; a forgotten one is left out by the filter (rows never move, so
// that what a worker reports by row still finds its row).
class ContinueModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Title, Entry, Place, Progress, LastPlayed, Path, ColumnCount };
    // The progress column's value, 0 to 1000, or -1 when the length is not known.
    static constexpr int kProgressRole = Qt::UserRole + 1;
    // A row's clip key, as a QByteArray of its bytes.
    static constexpr int kKeyRole = Qt::UserRole + 2;

    explicit ContinueModel(QObject* parent = nullptr);

    void setEntries(std::vector<ContinueEntry> entries);
    // What the check of the files found for the rows from `first` on.
    void setPresence(int first, const std::vector<ClipPresence>& presence);
    void markForgotten(int row);

    const ContinueEntry& entry(int row) const { return m_rows[std::size_t(row)].entry; }
    // The clip's file is gone, or its folder cannot be reached now (an unplugged drive).
    bool isMissing(int row) const { return isMissing(m_rows[std::size_t(row)]); }
    bool isForgotten(int row) const { return m_rows[std::size_t(row)].forgotten; }
    // The row's title and path in lower case, for the search.
    const QString& searchText(int row) const { return m_rows[std::size_t(row)].searchText; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        ContinueEntry entry;
        QString title;
        QString path;
        QString searchText;
        std::optional<ClipPresence> presence; // none until the check answers
        bool forgotten = false;
    };
    static bool isMissing(const Row& row) {
        return row.presence == ClipPresence::Gone || row.presence == ClipPresence::Unlisted;
    }
    std::vector<Row> m_rows;
};

// The rows whose title or path holds the search text (any case); never a forgotten one.
class ContinueFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ContinueFilter(ContinueModel& model, QObject* parent = nullptr);
    void setSearch(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    ContinueModel& m_model;
    QString m_search; // in lower case
};

} // namespace tundrex
