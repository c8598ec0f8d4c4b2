// Copying a field to the system clipboard, and suggesting a random password.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/password_manager.h"
#include "app/text.h"
#include "vault/suggestion.h"

namespace {

// Plain text, marked for clipboard managers as a secret so that their histories do not keep it.
void put_on_clipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        throw AppError("no system clipboard");
    }
    auto* data = new QMimeData;
    data->setText(text);
    data->setData("x-kde-passwordManagerHint", "secret");
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace

void PasswordManager::copy_username() {
    put_on_clipboard(username_entry->text());
    show_info(master, "Copy Username",
              "Username copied to Clipboard for " + drawn_text(service_entry->text()));
}

void PasswordManager::copy_password() {
    put_on_clipboard(password_entry->text());
    show_info(master, "Copy Password",
              "Password copied to Clipboard for " + drawn_text(service_entry->text()));
}

void PasswordManager::suggest_password() {
    const QString suggestion = QString::fromLatin1(vault::suggest_password());
    password_entry->clear();
    password_entry->insert(suggestion);
}
