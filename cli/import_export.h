#pragma once

#include <cstddef>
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

// Stores the rows as records of `owner` in one write transaction: all or, on any failure, none. A row
// whose service, username and password equal those of a record the profile has is skipped.
ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const std::vector<ImportRow>& rows);

// The profile's records as CSV, header "service,username,password", in the record list's order; each
// value escaped as escape_for_terminal does when the CSV is `for_terminal`, byte for byte otherwise.
std::string export_csv(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                       bool for_terminal = false);

}  // namespace cli
