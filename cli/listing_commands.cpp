// The commands that show records: ls, search and show, as lines or as JSON.

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/json_output.h"
#include "cli/record_lookup.h"

namespace cli {
namespace {

nlohmann::json record_json(vault::RecordId id, const std::string& service, const std::string& username) {
    return {{"id", id}, {"service", service}, {"username", username}};
}

void print_records(const std::vector<ListedRecord>& records, bool json) {
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const ListedRecord& r : records) {
            list.push_back(record_json(r.stored.id, r.stored.service, r.username.str()));
        }
        print_json(list);
        return;
    }
    std::string out;
    for (const ListedRecord& r : records) {
        out += record_line(r);
    }
    std::cout << out << std::flush;
}

}  // namespace

void list_records(const std::string& profile, bool json) {
    Session s = log_in_to(profile);
    print_records(records_containing(s, ""), json);
}

void search_records(const std::string& profile, const std::string& text, bool json) {
    Session s = log_in_to(profile);
    print_records(records_containing(s, text), json);
}

void show_record(const std::string& profile, const std::string& reference, bool show_password, bool json) {
    Session s = log_in_to(profile);
    const vault::StoredRecord record = find_record(s, reference);
    const vault::Wiped username = open_record_text(s.vault.cipher, record.id, record.username_token);
    const vault::Wiped password = open_record_text(s.vault.cipher, record.id, record.password_token);
    if (json) {
        nlohmann::json shown = record_json(record.id, record.service, username.str());
        if (show_password) {
            shown["password"] = password.str();
        }
        print_json(shown);
        return;
    }
    std::cout << "service: " << escape_for_terminal(record.service) << '\n'
              << "username: " << escape_for_terminal(username.str()) << '\n';
    if (show_password) {
        std::cout << "password: " << escape_for_terminal(password.str()) << '\n';
    }
    std::cout << std::flush;
}

}  // namespace cli
