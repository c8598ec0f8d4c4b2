#include "support/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

void ModalAnswerer::expect_box(const QString& title, const QString& text, QMessageBox::StandardButton button,
                               std::function<void()> while_open) {
    pending_.push_back({false, title, text, {}, button, {}, std::move(while_open)});
}

void ModalAnswerer::expect_prompt(const QString& title, const QString& label, const QString& initial,
                                  std::optional<QString> answer, std::function<void()> while_open) {
    pending_.push_back(
        {true, title, label, initial, QMessageBox::Ok, std::move(answer), std::move(while_open)});
}

QString ModalAnswerer::report() const {
    QStringList all = failures_;
    for (const auto& e : pending_) {
        all << QString("never shown: %1 \"%2\" / \"%3\"").arg(e.prompt ? "prompt" : "box", e.title, e.text);
    }
    return all.join("; ");
}

void ModalAnswerer::check_prompt(const QInputDialog& prompt, const QString& initial) {
    const QString label = prompt.labelText();
    if (prompt.textValue() != initial) {
        failures_ << QString("prompt \"%1\" started with \"%2\", expected \"%3\"")
                         .arg(label, prompt.textValue(), initial);
    }
    auto* field = prompt.findChild<QLineEdit*>();
    if (!field || field->echoMode() != QLineEdit::Normal || field->selectedText() != initial) {
        failures_
            << QString("prompt \"%1\" does not show its initial value in clear and selected").arg(label);
    }
    if (field && field->cursorPosition() != 0) {
        failures_ << QString("prompt \"%1\" does not show its value from the beginning").arg(label);
    }
    if (prompt.width() < 400) {
        failures_ << QString("prompt \"%1\" is only %2 px wide").arg(label).arg(prompt.width());
    }
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    timer_.stop();  // while_open may spin the event loop; do not answer twice
    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* prompt = qobject_cast<QInputDialog*>(modal);
    const QString title = modal->windowTitle();
    const QString text = box ? box->text() : prompt ? prompt->labelText() : QString();

    if (pending_.empty()) {
        failures_ << QString("unexpected window: \"%1\" / \"%2\"").arg(title, text);
        modal->close();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        timer_.start();
        return;
    }
    Expected e = std::move(pending_.front());
    pending_.pop_front();
    if (e.prompt != (prompt != nullptr) || e.title != title || e.text != text) {
        failures_ << QString("expected %1 \"%2\" / \"%3\", saw \"%4\" / \"%5\"")
                         .arg(e.prompt ? "prompt" : "box", e.title, e.text, title, text);
    }
    // The prompt is checked as it appeared, before while_open may move the focus and its selection.
    if (prompt && e.prompt) {
        check_prompt(*prompt, e.initial);
    }
    if (e.while_open) {
        const QPointer<QWidget> still(modal);
        e.while_open();
        if (!still || !still->isVisible()) {  // the program closed it itself: nobody answers it
            timer_.start();
            return;
        }
    }
    if (box) {
        if (QAbstractButton* b = box->button(e.button)) {
            b->click();
        } else {
            failures_ << QString("box \"%1\" has no such button").arg(title);
            box->reject();
        }
    } else if (prompt) {
        if (e.answer) {
            prompt->setTextValue(*e.answer);
            prompt->accept();
        } else {
            prompt->reject();
        }
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        failures_ << QString("unexpected kind of window \"%1\"").arg(title);
        dialog->reject();
    }
    timer_.start();
}
