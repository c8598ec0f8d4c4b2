// Copying a field to the system clipboard, and suggesting a random password.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/password_manager.h"
#include "vault/secure_random.h"

namespace {

// 26 lower-case letters, 26 capitals, 10 digits, then the 32 ASCII punctuation characters in code order.
constexpr char kSuggestionAlphabet[] =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "0123456789"
    "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
constexpr std::size_t kAlphabetSize = sizeof(kSuggestionAlphabet) - 1;
static_assert(kAlphabetSize == 94);
constexpr int kSuggestionLength = 12;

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
    show_info(master, "Copy Username", "Username copied to Clipboard for " + service_entry->text());
}

void PasswordManager::copy_password() {
    put_on_clipboard(password_entry->text());
    show_info(master, "Copy Password", "Password copied to Clipboard for " + service_entry->text());
}

void PasswordManager::suggest_password() {
    QString suggestion;
    suggestion.reserve(kSuggestionLength);
    for (int i = 0; i < kSuggestionLength; ++i) {
        suggestion += QLatin1Char(kSuggestionAlphabet[vault::secure_random_below(kAlphabetSize)]);
    }
    password_entry->clear();
    password_entry->insert(suggestion);
}
