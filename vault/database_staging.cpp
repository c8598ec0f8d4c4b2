// The staged rows of an import (see VaultDatabase::read_records_marked): staged, looked up by tag, and
// moved between held and inserted.

#include "vault/database.h"
#include "vault/database_engine.h"

namespace vault {
namespace {

// SQLite never finds a blob equal to text, so a tag must be bound as the blob its column stores.
void bind_tag(SQLite::Statement& st, int index, std::string_view tag) {
    st.bind(index, tag.data(), static_cast<int>(tag.size()));
}

}  // namespace

void VaultDatabase::begin_staging() {
    // The insertion can be prepared only once its table exists; it is then kept until
    // clear_staged.
    if (!engine_->stage) {
        finish_staging();  // creates the table
        engine_->stage.emplace(engine_->db,
                               "INSERT INTO temp.import_staged (seq, tag, held, service, username, password) "
                               "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (tag) DO NOTHING");
    }
    // SQLite refuses a BEGIN inside a transaction, so the flag tells whether one is open. After
    // finish_staging has committed, the next row opens a new one and reuses the statement.
    if (!engine_->staging) {
        // One transaction for all the staged rows, not one each. It touches the temporary database
        // alone, so it takes no lock on the vault.
        engine_->db.exec("BEGIN");
        engine_->staging = true;
    }
}

bool VaultDatabase::stage_record(std::int64_t seq, std::string_view tag, std::string_view service,
                                 std::string_view username_token, std::string_view password_token) try {
    begin_staging();
    SQLite::Statement& st = *engine_->stage;
    st.bind(1, seq);
    bind_tag(st, 2, tag);
    st.bind(3, 0);
    bind_text(st, 4, service);
    bind_token(st, 5, username_token);
    bind_token(st, 6, password_token);
    // A tag already staged changes 0 rows, so its first row stays and the duplicate gives false. A
    // repeated seq under a new tag throws instead.
    const bool staged = st.exec() > 0;
    st.reset();
    return staged;
} catch (...) {
    rethrow_engine_failure();
}

bool VaultDatabase::stage_held(std::int64_t seq, std::string_view tag) try {
    begin_staging();
    SQLite::Statement& st = *engine_->stage;
    st.bind(1, seq);
    bind_tag(st, 2, tag);
    st.bind(3, 1);
    // A reset keeps the old bindings, so without this the row would carry the tokens of the record
    // staged before it.
    for (int column = 4; column <= 6; ++column) {
        st.bind(column);  // NULL: no tokens until the row is released
    }
    const bool staged = st.exec() > 0;
    st.reset();
    return staged;
} catch (...) {
    rethrow_engine_failure();
}

// False when the tag is not staged or is held already. The tokens stay in the row for
// release_staged. Neither of the two begins a transaction, so both can run inside the one
// insert_staged holds.
bool VaultDatabase::hold_staged(std::string_view tag) try {
    SQLite::Statement st(engine_->db, "UPDATE temp.import_staged SET held = 1 WHERE tag = ? AND held = 0");
    bind_tag(st, 1, tag);
    return st.exec() > 0;
} catch (...) {
    rethrow_engine_failure();
}

VaultDatabase::Released VaultDatabase::release_staged(std::string_view tag) try {
    SQLite::Statement st(
        engine_->db, "SELECT seq, username IS NOT NULL FROM temp.import_staged WHERE tag = ? AND held = 1");
    bind_tag(st, 1, tag);
    if (!st.executeStep()) {
        return {};
    }
    const std::int64_t seq = st.getColumn(0).getInt64();
    // A row from stage_held has no tokens yet: it stays held, and its seq goes back for
    // fill_staged.
    if (st.getColumn(1).getInt() == 0) {
        return {false, seq};
    }
    st.reset();
    SQLite::Statement release(engine_->db, "UPDATE temp.import_staged SET held = 0 WHERE seq = ?");
    release.bind(1, seq);
    release.exec();
    return {true, 0};
} catch (...) {
    rethrow_engine_failure();
}

// Takes the seq that release_staged gave back; one that matches no row changes nothing.
void VaultDatabase::fill_staged(std::int64_t seq, std::string_view service, std::string_view username_token,
                                std::string_view password_token) try {
    begin_staging();
    SQLite::Statement st(engine_->db,
                         "UPDATE temp.import_staged SET held = 0, service = ?, username = ?, password = ? "
                         "WHERE seq = ?");
    bind_text(st, 1, service);
    bind_token(st, 2, username_token);
    bind_token(st, 3, password_token);
    st.bind(4, seq);
    st.exec();
} catch (...) {
    rethrow_engine_failure();
}

}  // namespace vault
