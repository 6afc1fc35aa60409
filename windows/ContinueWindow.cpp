/*
 * Shows the remembered clips in a searchable list and turns the user's choice into signals. Data
 * goes from the model through the filter to the tree view, and the count below reads the filter.
 * The window itself neither plays nor forgets a clip: it emits resumeRequested or forgetRequested
 * with the clip's key, and a forgotten row disappears when removeClip is called. Rows passed in
 * from outside are the model's rows, while the view works with the filter's, so chosenRow
 * translates between them.
 */
#include "windows/ContinueWindow.h"

#include "windows/ContinueModel.h"
#include "windows/ProgramIcon.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace tundrex {

namespace {

// The progress column: a bar of how far into its entry the place is.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Draws the cell's background and selection first; the bar goes on top.
        QStyledItemDelegate::paint(painter, option, index);
        const int permille = index.data(ContinueModel::kProgressRole).toInt();
        if (permille < 0) return; // a length not known: no bar
        QStyleOptionProgressBar bar;
        // Leaves a margin of 2 pixels at the sides and 3 above and below, so a cell 90 pixels wide
        // gets a bar of 86.
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = permille;
        // Qt 6 tells a horizontal bar by its state.
        bar.state = option.state | QStyle::State_Horizontal;
        bar.textVisible = false;
        bar.palette = option.palette;
        const QWidget* widget = option.widget;
        // The view's own style is preferred, so the bar matches a style set on that widget.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

} // namespace

ContinueWindow::ContinueWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("continueWindow");
    setWindowTitle(QStringLiteral("Continue"));
    setWindowIcon(programIcon());
    // A list to choose from: it never keeps the program running by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(900, 420);

    m_model = new ContinueModel(this);
    m_filter = new ContinueFilter(*m_model, this);

    m_search = new QLineEdit(this);
    m_search->setObjectName("continueSearch");
    m_search->setPlaceholderText(QStringLiteral("Search titles and paths"));
    m_search->setClearButtonEnabled(true);
    // Both the search field and the list send their events through eventFilter, which gives them
    // common keys.
    m_search->installEventFilter(this);

    m_list = new QTreeView(this);
    m_list->setObjectName("continueList");
    m_list->setModel(m_filter);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true); // 32,766 rows are laid out without measuring each
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setItemDelegateForColumn(ContinueModel::Progress, new ProgressDelegate(m_list));
    m_list->installEventFilter(this);
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(true);
    header->resizeSection(ContinueModel::Title, 220);
    header->resizeSection(ContinueModel::Entry, 130);
    header->resizeSection(ContinueModel::Place, 120);
    header->resizeSection(ContinueModel::Progress, 90);
    header->resizeSection(ContinueModel::LastPlayed, 150);

    m_count = new QLabel(this);
    m_count->setObjectName("continueCount");

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_search);
    column->addWidget(m_list, 1);
    column->addWidget(m_count);

    // The filter has to be updated before the count, which reads the number of rows left in it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setSearch(text);
        updateCount();
    });
    connect(m_list, &QAbstractItemView::activated, this, [this] { resumeChosen(); });
    // Covers rows that leave the filter without the search changing, as when a clip is marked
    // forgotten.
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &ContinueWindow::updateCount);
}

ContinueWindow::~ContinueWindow() = default;

void ContinueWindow::showReading() {
    m_reading = true;
    updateCount();
}

void ContinueWindow::setRows(ContinueModel::Rows rows) {
    // Cleared before updateCount, which would otherwise go on showing the reading text.
    m_reading = false;
    m_model->setRows(std::move(rows));
    // The model's reset loses the current row, so the first one shown becomes current. A search
    // text already entered still applies, and with no match nothing is selected.
    if (m_filter->rowCount() > 0) m_list->setCurrentIndex(m_filter->index(0, 0));
    updateCount();
}

void ContinueWindow::setPresence(int firstRow, const std::vector<ClipPresence>& presence) {
    m_model->setPresence(firstRow, presence);
}

void ContinueWindow::removeClip(const QByteArray& key) {
    // Walks the model and not the filter, so a clip hidden by the search is found too. The loop
    // goes on after a match and marks each row with this key; an unknown key changes nothing.
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (!m_model->isForgotten(row) && m_model->entry(row).key == key.toStdString())
            m_model->markForgotten(row);
    updateCount();
}

int ContinueWindow::chosenRow() const {
    QModelIndex index = m_list->currentIndex();
    // With no current row, the first one shown is taken, so Enter in the search field resumes the
    // top match. An empty list gives -1.
    if (!index.isValid()) index = m_filter->index(0, 0);
    if (!index.isValid()) return -1;
    // The filter's row 0 may be, say, row 17 of the model, and the callers look the entry up in
    // the model.
    return m_filter->mapToSource(index).row();
}

void ContinueWindow::resumeChosen() {
    const int row = chosenRow();
    if (row >= 0) emit resumeRequested(QByteArray::fromStdString(m_model->entry(row).key));
}

void ContinueWindow::forgetChosen() {
    const int row = chosenRow();
    if (row < 0) return;
    // Only asks; the row stays in the list until removeClip is called with this key.
    emit forgetRequested(QByteArray::fromStdString(m_model->entry(row).key),
                         QString::fromUtf8(shownTitle(m_model->entry(row))));
}

bool ContinueWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Returning true keeps Enter from the tree view, which could otherwise emit activated as
        // well and resume the clip a second time.
        resumeChosen();
        return true;
    }
    // In the search field Delete edits the text; in the list it forgets the clip.
    if (watched == m_list && key == Qt::Key_Delete) {
        forgetChosen();
        return true;
    }
    // From the search field, the arrows walk the list.
    if (watched == m_search && (key == Qt::Key_Down || key == Qt::Key_Up)) {
        m_list->setFocus();
        // The event passes through this filter again, now with the list as its target. No case
        // here matches an arrow for the list, so it reaches the tree and moves the current row.
        QApplication::sendEvent(m_list, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ContinueWindow::updateCount() {
    // While reading, the text stays even if the search changes, because the rows are not there to
    // be counted yet.
    if (m_reading) {
        m_count->setText(QStringLiteral("Reading the places…"));
        return;
    }
    const int shown = m_filter->rowCount();
    // Counts what the search leaves: 3 matches among 40 clips read "3 clips", and none reads "0
    // clips".
    m_count->setText(shown == 1 ? QStringLiteral("1 clip") : QStringLiteral("%1 clips").arg(shown));
}

} // namespace tundrex
