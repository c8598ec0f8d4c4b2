#pragma once

// Browser filling (this folder): the KeePassXC-Browser protocol (responder.h, actions.h, box.h), the
// names the extension knows a vault and its records by (identity.h), which records belong to a page
// (sites.h), the browsers a profile has let in (associations.h), the host the browser starts
// (relay.h) and the window's socket it speaks to (window_socket.h, frames.h). It uses the vault core
// (vault/), libsodium and nlohmann/json: no Qt and no command line. The records it reads come from
// the program holding the vault, through the interface below.

// What the protocol asks of the program holding the vault: the window, while a profile is logged in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

struct Login {
    std::string uuid;
    std::string service;
    std::string username;
    std::string password;
};

enum class Saved { created, updated };

class VaultAccess {
public:
    virtual ~VaultAccess() = default;

    // A profile logged in: everything below is asked only then.
    virtual bool is_open() = 0;
    virtual std::string database_hash() = 0;
    virtual std::string profile_name() = 0;
    // Whether the open profile has let in a browser under that name and identification key; with
    // `id_key` empty, under that name alone.
    virtual bool knows(std::string_view name, std::string_view id_key) = 0;
    // Asks the person whether to let a new browser in and under what name; the name it was kept
    // under, or nothing when refused or when the profile closed meanwhile.
    virtual std::optional<std::string> associate(std::string_view id_key) = 0;
    // The open profile's logins for the page at `url`, never any other.
    virtual std::vector<Login> logins_for(std::string_view url) = 0;
    // Stores a login from the page at `url`; `uuid` names the entry the extension offers to update.
    virtual Saved save_login(std::string_view url, std::string_view username, std::string_view password,
                             std::string_view uuid) = 0;
    virtual std::string generate_password() = 0;
    virtual void lock() = 0;
};

}  // namespace browser
