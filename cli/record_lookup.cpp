#include "cli/record_lookup.h"

#include <algorithm>
#include <iostream>

#include "cli/arguments.h"
#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/text_match.h"

namespace cli {
namespace {

bool is_id(const std::string& reference) {
    return std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; });
}

vault::StoredRecord record_by_id(Session& s, const std::string& reference) {
    const vault::RecordId id = record_id(reference);
    auto record = s.vault.db.lookup_record(id, s.owner);
    if (!record) {
        throw CliError("no such record " + std::to_string(id));
    }
    return *record;
}

}  // namespace

std::vector<ListedRecord> records_containing(Session& s, const std::string& text) {
    const std::string part = folded(text);
    std::vector<ListedRecord> found;
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& record) {
        vault::Wiped username = open_record_text(s.vault.cipher, record.id, record.username_token);
        if (contains_folded(record.service, part) || contains_folded(username.str(), part)) {
            found.push_back({record, std::move(username)});
        }
    });
    return found;
}

std::string record_line(const ListedRecord& r) {
    return std::to_string(r.stored.id) + '\t' + escape_for_terminal(r.stored.service) + '\t' +
           escape_for_terminal(r.username.str()) + '\n';
}

vault::StoredRecord find_record(Session& s, const std::string& reference) {
    if (!reference.empty() && is_id(reference)) {
        return record_by_id(s, reference);
    }
    const std::string name = folded(reference);
    std::vector<ListedRecord> named;
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& record) {
        if (folded(record.service) == name) {
            named.push_back({record, open_record_text(s.vault.cipher, record.id, record.username_token)});
        }
    });
    if (named.empty()) {
        throw CliError("no record of the profile has that service name");
    }
    if (named.size() > 1) {
        std::string lines;
        for (const ListedRecord& r : named) {
            lines += record_line(r);
        }
        std::cout << lines << std::flush;
        throw CliError("that service name fits " + std::to_string(named.size()) +
                       " records of the profile, listed above; give one of their ids");
    }
    return named.front().stored;
}

}  // namespace cli
