// The login screen: the way into a profile, and from where further profiles are created.

#include "app/busy_cursor.h"
#include "app/dialogs.h"
#include "app/password_manager.h"
#include "app/text.h"
#include "vault/profiles.h"

void PasswordManager::login() {
    master->setWindowTitle("Tessarine - Login");

    logo_label = new ClassicLabel(logo_icon, screen_parent());
    create_profile_fields();
    login_button = make_button("Login", QString(), "check_login", &PasswordManager::check_login);
    save_profile_button =
        make_button("Save New Profile", "green", "save_profile", &PasswordManager::save_profile);
    close_button = make_button("Close", "red", "close_app", &PasswordManager::close_app);

    stack_->place(logo_label, 10);
    place_profile_fields();
    stack_->place(login_button, 25);
    stack_->place(save_profile_button, 25);
    stack_->place(close_button, 25);

    on_return(username_entry, "check_login", &PasswordManager::check_login);
    on_return(master_password_entry, "check_login", &PasswordManager::check_login);
}

void PasswordManager::check_login() {
    const QString username = username_entry->text();
    const QString master_password = master_password_entry->text();

    // Kept open until the main menu is built, whose first reload opens a second, reading connection.
    auto db = connect_to_database();
    std::optional<vault::ProfileId> profile;
    {
        BusyCursor busy;
        profile = vault::check_login(db, utf8(username), [&](const std::string& stored_token) {
            return check_master_password(master_password, stored_token);
        });
    }
    if (!profile) {
        // One answer for an unknown name and a wrong password: nobody can tell which it was.
        show_error(master, "Error", "Invalid login credentials");
        return;
    }

    current_user_id = *profile;
    show_info(master, "Success", "Login successful as " + drawn_text(username) + "!");
    destroy_profile_widgets();
    main_menu();
}
