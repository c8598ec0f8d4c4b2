#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vault {

// 26 lower-case letters, 26 capitals, 10 digits, then the 32 ASCII punctuation characters in code order.
inline constexpr std::string_view kSuggestionAlphabet =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "0123456789"
    "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
static_assert(kSuggestionAlphabet.size() == 94);
inline constexpr std::size_t kSuggestionLength = 12;

// A random password of `length` characters, each drawn uniformly and independently from the alphabet
// by the secure random source: the "Suggest Password" generator.
std::string suggest_password(std::size_t length = kSuggestionLength);

}  // namespace vault
