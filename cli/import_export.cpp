#include "cli/import_export.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <set>
#include <unordered_set>

#include "cli/cli_error.h"
#include "cli/csv.h"
#include "cli/display.h"
#include "cli/session.h"
#include "cli/wiped.h"
#include "vault/errors.h"
#include "vault/hmac_sha256.h"
#include "vault/secure_random.h"
#include "vault/text_tokens.h"

namespace cli {
namespace {

// Another program committing to the vault while an import is prepared makes it prepare again, from
// the records as they then stand; after this many tries it gives up, as a write lock held too long does.
constexpr int kPreparations = 4;

// The credentials seen so far, each kept as a keyed hash (HMAC-SHA256 under a random key of this run,
// cut to 128 bits) of its three parts, each prefixed by its length so no two credentials share one.
// No password is kept, and a million credentials take some tens of megabytes.
class SeenCredentials {
public:
    SeenCredentials() : mac_(random_key()) {}

    // Whether the credential is new; it is seen from now on.
    bool first(const std::string& service, const std::string& username, const std::string& password) {
        Wiped joined(length_prefixed({&service, &username, &password}));
        std::array<std::uint8_t, vault::HmacSha256::kTagSize> tag{};
        mac_.tag({reinterpret_cast<const std::uint8_t*>(joined.str().data()), joined.str().size()},
                 tag.data());
        Key key{};
        std::memcpy(key.data(), tag.data(), key.size());
        return seen_.insert(key).second;
    }

private:
    using Key = std::array<std::uint8_t, 16>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::size_t h = 0;
            std::memcpy(&h, key.data(), sizeof h);  // already uniform: the tag's first bytes
            return h;
        }
    };
    static std::array<std::uint8_t, 32> random_key() {
        std::array<std::uint8_t, 32> key{};
        vault::secure_random_bytes(key);
        return key;
    }
    static std::string length_prefixed(std::initializer_list<const std::string*> parts) {
        std::string joined;
        joined.reserve(64);
        for (const std::string* part : parts) {
            joined += std::to_string(part->size()) + ':' + *part;
        }
        return joined;
    }

    vault::HmacSha256 mac_;
    std::unordered_set<Key, KeyHash> seen_;
};

// The rows the profile does not hold yet, encrypted and staged in the database; the stored records
// are read first. Returns the mark insert_staged checks.
vault::VaultDatabase::ChangeMark prepare(vault::VaultDatabase& db, const vault::TokenCipher& cipher,
                                         vault::ProfileId owner, const RowSource& each_row,
                                         ImportCounts& counts, std::set<vault::RecordId>& unopened) {
    db.clear_staged();
    counts = {};
    SeenCredentials seen;
    const auto mark = db.read_records_marked(owner, [&](const vault::StoredRecord& record) {
        const std::optional<OpenedRecord> opened = try_open_record(cipher, record);
        if (!opened) {
            unopened.insert(record.id);  // differs from every row
            return;
        }
        seen.first(record.service, opened->username.str(), opened->password.str());
    });
    each_row([&](const ImportRow& row) {
        if (!seen.first(row.service, row.username, row.password)) {
            ++counts.already_stored;
            return;
        }
        db.stage_record(row.service, vault::encrypt_text(cipher, row.username),
                        vault::encrypt_text(cipher, row.password));
        ++counts.imported;
    });
    return mark;
}

}  // namespace

ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const RowSource& each_row) {
    ImportCounts counts;
    std::set<vault::RecordId> unopened;
    for (int attempt = 0; attempt < kPreparations; ++attempt) {
        const auto mark = prepare(db, cipher, owner, each_row, counts, unopened);
        if (db.insert_staged(owner, mark)) {
            db.clear_staged();
            for (const vault::RecordId id : unopened) {
                report_unopened(id, "it was compared with no row");
            }
            return counts;
        }
    }
    db.clear_staged();
    throw vault::DatabaseError("changed by another program while the import was prepared",
                               vault::DatabaseError::Kind::Busy);
}

ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const std::vector<ImportRow>& rows) {
    return import_rows(db, cipher, owner, [&rows](const std::function<void(const ImportRow&)>& take) {
        for (const ImportRow& row : rows) {
            take(row);
        }
    });
}

std::string export_csv(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                       bool for_terminal, std::vector<vault::RecordId>& unopened) {
    std::string out = csv_record({"service", "username", "password"});
    db.for_each_record(owner, [&](const vault::StoredRecord& record) {
        const std::optional<OpenedRecord> opened = try_open_record(cipher, record);
        if (!opened) {
            unopened.push_back(record.id);
            return;
        }
        const std::string& username = opened->username.str();
        const std::string& password = opened->password.str();
        if (for_terminal) {
            const Wiped shown(escape_for_terminal(password));
            out +=
                csv_record({escape_for_terminal(record.service), escape_for_terminal(username), shown.str()});
        } else {
            out += csv_record({record.service, username, password});
        }
    });
    return out;
}

}  // namespace cli
