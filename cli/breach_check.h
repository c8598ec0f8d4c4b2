#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/password_report.h"

namespace cli {

using Sha1 = std::array<std::uint8_t, 20>;

Sha1 sha1_of(const std::string& text);

// A Pwned Passwords list, looked up without reading it whole. Either the downloader's single text file
// (lines "SHA1:COUNT", 40 hex digits, ordered by hash, CRLF or LF), searched by bisection over byte
// offsets; or a folder of range files 00000.txt ... FFFFF.txt as the range API serves them (lines of
// the remaining 35 hex digits, ":COUNT"), of which only the ranges asked for are read.
//
// Every line it reads is checked: its form, and its order against every other line read. A file out
// of order or of another form is reported (CliError naming the file and the byte or line) instead of
// being taken for an answer. The single file is sampled at 256 even places when opened, and where a
// bisection finds no hash, the 8 lines on either side are read too: a hash that far from its place is
// still found. Disorder that none of these reads meets cannot be seen without reading the whole file.
class BreachList {
public:
    virtual ~BreachList() = default;
    // How often each hash was seen, in the order given; 0 where it is not in the list.
    virtual std::vector<std::uint64_t> counts(const std::vector<Sha1>& hashes) = 0;
};

std::unique_ptr<BreachList> open_breach_list(const std::string& path);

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
