#include "cli/import_export.h"

#include "cli/csv.h"
#include "cli/display.h"
#include "cli/import_staging.h"
#include "cli/session.h"
#include "vault/errors.h"
#include "vault/wiped.h"

namespace cli {
namespace {

// Rows released while an import waited for the lock, because another program removed the records
// that held their credentials, are encrypted outside the lock before the next try; a program that
// keeps doing so this many times makes the import give up, as a write lock held too long does.
constexpr int kMostRefills = 8;

}  // namespace

ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const RowSource& each_row) {
    StagedImport import(db, cipher, owner);
    import.prepare(each_row);
    for (int refills = 0; !import.try_insert(); ++refills) {
        if (refills == kMostRefills) {
            throw vault::DatabaseError("changed by another program while the import was prepared",
                                       vault::DatabaseError::Kind::Busy);
        }
        import.fill_released(each_row);
    }
    for (const vault::RecordId id : import.unopened()) {
        report_unopened(id, "it was compared with no row");
    }
    return import.counts();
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
            const vault::Wiped shown(escape_for_terminal(password));
            out +=
                csv_record({escape_for_terminal(record.service), escape_for_terminal(username), shown.str()});
        } else {
            out += csv_record({record.service, username, password});
        }
    });
    return out;
}

}  // namespace cli
