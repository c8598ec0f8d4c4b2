// The profile creation screen, the start-up decision between it and the login screen, and the two
// actions both profile screens share: creating a profile and showing the master password.

#include "app/busy_cursor.h"
#include "app/dialogs.h"
#include "app/password_manager.h"
#include "app/text.h"

void PasswordManager::create_profile() {
    destroy_login_widgets();

    logo_label = new ClassicLabel(logo_icon, screen_parent());
    stack_->place(logo_label, 10);

    create_profile_fields();
    create_profile_button =
        make_button("Create Profile", "green", "save_profile", &PasswordManager::save_profile);
    close_button = make_button("Close", "red", "close_app", &PasswordManager::close_app);

    place_profile_fields();
    stack_->place(create_profile_button, 25);
    stack_->place(close_button, 10);

    on_return(username_entry, "save_profile", &PasswordManager::save_profile);
    on_return(master_password_entry, "save_profile", &PasswordManager::save_profile);

    bool vault_has_profiles = false;
    {
        auto db = connect_to_database();
        db.create_users_table();
        vault_has_profiles = db.any_profile();
    }
    if (vault_has_profiles) {
        destroy_profile_widgets();
        login();
    }
}

void PasswordManager::create_profile_fields() {
    username_label = new ModernLabel("Username:", screen_parent());
    username_entry = make_entry(false);
    master_password_label = new ModernLabel("Master Password:", screen_parent());
    master_password_entry = make_entry(true);
    show_password_checkbox = make_show_password_checkbox("toggle_show_master_password",
                                                         &PasswordManager::toggle_show_master_password);
    label_field(username_label, username_entry);
    label_field(master_password_label, master_password_entry);
}

void PasswordManager::place_profile_fields() {
    stack_->place(username_label, 5);
    stack_->place(username_entry, 5);
    stack_->place(master_password_label, 5);
    stack_->place(master_password_entry, 5);
    stack_->place(show_password_checkbox, 5);
}

void PasswordManager::save_profile() {
    const QString username = username_entry->text();
    const QString master_password = master_password_entry->text();

    // The hash is computed before the name is looked at, so a taken name costs as much as a new one.
    std::string wrapped;
    {
        BusyCursor busy;
        wrapped = wrap_master_password(master_password);
    }

    bool name_taken = false;
    {
        BusyCursor busy;  // a locked database may keep us waiting
        auto db = connect_to_database();
        db.create_users_table();
        // Checked and inserted under one write lock: a second copy of the program saving the same
        // name at the same moment waits, then finds this one's row.
        name_taken = !db.insert_profile_if_new(utf8(username), wrapped);
    }
    if (name_taken) {
        show_error(master, "Error", "User already exists. Please choose a different username.");
        return;
    }

    destroy_profile_widgets();
    show_info(master, "Success", "Profile for " + drawn_text(username) + " created successfully!");
    login();
}

void PasswordManager::toggle_show_master_password() {
    set_masked(master_password_entry, show_password_var->value != 1);
}
