// The commands that change single records of one profile: add, edit, remove; and the generator.

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/record_lookup.h"
#include "cli/session.h"
#include "vault/suggestion.h"
#include "vault/text_tokens.h"

namespace cli {
namespace {

bool same_record(const vault::StoredRecord& a, const vault::StoredRecord& b) {
    return a.service == b.service && a.username_token == b.username_token &&
           a.password_token == b.password_token;
}

vault::Wiped new_password(Session& s, bool generate) {
    if (generate) {
        return vault::Wiped(vault::suggest_password());
    }
    vault::Wiped password = s.input.read_new("password");
    require_utf8(password.str(), "the password");
    return password;
}

}  // namespace

void add_record(const std::string& profile, const std::string& service, const std::string& username,
                bool generate) {
    require_utf8(service, "the service");
    require_utf8(username, "the username");
    Session s = log_in_to(profile);
    const vault::Wiped password = new_password(s, generate);
    const auto& cipher = s.vault.cipher;
    s.vault.db.create_records_table();
    const vault::RecordId id = s.vault.db.insert_record(
        s.owner, service, vault::encrypt_text(cipher, username), vault::encrypt_text(cipher, password.str()));
    tell_vault_written();
    say("added record " + std::to_string(id));
}

void edit_record(const std::string& profile, const std::string& reference, const RecordChange& change) {
    if (!change.service && !change.username && !change.read_password && !change.generate_password) {
        throw UsageError("edit needs --service, --username, --password or --generate");
    }
    if (change.service) {
        require_utf8(*change.service, "the service");
    }
    if (change.username) {
        require_utf8(*change.username, "the username");
    }
    Session s = log_in_to(profile);
    const vault::StoredRecord record = find_record(s, reference);
    const vault::RecordId id = record.id;
    const vault::Wiped old_username = open_record_text(s.vault.cipher, id, record.username_token);
    const vault::Wiped old_password = open_record_text(s.vault.cipher, id, record.password_token);
    const vault::Wiped password = change.read_password || change.generate_password
                                      ? new_password(s, change.generate_password)
                                      : vault::Wiped(old_password.str());
    const auto& cipher = s.vault.cipher;
    // The fields kept come from the record as read: written only if it is still that record.
    const bool written = s.vault.db.update_record_if_unchanged(
        id, s.owner, [&record](const vault::StoredRecord& now) { return same_record(now, record); },
        change.service.value_or(record.service),
        vault::encrypt_text(cipher, change.username.value_or(old_username.str())),
        vault::encrypt_text(cipher, password.str()));
    if (!written) {
        throw CliError("record " + std::to_string(id) +
                       " was changed or removed meanwhile; nothing was changed");
    }
    say("modified record " + std::to_string(id));
}

void remove_record(const std::string& profile, const std::string& reference) {
    Session s = log_in_to(profile);
    const vault::StoredRecord record = find_record(s, reference);
    // Removed only if it is still the record that was named, not one edited meanwhile.
    if (!s.vault.db.delete_record_if_unchanged(record.id, s.owner, [&record](const vault::StoredRecord& now) {
            return same_record(now, record);
        })) {
        throw CliError("record " + std::to_string(record.id) +
                       " was changed or removed meanwhile; nothing was removed");
    }
    say("removed record " + std::to_string(record.id));
}

}  // namespace cli
