// Saving, modifying and deleting records. No connection is open while a box or prompt waits.

#include "app/busy_cursor.h"
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/password_manager.h"
#include "app/text.h"

namespace {

// The record a row showed was changed, replaced or deleted by another program since the list was
// loaded: nothing was written.
struct RecordChanged : AppError {
    RecordChanged() : AppError("the record is no longer as the list showed it; nothing was changed") {}
};

// Whether the stored record still holds what the row showed, compared as the row was built from it:
// the tokens differ with every encryption, the texts inside them do not.
vault::VaultDatabase::RecordMatch holds_what_it_showed(PasswordManager& pm, const RecordList::Row& row) {
    return [&pm, &row](const vault::StoredRecord& stored) {
        return from_utf8(stored.service) == row.service &&
               pm.decrypt(stored.username_token) == row.username &&
               pm.decrypt(stored.password_token) == row.password;
    };
}

// Shows the person what the vault holds now, then ends the action under the failure rule.
[[noreturn]] void reload_and_fail(PasswordManager& pm) {
    pm.load_records();
    throw RecordChanged();
}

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
    show_info(master, "Success", "You're credentials has been stored for " + drawn_text(service));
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
    // Decrypts the stored username and password; once they match, the row's texts are the stored ones.
    if (!holds_what_it_showed(*this, row)(*stored)) {
        reload_and_fail(*this);
    }

    // All three prompts are asked even after a cancel; only then is the answer known.
    const auto new_service = ask_text(master, "Modify Record", "Enter new service/website:", row.service);
    const auto new_username = ask_text(master, "Modify Record", "Enter new username:", row.username);
    const auto new_password = ask_text(master, "Modify Record", "Enter new password:", row.password);
    if (!new_service || !new_username || !new_password) {
        throw PromptCancelled();
    }

    const std::string username_token = encrypt_text(*new_username);
    const std::string password_token = encrypt_text(*new_password);
    bool written = false;
    {
        BusyCursor busy;
        auto db = connect_to_database();
        written = db.update_record_if_unchanged(row.id, *current_user_id, holds_what_it_showed(*this, row),
                                                utf8(*new_service), username_token, password_token);
    }
    if (!written) {
        reload_and_fail(*this);
    }
    show_info(master, "Success", "You're credentials has been modified for " + drawn_text(*new_service));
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
    bool deleted = false;
    {
        BusyCursor busy;
        auto db = connect_to_database();
        deleted = db.delete_record_if_unchanged(row.id, *current_user_id, holds_what_it_showed(*this, row));
    }
    if (!deleted) {
        reload_and_fail(*this);
    }
    show_info(master, "Success",
              "The credentials for " + drawn_text(row.service) + " has been successfully deleted");
    clear_entry_fields();
    load_records();
}
