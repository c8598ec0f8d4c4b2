// Creating a profile, as the profile creation screen does.

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/display.h"
#include "cli/output.h"
#include "cli/password_file.h"
#include "cli/session.h"
#include "vault/master_password.h"

namespace cli {

void profile_add(const std::string& name) {
    require_utf8(name, "the profile name");
    SecretInput input;
    const vault::Wiped master_password = master_password_file().empty()
                                             ? input.read_new("master password")
                                             : read_password_file(master_password_file());
    require_utf8(master_password.str(), "the master password");
    Vault v = open_or_create_vault();
    // Hashed before the name is looked at, as the screen does, so a taken name costs as much as a new one.
    const std::string wrapped = vault::wrap_master_password(v.cipher, master_password.str());
    if (!v.db.insert_profile_if_new(name, wrapped)) {
        throw CliError("User already exists. Please choose a different username.");
    }
    tell_vault_written(v.created);
    say("Profile for " + escape_for_terminal(name) + " created successfully!");
}

}  // namespace cli
