#include "cli/sync/sync_storage.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "vault/errors.h"
#include "vault/text_tokens.h"

namespace cli::sync {
namespace {

std::string read_bytes(const SQLite::Column& c) {
    const auto* data = static_cast<const char*>(c.getBlob());
    return data ? std::string(data, static_cast<std::size_t>(c.getBytes())) : std::string();
}

// Tokens are stored as byte strings (BLOB), texts as TEXT, as the program stores them.
void bind_token(SQLite::Statement& st, int index, const std::string& token) {
    st.bind(index, token.data(), static_cast<int>(token.size()));
}

using OnProfile = std::function<void(vault::ProfileId, std::string name, std::string token)>;
using OnRecord = std::function<void(vault::ProfileId owner, vault::RecordId, Credential)>;

// Every profile reached by its name, then every record of those profiles that opens; returns how many
// records did not open. A vault without its tables yet is a vault without profiles.
std::size_t read_vault(SQLite::Database& db, const vault::TokenCipher& cipher, const OnProfile& on_profile,
                       const OnRecord& on_record) {
    std::set<std::string> names;
    std::set<vault::ProfileId> owners;
    if (db.tableExists("users")) {
        SQLite::Statement st(db, "SELECT id, username, master_password FROM users ORDER BY id");
        while (st.executeStep()) {
            std::string name = read_bytes(st.getColumn(1));
            if (names.insert(name).second) {
                owners.insert(st.getColumn(0).getInt64());
                on_profile(st.getColumn(0).getInt64(), std::move(name), read_bytes(st.getColumn(2)));
            }
        }
    }
    std::size_t unreadable = 0;
    if (!db.tableExists("records")) {
        return unreadable;
    }
    SQLite::Statement st(db, "SELECT id, user_id, service, username, password FROM records ORDER BY id");
    while (st.executeStep()) {
        const vault::ProfileId owner = st.getColumn(1).getInt64();
        if (!owners.contains(owner)) {
            continue;
        }
        try {
            on_record(owner, st.getColumn(0).getInt64(),
                      {read_bytes(st.getColumn(2)), vault::decrypt_text(cipher, read_bytes(st.getColumn(3))),
                       vault::decrypt_text(cipher, read_bytes(st.getColumn(4)))});
        } catch (const vault::VaultError&) {
            ++unreadable;
        }
    }
    return unreadable;
}

Here read_here(SQLite::Database& db, const vault::TokenCipher& cipher, std::size_t& unreadable) {
    Here here;
    std::map<vault::ProfileId, HereProfile*> by_id;
    unreadable = read_vault(
        db, cipher,
        [&](vault::ProfileId id, std::string name, std::string token) {
            HereProfile& p = here[std::move(name)];
            p.id = id;
            p.master_password_token = std::move(token);
            by_id[id] = &p;
        },
        [&](vault::ProfileId owner, vault::RecordId id, Credential c) {
            HereProfile& p = *by_id[owner];
            const auto it = p.records.try_emplace(std::move(c), 0).first;
            ++it->second;
            p.ids.emplace_back(id, &it->first);
        });
    return here;
}

void insert_records(SQLite::Database& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                    const Credential& c, int copies) {
    SQLite::Statement st(db,
                         "INSERT INTO records (user_id, service, username, password) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < copies; ++i) {
        st.bind(1, static_cast<std::int64_t>(owner));
        st.bind(2, c.service);
        bind_token(st, 3, vault::encrypt_text(cipher, c.username));
        bind_token(st, 4, vault::encrypt_text(cipher, c.password));
        st.exec();
        st.reset();
    }
}

// Removes `copies` of each record the merge lowered, the last stored first.
void delete_records(SQLite::Database& db, const HereProfile& p, std::map<const Credential*, int> copies) {
    SQLite::Statement st(db, "DELETE FROM records WHERE id = ? AND user_id = ?");
    for (auto it = p.ids.rbegin(); it != p.ids.rend(); ++it) {
        auto left = copies.find(it->second);
        if (left == copies.end() || left->second == 0) {
            continue;
        }
        --left->second;
        st.bind(1, static_cast<std::int64_t>(it->first));
        st.bind(2, static_cast<std::int64_t>(p.id));
        st.exec();
        st.reset();
    }
}

void write_profile(SQLite::Database& db, const vault::TokenCipher& cipher, const std::string& name,
                   HereProfile& p) {
    if (p.id == 0) {
        SQLite::Statement st(db, "INSERT INTO users (username, master_password) VALUES (?, ?)");
        st.bind(1, name);
        bind_token(st, 2, p.master_password_token);
        st.exec();
        p.id = db.getLastInsertRowid();
    }
    std::map<const Credential*, int> lowered;
    for (const auto& [c, was] : p.before) {
        const auto now = p.records.find(c);
        if (now->second > was) {
            insert_records(db, cipher, p.id, c, now->second - was);
        } else if (now->second < was) {
            lowered[&now->first] = was - now->second;
        }
    }
    delete_records(db, p, std::move(lowered));
}

}  // namespace

void HereProfile::set(const Credential& c, int count) {
    const auto it = records.try_emplace(c, 0).first;
    before.try_emplace(c, it->second);
    it->second = count;
}

int HereProfile::added() const {
    int n = 0;
    for (const auto& [c, was] : before) {
        n += std::max(0, count_of(records, c) - was);
    }
    return n;
}

int HereProfile::removed() const {
    int n = 0;
    for (const auto& [c, was] : before) {
        n += std::max(0, was - count_of(records, c));
    }
    return n;
}

Here merge_into_vault(const std::filesystem::path& database, const vault::TokenCipher& cipher,
                      const std::function<void(Here&)>& merge, bool write, std::size_t& unreadable) try {
    SQLite::Database db(database.string(), SQLite::OPEN_READWRITE, vault::VaultDatabase::kBusyTimeoutMs);
    db.exec("PRAGMA cache_size = -512");  // one pass over the records: a small cache does
    SQLite::Transaction lock(db, SQLite::TransactionBehavior::IMMEDIATE);
    Here here = read_here(db, cipher, unreadable);
    merge(here);
    if (write) {
        for (auto& [name, profile] : here) {
            write_profile(db, cipher, name, profile);
        }
        lock.commit();
    }
    return here;
} catch (const SQLite::Exception& e) {
    throw vault::DatabaseError(e.what());
}

void copy_database(const std::filesystem::path& database, const std::filesystem::path& target) try {
    // The engine would make the copy readable by everyone; an empty file of the owner's is taken as it is.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw vault::VaultError("cannot create " + target.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY, vault::VaultDatabase::kBusyTimeoutMs);
    SQLite::Statement st(db, "VACUUM INTO ?");
    st.bind(1, target.string());
    st.exec();
} catch (const SQLite::Exception& e) {
    throw vault::DatabaseError(e.what());
}

}  // namespace cli::sync
