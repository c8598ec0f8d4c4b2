// Naming the logged-in profile, and logging out of it.

#include "app/dialogs.h"
#include "app/password_manager.h"
#include "app/text.h"

QString PasswordManager::get_current_username() {
    auto db = connect_to_database();
    return from_utf8(db.lookup_profile_name(*current_user_id));
}

void PasswordManager::display_current_profile() {
    const QString username = get_current_username();
    show_info(master, "Current Profile", "Current Profile: " + drawn_text(username));
}

void PasswordManager::logout() {
    const QString username = get_current_username();  // its connection is closed before the box
    if (!ask_ok_cancel(master, "Logout",
                       "Are you sure you want to logout from " + drawn_text(username) + "'s profile?")) {
        return;
    }
    destroy_main_menu_widgets();
    login();
}
