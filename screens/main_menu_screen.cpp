// The main menu screen of a logged-in profile: its fields, its buttons and the record list.

#include <QMouseEvent>

#include "app/password_manager.h"
#include "app/text.h"

namespace {

// About seventeen rows at the default font, and no taller: the list fits the 600 x 1000 window below the
// other controls. Further rows are reached with the wheel, the arrow and page keys, and by typing the
// start of a service.
constexpr int kRecordListHeight = 260;

}  // namespace

void PasswordManager::main_menu() {
    master->setWindowTitle("Tessarine - Main Menu");
    main_menu_on_show_ = true;
    listen_for_session_lock();
    tell_browsers(true);

    // The three top controls are placed before the rest exist, right below the About button.
    logo_label = new ClassicLabel(logo_icon, screen_parent());
    stack_->place(logo_label, 10);
    current_profile_button = make_button("Current Profile", QString(), "display_current_profile",
                                         &PasswordManager::display_current_profile);
    stack_->place(current_profile_button, 5);
    logout_button = make_button("Logout", "red", "logout", &PasswordManager::logout);
    stack_->place(logout_button, 5);

    service_label = new ModernLabel("Service/Website:", screen_parent());
    service_entry = make_entry(false);
    username_label = new ModernLabel("Username:", screen_parent());
    username_entry = make_entry(false);
    password_label = new ModernLabel("Password:", screen_parent());
    password_entry = new ClassicEntry(true, screen_parent());
    show_password_checkbox =
        make_show_password_checkbox("toggle_show_password", &PasswordManager::toggle_show_password);
    save_button = make_button("Save", "green", "save_record", &PasswordManager::save_record);
    modify_button = make_button("Modify", "orange", "modify_record", &PasswordManager::modify_record);
    delete_button = make_button("Delete", "red", "delete_record", &PasswordManager::delete_record);
    copy_username_button =
        make_button("Copy Username", QString(), "copy_username", &PasswordManager::copy_username);
    copy_password_button =
        make_button("Copy Password", QString(), "copy_password", &PasswordManager::copy_password);
    suggest_button = new ClassicButton("Suggest Password", screen_parent());
    QObject::connect(suggest_button, &QPushButton::clicked, suggest_button,
                     action("suggest_password", &PasswordManager::suggest_password));
    tree = new RecordList(screen_parent());
    tree->setAccessibleName("Records");
    label_field(service_label, service_entry);
    label_field(username_label, username_entry);
    label_field(password_label, password_entry);

    tree->setFixedHeight(kRecordListHeight);
    tree->on_release = [this](QMouseEvent* event) {
        run_action("on_treeview_select", [this, event] { on_treeview_select(event); });
    };
    // A row the keys select fills the fields as a click on it does: the fields always show the row
    // that Modify, Delete and the Copy buttons would act on.
    tree->on_key_select = [this] {
        run_action("on_treeview_select", [this] { on_treeview_select(nullptr); });
    };

    stack_->place(service_label, 10);
    stack_->place(service_entry, 5);
    stack_->place(username_label, 5);
    stack_->place(username_entry, 5);
    stack_->place(password_label, 5);
    stack_->place(password_entry, 5);
    stack_->place(show_password_checkbox, 5);
    stack_->place(save_button, 10);
    stack_->place(modify_button, 5);
    stack_->place(delete_button, 5);
    stack_->place(copy_username_button, 5);
    stack_->place(copy_password_button, 5);
    stack_->place(suggest_button, 10);
    stack_->place(tree, 10);

    load_records();
}

void PasswordManager::load_records() {
    run_action("load_records", [this] {
        tree->clear();
        auto db = connect_to_database();
        // Rows are appended in one call; a record that fails to open still leaves every row before it.
        RowOpener opener = record_opener();
        try {
            db.for_each_record(*current_user_id,
                               [&](const vault::StoredRecord& record) { opener.add(record); });
            opener.finish();
        } catch (...) {
            tree->append(opener.take_rows());
            throw;
        }
        tree->append(opener.take_rows());
    });
}

void PasswordManager::on_treeview_select(QMouseEvent* /*event*/) {
    const RecordList::Row* selected = tree->selected_row();
    if (!selected) {
        return;
    }
    const RecordList::Row row = *selected;
    // Each field emptied and given the row's value in one step: an insertion would also keep an undo
    // step per character, a third more time and some twenty bytes a character for a long value.
    service_entry->setText(row.service);
    username_entry->setText(row.username);
    password_entry->setText(row.password);
    // A long value is shown from its beginning, which tells one account from another.
    for (QLineEdit* field :
         std::initializer_list<QLineEdit*>{service_entry, username_entry, password_entry}) {
        field->setCursorPosition(0);
    }
}

void PasswordManager::clear_entry_fields() {
    service_entry->clear();
    username_entry->clear();
    password_entry->clear();
}

void PasswordManager::toggle_show_password() {
    set_masked(password_entry, show_password_var->value != 1);
}
