#pragma once

// The id a test machine syncs under, read from the state its vault committed at its last sync.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QString>

#include "support/sync_machines.h"
#include "sync/replica_codec.h"

// Empty before the machine's first sync.
inline QString vault_id_of(const Machine& m) {
    const QString file = m.work() + "/.data/sync/state.db";
    if (!QFile::exists(file)) {
        return {};
    }
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT state FROM sync_state WHERE id = 1");
    if (!st.executeStep()) {
        return {};
    }
    const SQLite::Column c = st.getColumn(0);
    return QString::fromStdString(
        folder_sync::decode_committed(
            std::string(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes())))
            .vault_id);
}
