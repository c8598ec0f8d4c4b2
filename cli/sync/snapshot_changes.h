#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "cli/sync/merge.h"
#include "vault/token_cipher.h"

// What another vault changed between two of its snapshots (the base and the one there now), read from
// their database images. The images are two copies of one vault taken at two times: a record still
// there unchanged keeps its row, id and tokens, so only rows that differ are opened, and then only
// the unchanged records of the accounts those rows touch. Nothing holds every record at once.
namespace cli::sync {

struct PeerProfile {
    bool there = false;                 // the profile is in the snapshot
    std::string master_password_token;  // its token there
    std::string base_token;             // its token in the base, if the base had it
    PeerChanges changes;
};

// By profile name. Without a base, every record there is an addition. Throws UnusableSnapshot when an
// image is no database of the vault's tables.
std::map<std::string, PeerProfile> changes_between(std::optional<std::span<const std::uint8_t>> base,
                                                   std::span<const std::uint8_t> there,
                                                   const vault::TokenCipher& cipher);

}  // namespace cli::sync
