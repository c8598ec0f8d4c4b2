#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace vault {

// HMAC-SHA256 under one key, for many short messages. The key's inner and outer pad blocks are
// hashed once; each tag then costs the message's own blocks and one outer block, with no allocation
// and no look-up in OpenSSL's provider tables. The pad states are wiped when the object goes.
class HmacSha256 {
public:
    static constexpr std::size_t kTagSize = 32;

    explicit HmacSha256(std::span<const std::uint8_t> key);  // at most 64 bytes
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void tag(std::span<const std::uint8_t> data, std::uint8_t* out) const;

private:
    struct Pads;
    std::unique_ptr<Pads> pads_;
};

}  // namespace vault
