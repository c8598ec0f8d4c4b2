// Saving, modifying and deleting records. No connection is open while a box or prompt waits.

#include "app/busy_cursor.h"
#include "app/dialogs.h"
#include "app/password_manager.h"
#include "app/text.h"

namespace {

// A prompt the user cancelled where its answer is needed: the action ends without writing.
struct PromptCancelled : std::runtime_error {
    PromptCancelled() : std::runtime_error("a prompt was cancelled; nothing was changed") {}
};

}  // namespace

void PasswordManager::save_record() {
    const QString service = service_entry->text();
    const QString username = username_entry->text();
    const QString password = password_entry->text();
    const std::string username_token = encrypt_text(username);
    const std::string password_token = encrypt_text(password);
    {
        BusyCursor busy;
        auto db = connect_to_database();
        db.create_records_table();
        db.insert_record(*current_user_id, utf8(service), username_token, password_token);
    }
    show_info(master, "Success", "You're credentials has been stored for " + service);
    clear_entry_fields();
    load_records();
}

void PasswordManager::modify_record() {
    const RecordList::Row* selected = tree->selected_row();
    if (!selected) {
        show_warning(master, "Warning", "Please select a record to modify.");
        return;
    }
    const RecordList::Row row = *selected;

    std::optional<vault::StoredRecord> stored;
    {
        auto db = connect_to_database();
        stored = db.lookup_record(row.id, *current_user_id);
    }
    if (!stored) {
        return;  // deleted meanwhile by other means: nothing to modify
    }
    const QString stored_username = decrypt(stored->username_token);
    const QString stored_password = decrypt(stored->password_token);

    // All three prompts are asked even after a cancel; only then is the answer known.
    const auto new_service =
        ask_text(master, "Modify Record", "Enter new service/website:", from_utf8(stored->service));
    const auto new_username = ask_text(master, "Modify Record", "Enter new username:", stored_username);
    const auto new_password = ask_text(master, "Modify Record", "Enter new password:", stored_password);
    if (!new_service || !new_username || !new_password) {
        throw PromptCancelled();
    }

    const std::string username_token = encrypt_text(*new_username);
    const std::string password_token = encrypt_text(*new_password);
    {
        BusyCursor busy;
        auto db = connect_to_database();
        db.update_record(row.id, *current_user_id, utf8(*new_service), username_token, password_token);
    }
    show_info(master, "Success", "You're credentials has been modified for " + *new_service);
    clear_entry_fields();
    load_records();
}

void PasswordManager::delete_record() {
    if (!tree->selected_row()) {
        show_warning(master, "Warning", "Please select a record to delete.");
        return;
    }
    if (!ask_ok_cancel(master, "Delete Record", "Are you sure you want to delete this record?")) {
        return;
    }
    const RecordList::Row* selected = tree->selected_row();
    if (!selected) {
        return;
    }
    const RecordList::Row row = *selected;
    {
        BusyCursor busy;
        auto db = connect_to_database();
        db.delete_record(row.id, *current_user_id);
    }
    show_info(master, "Success", "The credentials for " + row.service + " has been successfully deleted");
    clear_entry_fields();
    load_records();
}
