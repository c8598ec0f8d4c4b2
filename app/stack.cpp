#include "app/stack.h"

#include <QSpacerItem>
#include <QWidget>
#include <utility>

namespace {

// The space above or below a control. Where the screen is short of room (a font with taller lines
// than the one the spaces were chosen with, a short window) each space gives way, down to half its
// height, before the screen needs a scroll bar: the controls keep their full size. Given the room,
// it stands at its full height.
class GivingSpace final : public QSpacerItem {
public:
    explicit GivingSpace(int full)
        : QSpacerItem(0, full, QSizePolicy::Minimum, QSizePolicy::Maximum), least_(full - full / 2) {}
    QSize minimumSize() const override { return {0, least_}; }

private:
    int least_;
};

}  // namespace

Stack::Stack(QVBoxLayout* layout) : layout_(layout) {
    layout_->setSpacing(0);
    layout_->addStretch(1);  // keeps the stack at the top of the window
}

void Stack::place(QWidget* control, int space) {
    const int at = layout_->count() - 1;  // before the closing stretch
    auto* above = new GivingSpace(space);
    auto* below = new GivingSpace(space);
    layout_->insertItem(at, above);
    layout_->insertWidget(at + 1, control, 0, Qt::AlignHCenter);
    layout_->insertItem(at + 2, below);
    spaces_.insert(control, {above, below});
    QObject::connect(control, &QObject::destroyed, &guard_, [this](QObject* gone) { drop_spaces(gone); });
    control->show();
}

void Stack::remove(QWidget* control) {
    if (!control) {
        return;
    }
    // A focused control that goes hands the focus to its window, not on to the next control: the
    // next screen starts with nothing focused, as the first one does.
    QWidget* window = control->window();
    if (QWidget* focused = window->focusWidget(); focused == control || control->isAncestorOf(focused)) {
        window->setFocus(Qt::OtherFocusReason);
    }
    drop_spaces(control);
    layout_->removeWidget(control);
    control->hide();
    removed_.append(control);
}

void Stack::delete_removed() {
    const auto removed = std::exchange(removed_, {});
    for (const QPointer<QWidget>& control : removed) {
        delete control.data();
    }
}

void Stack::drop_spaces(QObject* control) {
    const auto it = spaces_.find(control);
    if (it == spaces_.end()) {
        return;
    }
    if (!layout_) {
        spaces_.erase(it);
        return;
    }
    for (QSpacerItem* item : {it->above, it->below}) {
        layout_->removeItem(item);
        delete item;
    }
    spaces_.erase(it);
}
