#pragma once

#include <QTreeWidget>
#include <functional>

class QMouseEvent;

// The multi-column record list. Besides the visible cells each row carries the record's password,
// which no column shows. `on_release` runs on every release of the first mouse button on the list,
// wherever it lands: a row, a heading or the empty area below the rows.
class RecordList : public QTreeWidget {
    Q_OBJECT
public:
    explicit RecordList(QWidget* parent);

    std::function<void(QMouseEvent*)> on_release;

    struct Row {
        qint64 id = 0;
        QString service;
        QString username;
        QString password;
    };
    static QTreeWidgetItem* make_item(Row row);
    static Row row_of(const QTreeWidgetItem* item);

    // Exactly one selected row, or nothing.
    QTreeWidgetItem* selected_row() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
