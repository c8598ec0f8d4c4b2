// The reports over a whole profile (analyze) and over the whole vault (check).

#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/json_output.h"
#include "cli/password_report.h"
#include "cli/session.h"
#include "vault/errors.h"
#include "vault/master_password.h"
#include "vault/text_tokens.h"

namespace cli {
namespace {

std::string id_list(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) {
        return "none";
    }
    std::string out;
    for (const auto id : ids) {
        out += (out.empty() ? "" : ", ") + std::to_string(id);
    }
    return out;
}

bool opens_to_text(const vault::TokenCipher& cipher, const std::string& token) {
    try {
        vault::Wiped text(vault::decrypt_text(cipher, token));
        return true;
    } catch (const vault::VaultError&) {
        return false;
    }
}

bool opens_to_hash(const vault::TokenCipher& cipher, const std::string& token) {
    try {
        const vault::Wiped hash(vault::decrypt_text(cipher, token));
        return vault::is_bcrypt_hash(hash.str());
    } catch (const vault::VaultError&) {
        return false;
    }
}

}  // namespace

bool analyze(const std::string& profile, bool json) {
    Session s = log_in_to(profile);
    const PasswordReport report = analyze_passwords(s);
    if (json) {
        print_json(report_json(report));
    } else {
        std::cout << report_text(report) << std::flush;
    }
    for (const vault::RecordId id : report.unopened) {
        report_unopened(id, "it is left out of the analysis");
    }
    return report.unopened.empty();
}

bool check(bool json) {
    Vault v = open_existing_vault();
    std::vector<std::int64_t> bad_profiles, bad_records, orphans;
    std::set<vault::ProfileId> profiles;
    v.db.for_each_profile([&](const vault::StoredProfile& p) {
        profiles.insert(p.id);
        if (!opens_to_hash(v.cipher, p.master_password_token)) {
            bad_profiles.push_back(p.id);
        }
    });
    std::size_t records = 0;
    v.db.for_each_record_of_any_owner([&](vault::ProfileId owner, const vault::StoredRecord& r) {
        ++records;
        if (!opens_to_text(v.cipher, r.username_token) || !opens_to_text(v.cipher, r.password_token)) {
            bad_records.push_back(r.id);
        }
        if (!profiles.contains(owner)) {
            orphans.push_back(r.id);
        }
    });
    const std::vector<std::string> findings = v.db.integrity_check();
    const bool sound = findings == std::vector<std::string>{"ok"} && bad_profiles.empty() &&
                       bad_records.empty() && orphans.empty();
    if (json) {
        print_json({{"profiles", profiles.size()},
                    {"records", records},
                    {"integrity_check", findings},
                    {"profiles_whose_master_password_token_does_not_open", bad_profiles},
                    {"records_whose_tokens_do_not_open", bad_records},
                    {"records_of_no_profile", orphans},
                    {"sound", sound}});
        return sound;
    }
    std::cout << "profiles: " << profiles.size() << "\nrecords: " << records << '\n';
    for (const std::string& finding : findings) {
        std::cout << "integrity check: " << escape_for_terminal(finding) << '\n';  // names from the file
    }
    std::cout << "profiles whose master password token does not open: " << id_list(bad_profiles) << '\n'
              << "records whose tokens do not open: " << id_list(bad_records) << '\n'
              << "records of no profile: " << id_list(orphans) << std::endl;
    return sound;
}

}  // namespace cli
