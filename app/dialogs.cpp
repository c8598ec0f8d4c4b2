#include "app/dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/huge_field_painter.h"
#include "app/text.h"
#include "app/widgets.h"

namespace {

int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);  // names typed by the user are shown as typed, never as markup
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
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
        field->selectAll();
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue();
}
