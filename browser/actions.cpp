/*
 * Carries out a browser extension's requests once they are decrypted. find_action looks a
 * request's name up in kActions and gives back a plain function, which takes an ActionContext and
 * returns either the JSON to seal or an Error. The functions keep no state between calls: what
 * lasts is behind the context's vault, where associate registers a key that later requests are
 * tested against.
 */
#include "browser/actions.h"

#include <array>
#include <utility>

#include "browser/frames.h"

namespace browser {

namespace {

using nlohmann::json;

// A text member of the request, or empty.
std::string text_of(const json& message, const char* name) {
    // On JSON that is no object find gives end(), and a number or null fails is_string, so a
    // missing member and one of the wrong type both come back empty instead of throwing.
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

ActionResult get_databasehash(const ActionContext& c) {
    return json{{"action", "hash"}, {"hash", c.vault.database_hash()}};
}

ActionResult associate(const ActionContext& c) {
    const std::string id_key = text_of(c.message, "idKey");
    // The key must be the one this session's keys were exchanged for, so that no one associates
    // with the keys of a session not theirs.
    if (text_of(c.message, "key") != c.client_key || id_key.empty()) {
        return Error::association_failed;
    }
    // The name comes from the vault, not the request; it goes back as the id that test_associate
    // later expects beside the key.
    const auto name = c.vault.associate(id_key);
    if (!name) {
        return Error::action_cancelled_or_denied;
    }
    return json{{"hash", c.vault.database_hash()}, {"id", *name}};
}

ActionResult test_associate(const ActionContext& c) {
    const std::string id = text_of(c.message, "id");
    const std::string key = text_of(c.message, "key");
    // An empty key is turned away before knows sees it, because set_login passes one to ask about
    // the id alone.
    if (id.empty() || key.empty() || !c.vault.knows(id, key)) {
        return Error::association_failed;
    }
    return json{{"hash", c.vault.database_hash()}, {"id", id}};
}

// One known pair is enough. Elements that are no objects, or lack an id or a key, are skipped
// without failing the request.
bool any_key_known(const ActionContext& c) {
    const auto keys = c.message.find("keys");
    if (keys == c.message.end() || !keys->is_array()) {
        return false;
    }
    for (const auto& k : *keys) {
        if (k.is_object()) {
            const std::string id = text_of(k, "id");
            const std::string key = text_of(k, "key");
            if (!id.empty() && !key.empty() && c.vault.knows(id, key)) {
                return true;
            }
        }
    }
    return false;
}

json entry_of(const Login& login, const std::string& group) {
    return json{{"login", login.username},
                {"name", login.service},
                {"password", login.password},
                {"uuid", login.uuid},
                {"group", group},
                {"totp", ""},
                {"stringFields", json::array()},
                {"expired", "false"},
                {"skipAutoSubmit", "false"}};
}

ActionResult get_logins(const ActionContext& c) {
    const std::string url = text_of(c.message, "url");
    if (url.empty()) {
        return Error::no_url_provided;
    }
    // Tested before logins_for, so an unknown key gets no search of the vault.
    if (!any_key_known(c)) {
        return Error::association_failed;
    }
    auto logins = c.vault.logins_for(url);
    const std::string group = c.vault.profile_name();
    json entries = json::array();
    std::size_t size = 0;
    for (auto& login : logins) {
        // The entry takes its own copy of the password, so it has to be built before login's is
        // wiped.
        json entry = entry_of(login, group);
        wipe(login.password);
        // The 1 is for the comma between entries: texts of 300 and 200 bytes count as 301 + 201 =
        // 502. The 512 held back below leaves room for the members around the array.
        size += entry.dump().size() + 1;
        if (size > kMaxAnswerText - 512) {
            break;  // what a browser takes in one message; the rest stays behind
        }
        entries.push_back(std::move(entry));
    }
    // Also the case when the first entry alone is over the limit.
    if (entries.empty()) {
        return Error::no_logins_found;
    }
    const std::size_t count = entries.size();
    return json{{"count", std::to_string(count)},
                {"entries", std::move(entries)},
                {"hash", c.vault.database_hash()},
                {"id", ""}};
}

ActionResult set_login(const ActionContext& c) {
    const std::string url = text_of(c.message, "url");
    if (url.empty()) {
        return Error::no_url_provided;
    }
    // The extension names its association by its id alone here.
    if (!c.vault.knows(text_of(c.message, "id"), "")) {
        return Error::association_failed;
    }
    const std::string login = text_of(c.message, "login");
    std::string password = text_of(c.message, "password");
    const Saved saved = c.vault.save_login(url, login, password, text_of(c.message, "uuid"));
    wipe(password);
    return json{{"count", nullptr},
                {"entries", nullptr},
                {"error", saved == Saved::updated ? "updated" : "success"},
                {"hash", c.vault.database_hash()}};
}

ActionResult generate_password(const ActionContext& c) {
    return json{{"password", c.vault.generate_password()}};
}

// Answered as the extension expects of a lock: with the error of a vault no longer open.
ActionResult lock_database(const ActionContext& c) {
    c.vault.lock();
    return Error::database_not_opened;
}

// One group: the profile itself.
ActionResult get_database_groups(const ActionContext& c) {
    const std::string name = c.vault.profile_name();
    // The uuid is the first 32 characters of the database hash, so it changes only if they do;
    // substr takes a shorter hash whole.
    const json group = {
        {"name", name}, {"uuid", c.vault.database_hash().substr(0, 32)}, {"children", json::array()}};
    return json{{"defaultGroup", name}, {"defaultGroupAlwaysAllow", false}, {"groups", json::array({group})}};
}

// The size is written out, so a new row needs a larger number to compile.
constexpr std::array<std::pair<std::string_view, Action>, 8> kActions{{
    {"get-databasehash", get_databasehash},
    {"associate", associate},
    {"test-associate", test_associate},
    {"get-logins", get_logins},
    {"set-login", set_login},
    {"generate-password", generate_password},
    {"lock-database", lock_database},
    {"get-database-groups", get_database_groups},
}};

}  // namespace

// Names must match exactly, case included; callers test for null before calling the result.
Action find_action(std::string_view name) {
    for (const auto& [action_name, action] : kActions) {
        if (action_name == name) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace browser
