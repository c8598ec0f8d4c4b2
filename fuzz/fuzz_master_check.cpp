// Fuzzes the master-password check on arbitrary stored values. The input is
//
//     <stored value> "\n" <typed password>
//
// split at its last line break (no line break: all of it is the stored value and the typed password
// is empty). The stored value is wrapped in a valid token under the fixed key, as the vault stores
// it, so every input gets past decryption to the bcrypt-format gate and, if it passes, to crypt().
// The check may answer true or false or throw vault::VaultError; anything else is a fault, and so is
// an answer for a stored value that is not a bcrypt hash, an InvalidToken for a token that is valid,
// an answer other than crypt()'s, or a match for a typed password that holds a NUL byte.

#include <crypt.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "vault/errors.h"
#include "vault/master_password.h"

namespace {

// Inputs that pass the format gate run a real bcrypt, whose time doubles with each step of the cost.
// Costs 04 to 06 take a few milliseconds and are run; costs 07 to 31 would take from tens of
// milliseconds to hours and are skipped to keep throughput. Costs below 04 and above 31 are run:
// crypt() refuses them at once, which is a path worth exercising.
constexpr int kMaxCostRun = 6;

// The modular crypt form of a bcrypt hash, written out here independently of vault::is_bcrypt_hash:
// "$2a$", "$2b$" or "$2y$", two decimal digits of cost, "$", then 53 characters of ./A-Za-z0-9.
bool bcrypt_form(std::string_view v) {
    constexpr std::string_view kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::string_view kDecimal = "0123456789";
    return v.size() == 60 && (v.starts_with("$2a$") || v.starts_with("$2b$") || v.starts_with("$2y$")) &&
           kDecimal.find(v[4]) != std::string_view::npos && kDecimal.find(v[5]) != std::string_view::npos &&
           v[6] == '$' && v.find_first_not_of(kAlphabet, 7) == std::string_view::npos;
}

int cost_of(std::string_view hash) {
    return (hash[4] - '0') * 10 + (hash[5] - '0');
}

bool skipped_for_cost(std::string_view stored) {
    const int cost = cost_of(stored);
    return cost > kMaxCostRun && cost <= 31;
}

// What crypt() itself makes of the typed password under this setting, for comparing answers.
std::string reference_crypt(const std::string& typed, const std::string& setting) {
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(typed.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    return result ? std::string(result) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.rfind('\n');
    const std::string stored(split == std::string_view::npos ? input : input.substr(0, split));
    const std::string typed(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    const bool looks_like_bcrypt = bcrypt_form(stored);
    fuzz::require(vault::is_bcrypt_hash(stored) == looks_like_bcrypt, "is_bcrypt_hash misjudged the format");
    if (looks_like_bcrypt && skipped_for_cost(stored)) {
        return 0;
    }

    std::string token;
    try {
        token = fuzz::cipher().encrypt(vault::as_bytes(stored));
    } catch (...) {
        fuzz::fail_unexpected_exception("encrypt of the stored value");
    }

    bool answer = false;
    try {
        answer = vault::check_master_password(fuzz::cipher(), typed, token);
    } catch (const vault::InvalidToken&) {
        fuzz::fail("a valid token was reported as invalid");
    } catch (const vault::VaultError&) {
        // Refused: not a bcrypt hash, or crypt() rejected the setting (a cost out of range, say).
        return 0;
    } catch (...) {
        fuzz::fail_unexpected_exception("check_master_password");
    }

    // An answer at all means the stored value passed the gate and crypt() produced a hash.
    fuzz::require(looks_like_bcrypt, "a stored value that is not a bcrypt hash got an answer");
    // crypt() reads the password as a C string and would see only the part before a NUL, so without
    // a guard "ab\0cd" would open the profile whose password is "ab". Such a password never matches.
    if (typed.find('\0') != std::string::npos) {
        fuzz::require(!answer, "a typed password holding a NUL matched the hash of its part before the NUL");
        return 0;
    }
    fuzz::require(answer == (reference_crypt(typed, stored) == stored),
                  "the answer differs from what crypt() gives for the stored hash");
    return 0;
}
