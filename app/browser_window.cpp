// Browser filling, as the window takes part in it: the socket from the first login on, the notices
// of the vault opening and closing, and the box that lets a browser in.

#include "app/browser_server.h"
#include "app/browser_vault.h"
#include "app/dialogs.h"
#include "app/password_manager.h"
#include "app/text.h"

void PasswordManager::tell_browsers(bool open) {
    if (open && !browser_server) {
        browser_server = new BrowserServer(std::make_unique<WindowVault>(*this), master);
    }
    if (browser_server) {
        browser_server->tell_all(open ? browser::Responder::unlocked_notice()
                                      : browser::Responder::locked_notice());
    }
}

std::optional<QString> PasswordManager::ask_browser_name() {
    std::optional<QString> name;
    // As an action, so that a session lock closes the box as it closes the main menu's own.
    run_action("associate_browser", [&] {
        const QString profile = drawn_text(get_current_username());
        name = ask_text(master, "Connect Browser",
                        "A browser asks to fill in and save logins of " + profile +
                            "'s profile.\nName this browser to let it in, or Cancel to refuse:",
                        QString());
    });
    return name;
}
