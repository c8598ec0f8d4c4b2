#pragma once

// The id a test machine syncs under, read from the state its vault committed at its last sync.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QString>

#include "support/sync_machines.h"
#include "sync/replica_codec.h"

// The id in the state committed in `file` (a .data/sync/state.db); empty where none is committed.
inline std::string committed_vault_id(const std::string& file) {
    if (!QFile::exists(QString::fromStdString(file))) {
        return {};
    }
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT state FROM sync_state WHERE id = 1");
    if (!st.executeStep()) {
        return {};
    }
    const SQLite::Column c = st.getColumn(0);
    return folder_sync::decode_committed(
               std::string(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes())))
        .vault_id;
}

// Empty before the machine's first sync.
inline QString vault_id_of(const Machine& m) {
    return QString::fromStdString(committed_vault_id((m.work() + "/.data/sync/state.db").toStdString()));
}
