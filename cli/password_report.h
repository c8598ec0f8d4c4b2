#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/session.h"

namespace cli {

// What analyze finds in a profile's passwords; records named by id, service and username.
struct PasswordReport {
    struct Record {
        vault::RecordId id = 0;
        std::string service, username;
    };
    struct Weak {
        Record record;
        double bits = 0;
    };
    std::size_t records = 0;
    std::vector<Weak> weak;
    std::vector<std::vector<Record>> reused;  // each group shares one password
    std::vector<Record> empty;
    std::vector<vault::RecordId> unopened;  // records whose tokens do not open, left out
};

// A record as the reports name it: its id, then its service and username escaped for the terminal.
std::string named(const PasswordReport::Record& r);
nlohmann::json record_json(const PasswordReport::Record& r);

// Every record of the profile opened and judged; one that does not open is left out and listed.
PasswordReport analyze_passwords(Session& s);
// One line per finding, then the counts; values escaped for the terminal.
std::string report_text(const PasswordReport& report);
nlohmann::json report_json(const PasswordReport& report);

}  // namespace cli
