#pragma once

#include <memory>
#include <string>
#include <vector>

#include "breach/breach_list.h"
#include "cli/password_report.h"

namespace cli {

using breach::BreachList;
using breach::Sha1;

// analyze --breached's findings on the profile logged in to: every record whose password is in the
// list, with its count. They hold no password and no hash.
struct BreachReport {
    std::size_t records = 0;
    std::vector<std::pair<PasswordReport::Record, std::uint64_t>> breached;
    std::vector<vault::RecordId> unopened;  // records whose tokens do not open, left out
};
BreachReport breach_report(Session& s, BreachList& list);
// A line for each record found, then the totals; values escaped for the terminal.
std::string breach_text(const BreachReport& report, const std::string& list_name);

}  // namespace cli
