#include "vault/passphrase.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "vault/secure_random.h"

namespace vault {
namespace {

std::string_view word_of_line(std::string_view line, std::size_t number) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
        const std::string_view dice = line.substr(0, tab);
        if (dice.empty() ||
            !std::all_of(dice.begin(), dice.end(), [](char c) { return c >= '1' && c <= '6'; })) {
            throw std::invalid_argument("line " + std::to_string(number) +
                                        " has no dice number before its tab");
        }
        line.remove_prefix(tab + 1);
    }
    if (line.empty() || !std::all_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < 0x7F; })) {
        throw std::invalid_argument("line " + std::to_string(number) + " is not one word of printable ASCII");
    }
    return line;
}

}  // namespace

std::vector<std::string> parse_word_list(std::string_view text) {
    std::vector<std::string> words;
    std::unordered_set<std::string_view> seen;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view word = word_of_line(text.substr(0, end), words.size() + 1);
        if (!seen.insert(word).second) {
            throw std::invalid_argument("the word \"" + std::string(word) + "\" is there twice");
        }
        words.emplace_back(word);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (words.size() != kWordListSize) {
        throw std::invalid_argument("it has " + std::to_string(words.size()) + " words instead of " +
                                    std::to_string(kWordListSize));
    }
    return words;
}

std::string generate_passphrase(const std::vector<std::string>& words, std::size_t count,
                                std::string_view separator) {
    std::string passphrase;
    for (std::size_t i = 0; i < count; ++i) {
        passphrase += i == 0 ? "" : separator;
        passphrase += words[secure_random_below(words.size())];
    }
    return passphrase;
}

double passphrase_entropy_bits(std::size_t list_size, std::size_t count) {
    return static_cast<double>(count) * std::log2(static_cast<double>(list_size));
}

}  // namespace vault
