// The reports over a whole profile (analyze) and over the whole vault (check).

#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/session.h"
#include "cli/strength.h"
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
        Wiped text(vault::decrypt_text(cipher, token));
        return true;
    } catch (const vault::VaultError&) {
        return false;
    }
}

bool opens_to_hash(const vault::TokenCipher& cipher, const std::string& token) {
    try {
        const Wiped hash(vault::decrypt_text(cipher, token));
        return vault::is_bcrypt_hash(hash.str());
    } catch (const vault::VaultError&) {
        return false;
    }
}

}  // namespace

void analyze(const std::string& profile) {
    Session s = log_in_to(profile);
    std::map<std::string, std::vector<vault::RecordId>> by_password;
    std::vector<vault::RecordId> empty;
    std::size_t records = 0, weak = 0, reused = 0;
    std::ostringstream out;  // shown only once every record has opened
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& record) {
        ++records;
        const Wiped username = open_record_text(s.vault.cipher, record.id, record.username_token);
        Wiped password = open_record_text(s.vault.cipher, record.id, record.password_token);
        if (password.str().empty()) {
            empty.push_back(record.id);
            return;
        }
        const double bits = estimated_bits(password.str(), record.service, username.str());
        if (bits < kWeakBelowBits) {
            ++weak;
            out << "weak password: record " << record.id << " (" << std::lround(bits) << " bits)\n";
        }
        by_password[password.str()].push_back(record.id);
    });
    for (auto& [password, ids] : by_password) {
        if (ids.size() > 1) {
            reused += ids.size();
            out << "reused password: records " << id_list(ids) << '\n';
        }
        OPENSSL_cleanse(const_cast<char*>(password.data()), password.size());
    }
    if (!empty.empty()) {
        out << "empty password: records " << id_list(empty) << '\n';
    }
    out << records << " records: " << reused << " with a reused password, " << weak << " weak, "
        << empty.size() << " empty\n";
    std::cout << out.str() << std::flush;
}

bool check() {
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
    const bool sound = findings == std::vector<std::string>{"ok"};
    std::cout << "profiles: " << profiles.size() << "\nrecords: " << records << '\n';
    for (const std::string& finding : findings) {
        std::cout << "integrity check: " << escape_for_terminal(finding) << '\n';  // names from the file
    }
    std::cout << "profiles whose master password token does not open: " << id_list(bad_profiles) << '\n'
              << "records whose tokens do not open: " << id_list(bad_records) << '\n'
              << "records of no profile: " << id_list(orphans) << std::endl;
    return sound && bad_profiles.empty() && bad_records.empty();
}

}  // namespace cli
