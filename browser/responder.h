#pragma once

// The window's side of the protocol for one browser host: the session keys of each client the host
// speaks for (one per browser profile, told apart by clientID), the nonces they have used, and an
// answer to every request. Requests and answers are the JSON texts the extension sends and reads.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "browser/box.h"
#include "browser/vault_access.h"

namespace browser {

// The KeePassXC version this host claims: the extension turns on what a host of that version can do.
// 2.7.0 and later is answered generate-password with one {password}, and is asked with idKey.
inline constexpr const char* kClaimedVersion = "2.7.0";

// The extension's error codes.
enum class Error {
    unknown = 0,
    database_not_opened = 1,
    client_public_key_not_received = 3,
    cannot_decrypt_message = 4,
    action_cancelled_or_denied = 6,
    association_failed = 8,
    incorrect_action = 12,
    empty_message_received = 13,
    no_url_provided = 14,
    no_logins_found = 15,
};

class Responder {
public:
    explicit Responder(VaultAccess& vault) : vault_(vault) {}

    // The answer to one request, always one: a malformed request gets an error.
    std::string answer(std::string_view request);

    // The messages the extension listens for when the vault closes and opens.
    static std::string locked_notice();
    static std::string unlocked_notice();

    // An error as the host sends it when it cannot reach a window that answers.
    static std::string error_reply(std::string_view request, Error code);

private:
    struct Session {
        BoxKeys keys;
        std::string client_key;
        std::set<std::string> nonces_seen;
    };
    struct Request;

    std::string change_public_keys(const Request& request);
    std::string encrypted(const Request& request);

    VaultAccess& vault_;
    // Shared, so that a session closed while a box is open stays alive for the request that asked.
    std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace browser
