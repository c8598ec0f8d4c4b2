#include "vault/utf8.h"

#include <cstdint>

namespace vault {

Utf8Char decode_utf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t b = p[0];
    if (b < 0x80) {
        return {b, 1};
    }
    std::size_t extra = 0;
    std::uint8_t lo = 0x80;  // allowed range of the second byte
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        if (b == 0xE0)
            lo = 0xA0;  // overlong
        if (b == 0xED)
            hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        if (b == 0xF0)
            lo = 0x90;  // overlong
        if (b == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        return {};
    }
    if (text.size() <= extra || p[1] < lo || p[1] > hi) {
        return {};
    }
    char32_t code_point = b & (0x3F >> extra);
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return {};
        }
        code_point = (code_point << 6) | (p[i] & 0x3F);
    }
    return {code_point, extra + 1};
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decode_utf8(text);
        if (c.length == 0) {
            return false;
        }
        text.remove_prefix(c.length);
    }
    return true;
}

}  // namespace vault
