#pragma once

#include <string>
#include <vector>

#include "cli/session.h"

namespace cli {

// A record of the session's profile with its username opened.
struct ListedRecord {
    vault::StoredRecord stored;
    vault::Wiped username;
};

// The profile's records whose service or username contains `text`, compared folded (text_match.h);
// every record for an empty text. In the list's order.
std::vector<ListedRecord> records_containing(Session& s, const std::string& text);

// A record as ls lists it: id, service and username, tab-separated, escaped for the terminal.
std::string record_line(const ListedRecord& r);

// The record a command line names: digits are an id; anything else is a service name, compared
// folded, that must name exactly one record of the profile. When it names several, they are listed
// on standard output in ls's format and the error says so; nothing is done. Errors never repeat
// the name: a command line typed by mistake may hold a password.
vault::StoredRecord find_record(Session& s, const std::string& reference);

}  // namespace cli
