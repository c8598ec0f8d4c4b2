#pragma once

#include <cstddef>
#include <string_view>

namespace vault {

// The first character of `text` when it starts with a strict UTF-8 sequence (no overlong form, no
// surrogate, nothing above U+10FFFF, not cut off); length 0 when it does not.
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;
};
Utf8Char decode_utf8(std::string_view text);

// Strict UTF-8 throughout, as decode_utf8 reads it.
bool is_valid_utf8(std::string_view text);

}  // namespace vault
