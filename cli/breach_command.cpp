// analyze --breached: the profile's passwords looked up in a Pwned Passwords list.

#include <openssl/crypto.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/breach_check.h"
#include "cli/commands.h"
#include "cli/display.h"
#include "cli/json_output.h"
#include "cli/session.h"

namespace cli {
namespace {

// The SHA-1 of each password, wiped when it goes: it is as good as the password to a cracker.
struct PasswordHashes {
    std::vector<PasswordReport::Record> records;
    std::vector<Sha1> hashes;
    ~PasswordHashes() { OPENSSL_cleanse(hashes.data(), hashes.size() * sizeof(Sha1)); }
};

}  // namespace

BreachReport breach_report(Session& s, BreachList& list) {
    PasswordHashes passwords;
    std::vector<vault::RecordId> unopened;
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& record) {
        const std::optional<OpenedRecord> opened = try_open_record(s.vault.cipher, record);
        if (!opened) {
            unopened.push_back(record.id);
            return;
        }
        passwords.records.push_back({record.id, record.service, opened->username.str()});
        passwords.hashes.push_back(breach::sha1_of(opened->password.str()));
    });
    const std::vector<std::uint64_t> counts = list.counts(passwords.hashes);
    BreachReport report{counts.size(), {}, std::move(unopened)};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            report.breached.push_back({passwords.records[i], counts[i]});
        }
    }
    return report;
}

std::string breach_text(const BreachReport& report, const std::string& list_name) {
    std::string out;
    for (const auto& [record, count] : report.breached) {
        out += "breached password: record " + named(record) + ", seen " + std::to_string(count) + " times\n";
    }
    return out + std::to_string(report.records) + " records: " + std::to_string(report.breached.size()) +
           " with a password found in " + escape_for_terminal(list_name) + '\n';
}

bool analyze_breached(const std::string& profile, const std::string& list_path, bool json) {
    // The list first: a wrong path fails before the master password is asked for.
    const std::unique_ptr<BreachList> list = breach::open_breach_list(list_path);
    Session s = log_in_to(profile);
    const BreachReport report = breach_report(s, *list);  // shown once the whole list has answered
    if (!json) {
        std::cout << breach_text(report, list_path) << std::flush;
    } else {
        nlohmann::json breached = nlohmann::json::array();
        for (const auto& [record, count] : report.breached) {
            nlohmann::json entry = record_json(record);
            entry["count"] = count;
            breached.push_back(std::move(entry));
        }
        nlohmann::json out = {{"records", report.records}, {"breached", breached}};
        if (!report.unopened.empty()) {
            out["records_that_do_not_open"] = report.unopened;
        }
        print_json(out);
    }
    for (const vault::RecordId id : report.unopened) {
        report_unopened(id, "it is left out of the analysis");
    }
    return report.unopened.empty();
}

}  // namespace cli
