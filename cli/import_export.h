#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/formats.h"
#include "vault/database.h"
#include "vault/token_cipher.h"

namespace cli {

struct ImportCounts {
    std::size_t imported = 0;
    std::size_t already_stored = 0;  // identical to a record of the profile, or to an earlier row
};

// Every row of an export, handed one at a time to `take`.
using RowSource = std::function<void(const std::function<void(const ImportRow&)>& take)>;

// Stores the rows as records of `owner`: all or, on any failure, none. The stored records are read,
// the rows checked against them and encrypted before the write lock is taken, and the lock is held
// for the insertions alone. A row whose service, username and password equal those of a record the
// profile has, or of an earlier row, is skipped; a record that does not open differs from every row,
// and is named on standard error. When another program commits to the vault meanwhile, the records
// it added, removed or changed are looked at under the write lock and the rows fixed from them, so
// the check is never made against records that have changed; each_row is called again only for rows
// whose credential a record removed meanwhile had held.
ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const RowSource& each_row);
ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const std::vector<ImportRow>& rows);

// The profile's records as CSV, header "service,username,password", in the record list's order; each
// value escaped as escape_for_terminal does when the CSV is `for_terminal`, byte for byte otherwise.
// A record that does not open is left out and its id added to `unopened`.
std::string export_csv(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                       bool for_terminal, std::vector<vault::RecordId>& unopened);

}  // namespace cli
