#include "cli/sync/snapshot_changes.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <utility>

#include "cli/sync/snapshot_file.h"
#include "vault/database.h"
#include "vault/errors.h"
#include "vault/text_tokens.h"

namespace cli::sync {
namespace {

std::string read_bytes(const SQLite::Column& c) {
    const auto* data = static_cast<const char*>(c.getBlob());
    return data ? std::string(data, static_cast<std::size_t>(c.getBytes())) : std::string();
}

struct Row {
    vault::RecordId id = 0;
    vault::ProfileId owner = 0;
    std::string service, username_token, password_token;
    bool operator==(const Row&) const = default;
};

// A snapshot's database, read in place from its image, with the profiles a login reaches by name.
class Image {
public:
    explicit Image(std::span<const std::uint8_t> image) : db_(":memory:", SQLite::OPEN_READWRITE) {
        const auto size = static_cast<sqlite3_int64>(image.size());
        if (sqlite3_deserialize(db_.getHandle(), "main", const_cast<std::uint8_t*>(image.data()), size, size,
                                SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
            throw vault::DatabaseError(sqlite3_errmsg(db_.getHandle()));
        }
        db_.exec("PRAGMA mmap_size = " + std::to_string(image.size()));  // pages read in place
        db_.exec("PRAGMA cache_size = -256");
        if (db_.tableExists("users")) {
            SQLite::Statement st(db_, "SELECT id, username, master_password FROM users ORDER BY id");
            while (st.executeStep()) {
                std::string name = read_bytes(st.getColumn(1));
                if (tokens.emplace(name, read_bytes(st.getColumn(2))).second) {
                    names[st.getColumn(0).getInt64()] = std::move(name);
                }
            }
        }
    }

    bool has_records() { return db_.tableExists("records"); }
    SQLite::Database& db() { return db_; }

    std::map<vault::ProfileId, std::string> names;
    std::map<std::string, std::string> tokens;  // the master-password token of each name

private:
    SQLite::Database db_;
};

// The records of an image's reachable profiles, one at a time in ascending id.
class Cursor {
public:
    explicit Cursor(Image* image) : image_(image) {
        if (image_ && image_->has_records()) {
            st_ = std::make_unique<SQLite::Statement>(
                image_->db(), "SELECT id, user_id, service, username, password FROM records ORDER BY id");
            next();
        }
    }
    bool has() const { return has_; }
    const Row& row() const { return row_; }
    const std::string& owner_name() const { return image_->names.at(row_.owner); }
    void next() {
        while ((has_ = st_->executeStep())) {
            row_ = {st_->getColumn(0).getInt64(), st_->getColumn(1).getInt64(), read_bytes(st_->getColumn(2)),
                    read_bytes(st_->getColumn(3)), read_bytes(st_->getColumn(4))};
            if (image_->names.contains(row_.owner)) {
                return;
            }
        }
    }

private:
    Image* image_;
    std::unique_ptr<SQLite::Statement> st_;
    bool has_ = false;
    Row row_;
};

struct Reader {
    const vault::TokenCipher& cipher;
    std::map<std::string, PeerProfile>& profiles;
    std::set<std::pair<std::string, std::string>> touched_services;       // (profile, service)
    std::set<std::tuple<std::string, std::string, std::string>> touched;  // (profile, service, username)

    std::optional<Credential> open(const Row& row) {
        try {
            return Credential{row.service, vault::decrypt_text(cipher, row.username_token),
                              vault::decrypt_text(cipher, row.password_token)};
        } catch (const vault::VaultError&) {
            return std::nullopt;  // a record that never opened cannot be merged
        }
    }

    void add_changed(const Cursor& at, Counts PeerChanges::*side) {
        if (auto c = open(at.row())) {
            const std::string& name = at.owner_name();
            touched_services.emplace(name, c->service);
            touched.emplace(name, c->service, c->username);
            ++(profiles[name].changes.*side)[std::move(*c)];
        }
    }

    // An unchanged record of a touched account counts on both sides.
    void add_unchanged(const Cursor& at) {
        const Row& row = at.row();
        const std::string& name = at.owner_name();
        if (!touched_services.contains({name, row.service})) {
            return;
        }
        try {
            const std::string username = vault::decrypt_text(cipher, row.username_token);
            if (!touched.contains({name, row.service, username})) {
                return;
            }
        } catch (const vault::VaultError&) {
            return;
        }
        if (auto c = open(row)) {
            PeerChanges& changes = profiles[name].changes;
            ++changes.base[*c];
            ++changes.there[std::move(*c)];
        }
    }
};

std::map<std::string, PeerProfile> read_changes(Image* base, Image& there, const vault::TokenCipher& cipher) {
    std::map<std::string, PeerProfile> profiles;
    for (const auto& [name, token] : there.tokens) {
        profiles[name].there = true;
        profiles[name].master_password_token = token;
    }
    if (base) {
        for (const auto& [name, token] : base->tokens) {
            profiles[name].base_token = token;
        }
    }
    Reader reader{cipher, profiles, {}, {}};
    std::set<vault::RecordId> changed;  // rows of there that are not in the base as they are
    for (Cursor t(&there), b(base); t.has() || b.has();) {
        const bool base_first = b.has() && (!t.has() || b.row().id < t.row().id);
        const bool there_first = t.has() && (!b.has() || t.row().id < b.row().id);
        if (base_first) {
            reader.add_changed(b, &PeerChanges::base);
            b.next();
        } else if (there_first) {
            reader.add_changed(t, &PeerChanges::there);
            changed.insert(t.row().id);
            t.next();
        } else {
            if (!(b.row() == t.row() && b.owner_name() == t.owner_name())) {
                reader.add_changed(b, &PeerChanges::base);
                reader.add_changed(t, &PeerChanges::there);
                changed.insert(t.row().id);
            }
            b.next();
            t.next();
        }
    }
    if (base) {
        for (Cursor t(&there); t.has(); t.next()) {
            if (!changed.contains(t.row().id)) {
                reader.add_unchanged(t);
            }
        }
    }
    return profiles;
}

}  // namespace

std::map<std::string, PeerProfile> changes_between(std::optional<std::span<const std::uint8_t>> base,
                                                   std::span<const std::uint8_t> there,
                                                   const vault::TokenCipher& cipher) try {
    Image there_image(there);
    std::unique_ptr<Image> base_image = base ? std::make_unique<Image>(*base) : nullptr;
    return read_changes(base_image.get(), there_image, cipher);
} catch (const std::exception& e) {
    throw UnusableSnapshot(std::string("damaged: its database does not read (") + e.what() + ")");
}

}  // namespace cli::sync
