// The commands on single records of one profile: list, show, add, edit, remove, and the generator.

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/display.h"
#include "cli/session.h"
#include "vault/suggestion.h"
#include "vault/text_tokens.h"

namespace cli {
namespace {

vault::StoredRecord find_record(Session& s, vault::RecordId id) {
    auto record = s.vault.db.lookup_record(id, s.owner);
    if (!record) {
        throw CliError("no such record " + std::to_string(id));
    }
    return *record;
}

bool same_record(const vault::StoredRecord& a, const vault::StoredRecord& b) {
    return a.service == b.service && a.username_token == b.username_token &&
           a.password_token == b.password_token;
}

Wiped new_password(Session& s, bool generate) {
    if (generate) {
        return Wiped(vault::suggest_password());
    }
    Wiped password = s.input.read_new("password");
    require_utf8(password.str(), "the password");
    return password;
}

}  // namespace

void list_records(const std::string& profile) {
    Session s = log_in_to(profile);
    std::string out;
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& record) {
        const Wiped username = open_record_text(s.vault.cipher, record.id, record.username_token);
        out += std::to_string(record.id) + '\t' + escape_for_terminal(record.service) + '\t' +
               escape_for_terminal(username.str()) + '\n';
    });
    std::cout << out << std::flush;
}

void show_record(const std::string& profile, vault::RecordId id, bool show_password) {
    Session s = log_in_to(profile);
    const vault::StoredRecord record = find_record(s, id);
    const Wiped username = open_record_text(s.vault.cipher, id, record.username_token);
    const Wiped password = open_record_text(s.vault.cipher, id, record.password_token);
    std::cout << "service: " << escape_for_terminal(record.service) << '\n'
              << "username: " << escape_for_terminal(username.str()) << '\n';
    if (show_password) {
        std::cout << "password: " << escape_for_terminal(password.str()) << '\n';
    }
    std::cout << std::flush;
}

void add_record(const std::string& profile, const std::string& service, const std::string& username,
                bool generate) {
    require_utf8(service, "the service");
    require_utf8(username, "the username");
    Session s = log_in_to(profile);
    const Wiped password = new_password(s, generate);
    const auto& cipher = s.vault.cipher;
    s.vault.db.create_records_table();
    const vault::RecordId id = s.vault.db.insert_record(
        s.owner, service, vault::encrypt_text(cipher, username), vault::encrypt_text(cipher, password.str()));
    std::cout << "added record " << id << std::endl;
}

void edit_record(const std::string& profile, vault::RecordId id, const RecordChange& change) {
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
    const vault::StoredRecord record = find_record(s, id);
    const Wiped old_username = open_record_text(s.vault.cipher, id, record.username_token);
    const Wiped old_password = open_record_text(s.vault.cipher, id, record.password_token);
    const Wiped password = change.read_password || change.generate_password
                               ? new_password(s, change.generate_password)
                               : Wiped(old_password.str());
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
    std::cout << "modified record " << id << std::endl;
}

void remove_record(const std::string& profile, vault::RecordId id) {
    Session s = log_in_to(profile);
    if (!s.vault.db.delete_record_if_unchanged(id, s.owner,
                                               [](const vault::StoredRecord&) { return true; })) {
        throw CliError("no such record " + std::to_string(id));
    }
    std::cout << "removed record " << id << std::endl;
}

void generate(std::size_t length) {
    const Wiped password(vault::suggest_password(length));
    std::cout << password.str() << std::endl;
}

}  // namespace cli
