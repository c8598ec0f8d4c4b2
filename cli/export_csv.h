#pragma once

#include <string>
#include <vector>

#include "vault/database.h"
#include "vault/token_cipher.h"

namespace cli {

// The profile's records as CSV, header "service,username,password", in the record list's order; each
// value escaped as escape_for_terminal does when the CSV is `for_terminal`, byte for byte otherwise.
// A record that does not open is left out and its id added to `unopened`.
std::string export_csv(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                       bool for_terminal, std::vector<vault::RecordId>& unopened);

}  // namespace cli
