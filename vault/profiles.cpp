#include "vault/profiles.h"

namespace vault {

std::optional<ProfileId> check_login(VaultDatabase& db, std::string_view username,
                                     const MasterPasswordCheck& matches) {
    const auto profile = db.lookup_profile_credentials(username);
    if (!profile || !matches(profile->master_password_token)) {
        return std::nullopt;
    }
    return profile->id;
}

}  // namespace vault
