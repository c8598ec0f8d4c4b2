#include "app/browser_vault.h"

#include <algorithm>

#include "app/password_manager.h"
#include "app/text.h"
#include "browser/associations.h"
#include "browser/frames.h"
#include "browser/identity.h"
#include "browser/sites.h"
#include "vault/errors.h"
#include "vault/suggestion.h"
#include "vault/text_tokens.h"

namespace {

bool same_site(const browser::Site& a, const browser::Site& b) {
    return a.host == b.host && a.port == b.port;
}

}  // namespace

bool WindowVault::is_open() {
    return pm_.logged_in() && pm_.current_user_id && pm_.cipher_suite;
}

std::string WindowVault::database_hash() {
    return browser::database_hash(*pm_.cipher_suite, *pm_.current_user_id);
}

std::string WindowVault::profile_name() {
    return utf8(pm_.get_current_username());
}

bool WindowVault::knows(std::string_view name, std::string_view id_key) {
    const auto list = browser::load_associations(*pm_.cipher_suite, *pm_.current_user_id);
    return std::any_of(list.begin(), list.end(), [&](const browser::Association& a) {
        return a.name == name && (id_key.empty() || a.id_key == id_key);
    });
}

std::optional<std::string> WindowVault::associate(std::string_view id_key) {
    if (asking_) {
        return std::nullopt;  // another browser's box is open: this one is refused, not queued
    }
    const vault::ProfileId profile = *pm_.current_user_id;
    asking_ = true;
    const std::optional<QString> name = pm_.ask_browser_name();
    asking_ = false;
    // The box may have closed with the profile: the session locked, or the window logged out.
    if (!name || !is_open() || *pm_.current_user_id != profile) {
        return std::nullopt;
    }
    const QString trimmed = name->trimmed();
    return browser::add_association(*pm_.cipher_suite, profile, utf8(trimmed.isEmpty() ? "Browser" : trimmed),
                                    id_key);
}

std::vector<browser::Login> WindowVault::logins_for(std::string_view url) {
    std::vector<browser::Login> logins;
    const auto page = browser::site_of(url);
    if (!page) {
        return logins;
    }
    const vault::ProfileId owner = *pm_.current_user_id;
    auto db = pm_.connect_to_database();
    // Only the records of the page's site are read whole and decrypted; of the rest, the service alone.
    std::vector<vault::RecordId> matching;
    db.for_each_service(owner, [&](vault::RecordId id, const std::string& service) {
        if (browser::belongs_to(*page, service)) {
            matching.push_back(id);
        }
    });
    for (const vault::RecordId id : matching) {
        const auto record = db.lookup_record(id, owner);
        if (record) {
            logins.push_back({browser::record_uuid(owner, id), record->service,
                              vault::decrypt_text(*pm_.cipher_suite, record->username_token),
                              vault::decrypt_text(*pm_.cipher_suite, record->password_token)});
        }
    }
    return logins;
}

browser::Saved WindowVault::save_login(std::string_view url, std::string_view username,
                                       std::string_view password, std::string_view uuid) {
    const auto page = browser::site_of(url);
    if (!page) {
        throw vault::VaultError("a login from a page with no host");
    }
    const vault::ProfileId owner = *pm_.current_user_id;
    const auto chosen = browser::record_of_uuid(uuid, owner);
    const vault::TokenCipher& cipher = *pm_.cipher_suite;
    auto db = pm_.connect_to_database();
    db.create_records_table();
    // The records of this site and username: an update replaces one only when it is the only one.
    std::vector<vault::StoredRecord> same;
    db.for_each_record(owner, [&](const vault::StoredRecord& record) {
        const auto site = browser::site_of(record.service);
        if (!site || !same_site(*site, *page) || (chosen && record.id != *chosen)) {
            return;
        }
        std::string stored_username = vault::decrypt_text(cipher, record.username_token);
        if (stored_username == username) {
            same.push_back(record);
        }
        browser::wipe(stored_username);
    });
    const std::string username_token = vault::encrypt_text(cipher, username);
    const std::string password_token = vault::encrypt_text(cipher, password);
    if (same.size() == 1) {
        const vault::StoredRecord& old = same.front();
        const auto unchanged = [&](const vault::StoredRecord& now) {
            return now.service == old.service && now.username_token == old.username_token &&
                   now.password_token == old.password_token;
        };
        if (db.update_record_if_unchanged(old.id, owner, unchanged, old.service, username_token,
                                          password_token)) {
            return browser::Saved::updated;
        }
    }
    db.insert_record(owner, browser::service_for(*page), username_token, password_token);
    return browser::Saved::created;
}

std::string WindowVault::generate_password() {
    return vault::suggest_password();
}

void WindowVault::lock() {
    pm_.lock_with_session();
}
