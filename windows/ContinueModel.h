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

    struct Row {
        ContinueEntry entry;
        QString title;
        QString path;
        std::optional<ClipPresence> presence; // none until the check answers
        bool forgotten = false;
    };
    using Rows = std::vector<Row>;

    explicit ContinueModel(QObject* parent = nullptr);

    // The rows of the entries, with their texts made: on any thread, so that 32,766 of them are
    // made off the window's.
    static Rows rowsOf(std::vector<ContinueEntry> entries);
    void setRows(Rows rows);
    // What the check of the files found for the rows from `first` on.
    void setPresence(int first, const std::vector<ClipPresence>& presence);
    void markForgotten(int row);

    const ContinueEntry& entry(int row) const { return m_rows[std::size_t(row)].entry; }
    // The clip's file is gone, or its folder cannot be reached now (an unplugged drive).
    bool isMissing(int row) const { return isMissing(m_rows[std::size_t(row)]); }
    bool isForgotten(int row) const { return m_rows[std::size_t(row)].forgotten; }
    // Whether the row's title or path holds the text, in any case.
    bool holds(int row, const QString& text) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static bool isMissing(const Row& row) {
        return row.presence == ClipPresence::Gone || row.presence == ClipPresence::Unlisted;
    }
    Rows m_rows;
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
    QString m_search;
};

} // namespace tundrex
