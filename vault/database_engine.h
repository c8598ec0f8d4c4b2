#pragma once

// The engine behind VaultDatabase, for the files of vault/ that implement it; nothing else includes it.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "vault/database.h"

namespace vault {

struct VaultDatabase::Engine {
    Engine(const std::filesystem::path& file, int busy_timeout_ms)
        : db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busy_timeout_ms) {}
    SQLite::Database db;
    std::optional<SQLite::Statement> stage;  // the staging insertion of an import, once prepared
    bool staging = false;                    // a transaction of the temporary database is open
};

// Called from a handler of every VaultDatabase method: what the engine threw leaves as DatabaseError
// with the engine's message and the kind of failure; anything else goes on as it is.
[[noreturn]] void rethrow_engine_failure();

// Tokens are bound as byte strings, so they are stored as BLOBs although their columns are TEXT.
void bind_token(SQLite::Statement& st, int index, std::string_view token);
void bind_text(SQLite::Statement& st, int index, std::string_view text);

// BEGIN IMMEDIATE takes the write lock at once, waiting for it as any write does, so that what the
// transaction reads stays true until it commits.
constexpr auto kWriteLock = SQLite::TransactionBehavior::IMMEDIATE;

}  // namespace vault
