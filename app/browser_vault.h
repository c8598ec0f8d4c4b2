#pragma once

// What the window gives the browser protocol: the logged-in profile's vault, read and written as the
// main menu reads and writes it, and the box that lets a browser in.

#include "browser/vault_access.h"

class PasswordManager;

class WindowVault : public browser::VaultAccess {
public:
    explicit WindowVault(PasswordManager& pm) : pm_(pm) {}

    bool is_open() override;
    std::string database_hash() override;
    std::string profile_name() override;
    bool knows(std::string_view name, std::string_view id_key) override;
    std::optional<std::string> associate(std::string_view id_key) override;
    std::vector<browser::Login> logins_for(std::string_view url) override;
    browser::Saved save_login(std::string_view url, std::string_view username, std::string_view password,
                              std::string_view uuid) override;
    std::string generate_password() override;
    void lock() override;

private:
    PasswordManager& pm_;
    bool asking_ = false;  // one association box at a time
};
