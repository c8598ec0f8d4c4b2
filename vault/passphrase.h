#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vault {

// The EFF large word list: 7,776 words, one for each throw of five dice.
inline constexpr std::size_t kWordListSize = 7776;

// The words of a diceware list: one a line, each line the word alone or its dice number, a tab and the
// word (the EFF's own form). Throws std::invalid_argument unless it holds kWordListSize distinct words
// of printable ASCII without spaces, so that a truncated or foreign file never yields weak passphrases.
std::vector<std::string> parse_word_list(std::string_view text);

// `count` words drawn uniformly and independently from `words`, joined by `separator`.
std::string generate_passphrase(const std::vector<std::string>& words, std::size_t count,
                                std::string_view separator);

double passphrase_entropy_bits(std::size_t list_size, std::size_t count);

}  // namespace vault
