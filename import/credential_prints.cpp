/*
 * Joins a credential's parts into one text and cuts its HMAC tag to a 16-byte print. The key is
 * drawn in the constructor, so prints compare only within one CredentialPrints object.
 */
#include "import/credential_prints.h"

#include <cstring>
#include <string>

#include "vault/secure_random.h"
#include "vault/wiped.h"

namespace importer {
namespace {

std::array<std::uint8_t, 32> random_key() {
    std::array<std::uint8_t, 32> key{};
    vault::secure_random_bytes(key);
    return key;
}

}  // namespace

CredentialPrints::CredentialPrints() : mac_(random_key()) {}

CredentialPrints::Print CredentialPrints::of(std::string_view service, std::string_view username,
                                             std::string_view password) const {
    std::string text;
    // The 64 spare bytes cover three lengths of at most 20 digits each and their colons, 63 in
    // all.
    text.reserve(service.size() + username.size() + password.size() + 64);  // never moved: wiped once
    for (const std::string_view part : {service, username, password}) {
        // ("ab", "c") gives 2:ab1:c, ("a", "bc") gives 1:a2:bc.
        text += std::to_string(part.size()) + ':';
        text += part;
    }
    const vault::Wiped joined(std::move(text));
    std::array<std::uint8_t, vault::HmacSha256::kTagSize> tag{};
    mac_.tag({reinterpret_cast<const std::uint8_t*>(joined.str().data()), joined.str().size()}, tag.data());
    Print print{};
    std::memcpy(print.data(), tag.data(), print.size());
    return print;
}

}  // namespace importer
