#pragma once

#include <QTreeView>
#include <functional>
#include <vector>

class QMouseEvent;
class RecordModel;

// The multi-column record list: a view over the rows of the last reload, held in one vector. Besides
// the visible cells each row carries the record's password, which no column and no role serves.
// `on_release` runs on every release of the first mouse button on the list, wherever it lands: a
// row, a heading or the empty area below the rows; `on_key_select` after a key has selected another
// row (arrows, Page Up/Down, Home/End, or typing the start of a service).
class RecordList : public QTreeView {
    Q_OBJECT
public:
    explicit RecordList(QWidget* parent);
    ~RecordList() override;

    std::function<void(QMouseEvent*)> on_release;
    std::function<void()> on_key_select;

    struct Row {
        qint64 id = 0;
        QString service;
        QString username;
        QString password;
    };

    // Removes every row.
    void clear();
    // Appends `rows` at the end, in their order.
    void append(std::vector<Row> rows);

    int row_count() const;
    const Row& row(int index) const;
    // The cell of row `index` in `column` (column 0 is the empty tree column).
    QModelIndex cell(int index, int column) const;

    // Exactly one selected row, or nothing.
    const Row* selected_row() const;

    // Selects the next row whose service starts with the text typed so far, case-insensitively.
    void keyboardSearch(const QString& search) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void select_by_key(int row);

    RecordModel* model_;
    QString typed_;        // the service start typed so far
    qint64 typed_at_ = 0;  // when its last key came, in ms since the epoch
};
