#include "vault/profiles.h"

#include "vault/master_password.h"

namespace vault {

std::optional<ProfileId> check_login(VaultDatabase& db, std::string_view username,
                                     const MasterPasswordCheck& matches) {
    const auto profile = db.lookup_profile_credentials(username);
    if (!profile) {
        run_dummy_check();
        return std::nullopt;
    }
    if (!matches(profile->master_password_token)) {
        return std::nullopt;
    }
    return profile->id;
}

}  // namespace vault
