#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vault/database.h"

namespace vault {

// Whether a typed master password is the one inside a stored token (the master-password check).
using MasterPasswordCheck = std::function<bool(const std::string& stored_token)>;

// The profile that `username` and a master password open, as the login screen decides it: an
// unknown name and a wrong password give the same answer, none, after the same time (an unknown
// name costs one bcrypt check against a dummy hash, as a wrong password costs one).
// Throws what the lookup and the check throw (a token that does not open is not a mismatch).
std::optional<ProfileId> check_login(VaultDatabase& db, std::string_view username,
                                     const MasterPasswordCheck& matches);

}  // namespace vault
