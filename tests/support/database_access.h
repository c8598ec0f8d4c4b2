#pragma once

// What only tests and benchmarks need of the vault database: the engine's connection behind a
// VaultDatabase, and every record of a profile at once.

#include <SQLiteCpp/Database.h>

#include <vector>

#include "vault/database.h"

namespace vault {
// Defined beside VaultDatabase, which keeps the engine to itself everywhere else.
SQLite::Database& engine_connection(VaultDatabase& db);
}  // namespace vault

// The connection itself, for what only it can tell (its busy timeout, an open transaction) or do.
inline SQLite::Database& raw(vault::VaultDatabase& db) {
    return vault::engine_connection(db);
}

// The owner's records in ascending id; none when no record was ever saved.
inline std::vector<vault::StoredRecord> list_records(vault::VaultDatabase& db, vault::ProfileId owner) {
    std::vector<vault::StoredRecord> out;
    db.for_each_record(owner, [&out](const vault::StoredRecord& record) { out.push_back(record); });
    return out;
}
