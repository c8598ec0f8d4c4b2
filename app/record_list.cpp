#include "app/record_list.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {

constexpr int kIdColumn = 1;
constexpr int kServiceColumn = 2;
constexpr int kUsernameColumn = 3;

}  // namespace

RecordList::RecordList(QWidget* parent) : QTreeWidget(parent) {
    // A tree column of width 0 ahead of the three data columns, as in the list's heading row.
    setColumnCount(4);
    setHeaderLabels({"ID", "ID", "Service", "Username"});
    for (int c = 0; c < 4; ++c) {
        headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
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
    setUniformRowHeights(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(0 + 2 + 150 + 250 + 2 * frameWidth());
}

namespace {

// A row that holds its record's values as they are and answers the view from them: no per-cell
// copies, so a long list costs little time and memory to fill. The password is held but served to
// no column and no role.
class RecordItem : public QTreeWidgetItem {
public:
    explicit RecordItem(RecordList::Row row) : QTreeWidgetItem(UserType), row_(std::move(row)) {}

    QVariant data(int column, int role) const override {
        if (role == Qt::TextAlignmentRole && column > 0) {
            return QVariant::fromValue(int(Qt::AlignCenter));
        }
        if (role != Qt::DisplayRole) {
            return {};
        }
        switch (column) {
            case kIdColumn:
                return QString::number(row_.id);
            case kServiceColumn:
                return row_.service;
            case kUsernameColumn:
                return row_.username;
            default:
                return {};
        }
    }
    void setData(int, int, const QVariant&) override {}  // rows are never edited in place

    const RecordList::Row& row() const { return row_; }

private:
    RecordList::Row row_;
};

}  // namespace

QTreeWidgetItem* RecordList::make_item(Row row) {
    return new RecordItem(std::move(row));
}

RecordList::Row RecordList::row_of(const QTreeWidgetItem* item) {
    return static_cast<const RecordItem*>(item)->row();
}

QTreeWidgetItem* RecordList::selected_row() const {
    const auto rows = selectedItems();
    return rows.size() == 1 ? rows.front() : nullptr;
}

void RecordList::mousePressEvent(QMouseEvent* event) {
    // The view would drop the selection on a press below the rows; it stays, so that the release
    // that follows refills the fields from the selected row.
    if (!indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void RecordList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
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
    return QTreeWidget::eventFilter(watched, event);
}
