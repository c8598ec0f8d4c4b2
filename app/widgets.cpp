#include "app/widgets.h"

#include "app/focus_ring.h"
#include "app/huge_field_painter.h"

namespace {

// Buttons take the keyboard focus from Tab alone, never from a click: a button pressed with the mouse
// must not go on answering the keys meant for whatever comes next. A focused button answers Space.
void focus_by_tab_only(QPushButton* button) {
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(false);
}

}  // namespace

ModernButton::ModernButton(const QString& text, const QString& fill, QWidget* parent)
    : QPushButton(text, parent) {
    setProperty("fill", fill);
    setCursor(Qt::PointingHandCursor);
    focus_by_tab_only(this);
}

ModernLabel::ModernLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

ModernEntry::ModernEntry(bool masked, QWidget* parent) : QLineEdit(parent) {
    set_masked(this, masked);
    setMaxLength(kNoLengthLimit);
    paint_huge_text_cut(this);
}

ClassicLabel::ClassicLabel(const QPixmap& image, QWidget* parent) : QLabel(parent) {
    setPixmap(image);
    setAccessibleName("Tessarine logo");
}

ClassicLabel::ClassicLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

ClassicEntry::ClassicEntry(bool masked, QWidget* parent) : QLineEdit(parent) {
    set_masked(this, masked);
    setMaxLength(kNoLengthLimit);
    paint_huge_text_cut(this);
}

ClassicButton::ClassicButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    focus_by_tab_only(this);
}

ClassicCheckBox::ClassicCheckBox(const QString& text, std::shared_ptr<IntVar> var,
                                 std::function<void()> on_toggle, QWidget* parent)
    : QCheckBox(text, parent), var_(std::move(var)) {
    setChecked(var_->value != 0);
    show_focus_ring(this);  // Fusion's own focus mark on a check box is a faint tint
    connect(this, &QCheckBox::toggled, this, [this, on_toggle = std::move(on_toggle)](bool checked) {
        var_->value = checked ? 1 : 0;
        on_toggle();
    });
}

void set_masked(QLineEdit* entry, bool masked) {
    entry->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void label_field(QLabel* label, QLineEdit* entry) {
    label->setBuddy(entry);
    QString name = label->text();
    if (name.endsWith(':')) {
        name.chop(1);
    }
    entry->setAccessibleName(name);
}
