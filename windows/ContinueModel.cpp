/*
 * Holds the rows of remembered clips as a flat table and filters them by a search text. Rows are
 * prepared by rowsOf, installed as a whole by setRows, and afterwards only altered in place when a
 * file check reports or a clip is forgotten. Row numbers therefore stay valid until the next
 * setRows. Each change is announced with dataChanged, on which the filter tests the row again and
 * drops it if it was forgotten.
 */
#include "windows/ContinueModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPalette>

namespace tundrex {

ContinueModel::ContinueModel(QObject* parent) : QAbstractTableModel(parent) {}

ContinueModel::Rows ContinueModel::rowsOf(std::vector<ContinueEntry> entries) {
    Rows rows;
    rows.reserve(entries.size());
    for (ContinueEntry& entry : entries) {
        Row row;
        row.title = QString::fromUtf8(shownTitle(entry));
        // A key is a path's bytes, which need not be UTF-8.
        row.path = QFile::decodeName(QByteArray::fromStdString(entry.key));
        // Must come last: the title and the path are read from the entry before it is moved away.
        row.entry = std::move(entry);
        rows.push_back(std::move(row));
    }
    return rows;
}

void ContinueModel::setRows(Rows rows) {
    // The reset makes views and the filter drop their old indexes, including the current row,
    // before new rows appear.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ContinueModel::setPresence(int first, const std::vector<ClipPresence>& presence) {
    // An empty answer has to stop here, since the last changed row below would otherwise lie
    // before the first.
    if (first < 0 || std::size_t(first) >= m_rows.size() || presence.empty()) return;
    // Answers beyond the last row are ignored. With 5 rows, first = 3 and 4 answers, end is min(5,
    // 7) = 5, so rows 3 and 4 take answers 0 and 1.
    const std::size_t end = std::min(m_rows.size(), std::size_t(first) + presence.size());
    for (std::size_t i = std::size_t(first); i < end; ++i)
        m_rows[i].presence = presence[i - std::size_t(first)];
    // All columns are reported, because the grey text and the tooltip apply to the entire row.
    emit dataChanged(index(first, 0), index(int(end) - 1, ColumnCount - 1));
}

void ContinueModel::markForgotten(int row) {
    if (row < 0 || std::size_t(row) >= m_rows.size()) return;
    m_rows[std::size_t(row)].forgotten = true;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool ContinueModel::holds(int row, const QString& text) const {
    // The row is not checked here; the caller must pass an existing one.
    const Row& shown = m_rows[std::size_t(row)];
    return shown.title.contains(text, Qt::CaseInsensitive) ||
           shown.path.contains(text, Qt::CaseInsensitive);
}

int ContinueModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows. Only the invisible root has them.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContinueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContinueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= m_rows.size()) return {};
    const Row& row = m_rows[std::size_t(index.row())];
    const bool gone = isMissing(row);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Title:
            return row.title;
        case Entry:
            return QString::fromUtf8(entryText(row.entry));
        case Place:
            return QString::fromUtf8(placeText(row.entry));
        case Progress:
            // No text here: the bar is drawn from kProgressRole.
            return {};
        case LastPlayed:
            if (!row.entry.savedAtMs) return QStringLiteral("unknown");
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(*row.entry.savedAtMs),
                                      QLocale::ShortFormat);
        case Path:
            return row.path;
        }
        return {};
    case kProgressRole:
        return progressPermille(row.entry).value_or(-1);
    case kKeyRole:
        return QByteArray::fromStdString(row.entry.key);
    case Qt::ForegroundRole:
        if (gone) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::ToolTipRole:
        // Presence is empty until the check answers, and an empty optional equals neither state,
        // so an unchecked row looks like one that is there.
        if (row.presence == ClipPresence::Gone)
            return QStringLiteral("Not found: %1").arg(row.path);
        // Gone was handled above, so what remains is Unlisted.
        if (gone) return QStringLiteral("Its folder cannot be reached: %1").arg(row.path);
        return row.path;
    default:
        return {};
    }
}

QVariant ContinueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Title:
        return QStringLiteral("Title");
    case Entry:
        return QStringLiteral("Entry");
    case Place:
        return QStringLiteral("Place");
    case Progress:
        return QStringLiteral("Progress");
    case LastPlayed:
        return QStringLiteral("Last played");
    case Path:
        return QStringLiteral("Path");
    }
    return {};
}

ContinueFilter::ContinueFilter(ContinueModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), m_model(model) {
    setSourceModel(&model);
}

void ContinueFilter::setSearch(const QString& text) {
    // Spaces around the text do not count, so typing a trailing space does not filter again and a
    // blank search lists everything not forgotten.
    const QString search = text.trimmed();
    if (search == m_search) return;
    m_search = search;
    invalidateRowsFilter();
}

bool ContinueFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // Comes before the search, so that no search text can bring a forgotten clip back.
    if (m_model.isForgotten(sourceRow)) return false;
    return m_search.isEmpty() || m_model.holds(sourceRow, m_search);
}

} // namespace tundrex
