#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vault/hmac_sha256.h"

namespace importer {

// The fingerprint of a credential: a keyed hash (HMAC-SHA256 under a random key of this run, cut to
// 128 bits) of its service, username and password, each prefixed by its length so no two credentials
// share one. No password is kept, and equal fingerprints are equal credentials.
class CredentialPrints {
public:
    using Print = std::array<std::uint8_t, 16>;
    CredentialPrints();
    Print of(std::string_view service, std::string_view username, std::string_view password) const;

private:
    vault::HmacSha256 mac_;
};

}  // namespace importer
