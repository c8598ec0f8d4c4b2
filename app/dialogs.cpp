#include "app/dialogs.h"

#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include "app/huge_field_painter.h"
#include "app/text.h"
#include "app/widgets.h"
#include "app/window_width.h"

namespace {

bool boxes_withdrawn = false;
QList<QPointer<QDialog>> open_boxes;  // innermost last

// Runs a dialog modal, where withdraw_boxes() can reach it; Rejected when boxes are withdrawn.
int run_modal(QDialog& dialog) {
    if (boxes_withdrawn) {
        return QDialog::Rejected;
    }
    open_boxes.append(&dialog);
    const int result = dialog.exec();
    open_boxes.removeAll(&dialog);
    return result;
}

// What a screen reader says for the icon of each kind of box.
QString icon_name(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Information:
            return "Information";
        case QMessageBox::Warning:
            return "Warning";
        case QMessageBox::Critical:
            return "Error";
        case QMessageBox::Question:
            return "Question";
        default:
            return {};
    }
}

int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);  // names typed by the user are shown as typed, never as markup
    if (auto* icon_label = box.findChild<QLabel*>("qt_msgboxex_icon_label")) {
        icon_label->setAccessibleName(icon_name(icon));
    }
    box.setWindowModality(Qt::ApplicationModal);
    fit_title(box);
    return run_modal(box);
}

// The whole text selected, with the cursor at its start so that a long value shows its beginning.
// The dialog selects its text once more as it is shown, the cursor at the end: select again after.
class SelectFromStart : public QObject {
public:
    SelectFromStart(QDialog* dialog, QLineEdit* field) : QObject(dialog), field_(field) {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            const int length = static_cast<int>(field_->text().size());
            field_->setSelection(length, -length);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* field_;
};

void select_from_start(QDialog& dialog, QLineEdit* field) {
    new SelectFromStart(&dialog, field);
}

}  // namespace

void show_info(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void show_error(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

void show_warning(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) {
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void withdraw_boxes() {
    boxes_withdrawn = true;
    for (const QPointer<QDialog>& dialog : open_boxes) {
        if (dialog) {
            dialog->reject();
        }
    }
}

void restore_boxes() {
    boxes_withdrawn = false;
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& prompt,
                                const QString& initial) {
    QInputDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(title);
    dialog.setLabelText(drawn_text(prompt));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    auto* field = dialog.findChild<QLineEdit*>();
    if (field) {
        field->setMaxLength(kNoLengthLimit);  // before the text is set, so that nothing cuts it short
        paint_huge_text_cut(field);
    }
    dialog.setTextValue(initial);
    if (field) {
        fit_prompt(dialog, field, title);
        select_from_start(dialog, field);
    }
    if (run_modal(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue();
}
