#include "cli/password_report.h"

#include <openssl/crypto.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/display.h"
#include "cli/strength.h"

namespace cli {

using Record = PasswordReport::Record;

std::string named(const Record& r) {
    return std::to_string(r.id) + " (" + escape_for_terminal(r.service) + ", " +
           escape_for_terminal(r.username) + ")";
}

nlohmann::json record_json(const Record& r) {
    return {{"id", r.id}, {"service", r.service}, {"username", r.username}};
}

namespace {

std::string named_list(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) {
        out += (out.empty() ? "" : ", ") + named(r);
    }
    return out;
}

std::size_t reused_count(const PasswordReport& report) {
    std::size_t n = 0;
    for (const auto& group : report.reused) {
        n += group.size();
    }
    return n;
}

nlohmann::json records_json(const std::vector<Record>& records) {
    nlohmann::json list = nlohmann::json::array();
    for (const Record& r : records) {
        list.push_back(record_json(r));
    }
    return list;
}

}  // namespace

PasswordReport analyze_passwords(Session& s) {
    PasswordReport report;
    std::map<std::string, std::vector<Record>> by_password;
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& stored) {
        const std::optional<OpenedRecord> opened = try_open_record(s.vault.cipher, stored);
        if (!opened) {
            report.unopened.push_back(stored.id);
            return;
        }
        ++report.records;
        const vault::Wiped& username = opened->username;
        const vault::Wiped& password = opened->password;
        Record record{stored.id, stored.service, username.str()};
        if (password.str().empty()) {
            report.empty.push_back(std::move(record));
            return;
        }
        const double bits = estimated_bits(password.str(), stored.service, username.str());
        if (bits < kWeakBelowBits) {
            report.weak.push_back({record, bits});
        }
        by_password[password.str()].push_back(std::move(record));
    });
    for (auto& [password, records] : by_password) {
        if (records.size() > 1) {
            report.reused.push_back(std::move(records));
        }
        OPENSSL_cleanse(const_cast<char*>(password.data()), password.size());
    }
    return report;
}

std::string report_text(const PasswordReport& report) {
    std::string out;
    for (const auto& w : report.weak) {
        out += "weak password: record " + named(w.record) + ", " + std::to_string(std::lround(w.bits)) +
               " bits\n";
    }
    for (const auto& group : report.reused) {
        out += "reused password: records " + named_list(group) + '\n';
    }
    if (!report.empty.empty()) {
        out += "empty password: records " + named_list(report.empty) + '\n';
    }
    out += std::to_string(report.records) + " records: " + std::to_string(reused_count(report)) +
           " with a reused password, " + std::to_string(report.weak.size()) + " weak, " +
           std::to_string(report.empty.size()) + " empty\n";
    return out;
}

nlohmann::json report_json(const PasswordReport& report) {
    nlohmann::json weak = nlohmann::json::array();
    for (const auto& w : report.weak) {
        nlohmann::json entry = record_json(w.record);
        entry["bits"] = std::lround(w.bits);
        weak.push_back(std::move(entry));
    }
    nlohmann::json reused = nlohmann::json::array();
    for (const auto& group : report.reused) {
        reused.push_back(records_json(group));
    }
    nlohmann::json out = {{"records", report.records},
                          {"weak", weak},
                          {"reused", reused},
                          {"empty", records_json(report.empty)}};
    if (!report.unopened.empty()) {
        out["records_that_do_not_open"] = report.unopened;  // left out of the rest
    }
    return out;
}

}  // namespace cli
