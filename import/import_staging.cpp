#include "import/import_staging.h"

#include <cstring>
#include <functional>

#include "vault/errors.h"
#include "vault/text_tokens.h"

namespace importer {
namespace {

// Rows released while an import waited for the lock, because another program removed the records
// that held their credentials, are encrypted outside the lock before the next try; a program that
// keeps doing so this many times makes the import give up, as a write lock held too long does.
constexpr int kMostRefills = 8;

// What a stored record held, byte for byte: a changed record has new tokens (each encryption draws a
// new IV), so the digest changes with it.
std::uint64_t digest_of(const vault::StoredRecord& record) {
    const std::hash<std::string_view> hash;
    std::uint64_t digest = 0;
    for (const std::string* part : {&record.service, &record.username_token, &record.password_token}) {
        digest = (digest ^ hash(*part)) * 0x100000001b3ULL + part->size();
    }
    return digest;
}

}  // namespace

std::size_t StagedImport::PrintHash::operator()(const Print& print) const noexcept {
    std::size_t h = 0;
    std::memcpy(&h, print.data(), sizeof h);  // already uniform: the tag's first bytes
    return h;
}

StagedImport::StagedImport(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner)
    : db_(db), cipher_(cipher), owner_(owner) {
    db_.clear_staged();
}

StagedImport::~StagedImport() {
    try {
        db_.clear_staged();
    } catch (...) {  // the temporary table goes with the connection in any case
    }
}

std::string_view StagedImport::bytes(const Print& print) {
    return {reinterpret_cast<const char*>(print.data()), print.size()};
}

StagedImport::Stored StagedImport::stored_state(const vault::StoredRecord& record) const {
    Stored state;
    state.digest = digest_of(record);
    state.pass = pass_;
    if (const std::optional<vault::OpenedRecord> opened = vault::try_open_record(cipher_, record)) {
        state.opened = true;
        state.print = prints_.of(record.service, opened->username.str(), opened->password.str());
    }
    return state;
}

void StagedImport::prepare(const RowSource& each_row) {
    mark_ = db_.read_records_marked(owner_, [this](const vault::StoredRecord& record) {
        const Stored state = stored_state(record);
        stored_.emplace(record.id, state);
        if (state.opened) {
            ++holders_[state.print];
        }
    });
    std::int64_t seq = 0;
    each_row([&](const ImportRow& row) {
        ++seq;
        const Print print = prints_.of(row.service, row.username, row.password);
        // A row whose credential an earlier row has goes as that row goes, and is counted as stored.
        // It is known before it is encrypted only where the profile holds the credential: other
        // duplicates within a file are rare, and are found as they are staged.
        if (holders_.contains(print)) {
            db_.stage_held(seq, bytes(print));
            ++counts_.already_stored;
            return;
        }
        const bool first =
            db_.stage_record(seq, bytes(print), row.service, vault::encrypt_text(cipher_, row.username),
                             vault::encrypt_text(cipher_, row.password));
        ++(first ? counts_.imported : counts_.already_stored);
    });
}

bool StagedImport::try_insert() {
    return db_
        .insert_staged(owner_, mark_, [this](vault::VaultDatabase::ChangeMark now) { return reconcile(now); })
        .has_value();
}

// A credential one more record holds: its row, if one is staged to be inserted, is held back.
void StagedImport::gain(const Stored& record) {
    if (!record.opened || holders_[record.print]++ > 0) {
        return;
    }
    // A released row still waiting for its tokens is held again, as it was.
    const bool was_waiting = std::erase_if(needs_tokens_, [&record](const auto& waiting) {
                                 return waiting.second == record.print;
                             }) > 0;
    if (was_waiting || db_.hold_staged(bytes(record.print))) {
        ++counts_.already_stored;
        --counts_.imported;
    }
}

// A credential one record fewer holds: once none does, its held row, if one is staged, is released.
void StagedImport::lose(const Stored& record) {
    if (!record.opened) {
        return;
    }
    const auto it = holders_.find(record.print);
    if (--it->second > 0) {
        return;
    }
    holders_.erase(it);
    const vault::VaultDatabase::Released released = db_.release_staged(bytes(record.print));
    if (released.inserted || released.needs_tokens != 0) {
        --counts_.already_stored;
        ++counts_.imported;
    }
    if (released.needs_tokens != 0) {
        needs_tokens_.emplace(released.needs_tokens, record.print);
    }
}

// Under the write lock: the profile's records as they now stand, against those last seen.
bool StagedImport::reconcile(vault::VaultDatabase::ChangeMark now) {
    ++pass_;
    db_.for_each_record(owner_, [this](const vault::StoredRecord& record) {
        const auto it = stored_.find(record.id);
        if (it != stored_.end() && it->second.digest == digest_of(record)) {
            it->second.pass = pass_;
            return;
        }
        const Stored state = stored_state(record);  // added, or changed in place
        if (it != stored_.end()) {
            lose(it->second);
            it->second = state;
        } else {
            stored_.emplace(record.id, state);
        }
        gain(state);
    });
    for (auto it = stored_.begin(); it != stored_.end();) {
        if (it->second.pass != pass_) {  // removed
            lose(it->second);
            it = stored_.erase(it);
        } else {
            ++it;
        }
    }
    mark_ = now;
    return needs_tokens_.empty();
}

void StagedImport::fill_released(const RowSource& each_row) {
    std::int64_t seq = 0;
    each_row([&](const ImportRow& row) {
        const auto it = needs_tokens_.find(++seq);
        if (it == needs_tokens_.end()) {
            return;
        }
        if (prints_.of(row.service, row.username, row.password) != it->second) {
            throw std::logic_error("the import's rows changed between two readings");
        }
        db_.fill_staged(seq, row.service, vault::encrypt_text(cipher_, row.username),
                        vault::encrypt_text(cipher_, row.password));
        needs_tokens_.erase(it);
    });
    db_.finish_staging();
}

std::set<vault::RecordId> StagedImport::unopened() const {
    std::set<vault::RecordId> ids;
    for (const auto& [id, state] : stored_) {
        if (!state.opened) {
            ids.insert(id);
        }
    }
    return ids;
}

ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const RowSource& each_row) {
    StagedImport import(db, cipher, owner);
    import.prepare(each_row);
    for (int refills = 0; !import.try_insert(); ++refills) {
        if (refills == kMostRefills) {
            throw vault::DatabaseError("changed by another program while the import was prepared",
                                       vault::DatabaseError::Kind::Busy);
        }
        import.fill_released(each_row);
    }
    ImportCounts counts = import.counts();
    const std::set<vault::RecordId> unopened = import.unopened();
    counts.unopened.assign(unopened.begin(), unopened.end());
    return counts;
}

ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const std::vector<ImportRow>& rows) {
    return import_rows(db, cipher, owner, [&rows](const std::function<void(const ImportRow&)>& take) {
        for (const ImportRow& row : rows) {
            take(row);
        }
    });
}

}  // namespace importer
