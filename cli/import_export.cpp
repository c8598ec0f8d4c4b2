#include "cli/import_export.h"

#include <openssl/crypto.h>

#include <set>

#include "cli/cli_error.h"
#include "cli/csv.h"
#include "cli/display.h"
#include "cli/session.h"
#include "cli/wiped.h"
#include "vault/text_tokens.h"

namespace cli {
namespace {

// A credential as one string, each part prefixed by its length so no two credentials share a key.
Wiped credential_key(const std::string& service, const std::string& username, const std::string& password) {
    std::string key;
    key.reserve(service.size() + username.size() + password.size() + 24);
    for (const std::string* part : {&service, &username, &password}) {
        key += std::to_string(part->size()) + ':' + *part;
    }
    return Wiped(std::move(key));
}

// Wipes the keys of the set when it goes: they hold the passwords.
struct KeySet {
    std::set<std::string> keys;
    ~KeySet() {
        for (const std::string& key : keys) {
            OPENSSL_cleanse(const_cast<char*>(key.data()), key.size());
        }
    }
    bool insert(const Wiped& key) { return keys.insert(key.str()).second; }
};

void add_stored(KeySet& known, const vault::TokenCipher& cipher, const vault::StoredRecord& record) {
    const Wiped username = open_record_text(cipher, record.id, record.username_token);
    const Wiped password = open_record_text(cipher, record.id, record.password_token);
    known.insert(credential_key(record.service, username.str(), password.str()));
}

}  // namespace

ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const std::vector<ImportRow>& rows) {
    ImportCounts counts;
    db.insert_records(owner, [&](const std::vector<vault::StoredRecord>& stored) {
        KeySet known;
        for (const auto& record : stored) {
            add_stored(known, cipher, record);
        }
        std::vector<vault::NewRecord> fresh;
        fresh.reserve(rows.size());
        for (const ImportRow& row : rows) {
            if (!known.insert(credential_key(row.service, row.username, row.password))) {
                ++counts.already_stored;
                continue;
            }
            fresh.push_back({row.service, vault::encrypt_text(cipher, row.username),
                             vault::encrypt_text(cipher, row.password)});
        }
        counts.imported = fresh.size();
        return fresh;
    });
    return counts;
}

std::string export_csv(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                       bool for_terminal) {
    std::string out = csv_record({"service", "username", "password"});
    db.for_each_record(owner, [&](const vault::StoredRecord& record) {
        const Wiped username = open_record_text(cipher, record.id, record.username_token);
        const Wiped password = open_record_text(cipher, record.id, record.password_token);
        if (for_terminal) {
            const Wiped shown(escape_for_terminal(password.str()));
            out += csv_record(
                {escape_for_terminal(record.service), escape_for_terminal(username.str()), shown.str()});
        } else {
            out += csv_record({record.service, username.str(), password.str()});
        }
    });
    return out;
}

}  // namespace cli
