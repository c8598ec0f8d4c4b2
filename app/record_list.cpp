#include "app/record_list.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "app/focus_ring.h"
#include "app/text.h"

namespace {

constexpr int kColumnCount = 4;
constexpr int kIdColumn = 1;
constexpr int kServiceColumn = 2;
constexpr int kUsernameColumn = 3;

}  // namespace

// The rows of the list in one vector. The view asks only for the cells it paints, so a reload costs
// one row a record and no per-cell object. Cells show the values as drawn, cut when huge; the rows
// keep them whole. The password is held but served to no column and no role.
class RecordModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    std::vector<RecordList::Row> rows;

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.column() == 0) {
            return {};
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(int(Qt::AlignCenter));
        }
        if (role != Qt::DisplayRole) {
            return {};
        }
        const RecordList::Row& row = rows[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case kIdColumn:
                return QString::number(row.id);
            case kServiceColumn:
                return drawn_text(row.service);
            case kUsernameColumn:
                return drawn_text(row.username);
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const headings[kColumnCount] = {"ID", "ID", "Service", "Username"};
        if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromLatin1(headings[section]);
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(int(Qt::AlignCenter));
        }
        return {};
    }

    void clear() {
        beginResetModel();
        rows = {};  // frees the storage too
        endResetModel();
    }

    void append(std::vector<RecordList::Row> more) {
        if (more.empty()) {
            return;
        }
        const int first = static_cast<int>(rows.size());
        beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
        if (rows.empty()) {
            rows = std::move(more);
        } else {
            rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
        }
        endInsertRows();
    }
};

RecordList::RecordList(QWidget* parent) : QTreeView(parent), model_(new RecordModel(this)) {
    setModel(model_);
    // A tree column of width 0 ahead of the three data columns, as in the list's heading row.
    QHeaderView* h = header();
    h->setMinimumSectionSize(0);  // otherwise the 0 and 2 pixel widths are raised to the style's minimum
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setSectionsClickable(false);  // headings have no action and never sort
    h->setSectionsMovable(false);
    h->resizeSection(0, 0);
    h->resizeSection(kIdColumn, 2);
    h->resizeSection(kServiceColumn, 150);
    h->resizeSection(kUsernameColumn, 250);
    h->installEventFilter(this);

    setSortingEnabled(false);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);  // one row's height serves for all: layout does not measure each row
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(0 + 2 + 150 + 250 + 2 * frameWidth());
    show_focus_ring(this);  // the view's border does not change with the focus
}

RecordList::~RecordList() = default;

void RecordList::clear() {
    model_->clear();
}

void RecordList::append(std::vector<Row> rows) {
    model_->append(std::move(rows));
}

int RecordList::row_count() const {
    return static_cast<int>(model_->rows.size());
}

const RecordList::Row& RecordList::row(int index) const {
    return model_->rows.at(static_cast<std::size_t>(index));
}

QModelIndex RecordList::cell(int index, int column) const {
    return model_->index(index, column);
}

const RecordList::Row* RecordList::selected_row() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.size() == 1 ? &row(rows.front().row()) : nullptr;
}

void RecordList::mousePressEvent(QMouseEvent* event) {
    // The view would drop the selection on a press below the rows; it stays, so that the release
    // that follows refills the fields from the selected row.
    if (!indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void RecordList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && on_release) {
        on_release(event);
    }
}

bool RecordList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && on_release) {
            on_release(mouse);
        }
    }
    return QTreeView::eventFilter(watched, event);
}

void RecordList::keyPressEvent(QKeyEvent* event) {
    // The view would copy the current cell's text; a copy belongs to the Copy buttons, which say what
    // they copied and mark it secret for clipboard managers.
    if (event->matches(QKeySequence::Copy)) {
        event->ignore();
        return;
    }
    const Row* before = selected_row();
    QTreeView::keyPressEvent(event);
    const Row* after = selected_row();
    if (after && after != before && on_key_select) {
        on_key_select();
    }
}

void RecordList::focusInEvent(QFocusEvent* event) {
    // The view would make the first row current without selecting it, so that a first Down would
    // select the second row: with nothing selected, the first Down selects the first row.
    const bool had_current = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    if (!had_current && !selected_row()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

QModelIndex RecordList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // From no row, End goes to the last row; the view would take every key to the first.
    if (!currentIndex().isValid() && action == MoveEnd && row_count() > 0) {
        return cell(row_count() - 1, kServiceColumn);
    }
    return QTreeView::moveCursor(action, modifiers);
}

void RecordList::keyboardSearch(const QString& search) {
    if (search.isEmpty() || row_count() == 0) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool goes_on = !typed_.isEmpty() && now - typed_at_ <= QApplication::keyboardInputInterval();
    typed_at_ = now;
    // A further letter narrows the search from the row found so far; a fresh start, or the same
    // letter again, looks from the row after it, so that repeating a letter steps through its rows.
    const bool same_letter_again =
        goes_on && typed_.size() == 1 && search.compare(typed_, Qt::CaseInsensitive) == 0;
    const bool narrows = goes_on && !same_letter_again;
    typed_ = narrows ? typed_ + search : search;
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    const int first = narrows ? std::max(current, 0) : current + 1;
    const int count = row_count();
    for (int i = 0; i < count; ++i) {
        const int r = (first + i) % count;
        if (row(r).service.startsWith(typed_, Qt::CaseInsensitive)) {
            select_by_key(r);
            return;
        }
    }
}

void RecordList::select_by_key(int index) {
    const QModelIndex at = cell(index, kServiceColumn);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
}
