#include "vault/password_generator.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "vault/secure_random.h"
#include "vault/suggestion.h"

namespace vault {
namespace {

struct NamedClass {
    bool CharacterChoice::*chosen;
    std::string_view name;
    std::string_view characters;
};
constexpr std::array<NamedClass, 4> kClasses{{
    {&CharacterChoice::lower, "lower-case letters", kSuggestionAlphabet.substr(0, 26)},
    {&CharacterChoice::upper, "capitals", kSuggestionAlphabet.substr(26, 26)},
    {&CharacterChoice::digits, "digits", kSuggestionAlphabet.substr(52, 10)},
    {&CharacterChoice::symbols, "symbols", kSuggestionAlphabet.substr(62)},
}};

std::string without_excluded(std::string_view characters, const CharacterChoice& choice) {
    std::string kept;
    for (const char c : characters) {
        const bool similar = choice.exclude_similar && kSimilarCharacters.find(c) != std::string_view::npos;
        if (!similar && choice.exclude.find(c) == std::string::npos) {
            kept += c;
        }
    }
    return kept;
}

bool has_every_class(const std::string& password, const std::array<int, 256>& class_of, std::size_t classes) {
    std::array<bool, 4> seen{};
    std::size_t found = 0;
    for (const char c : password) {
        const int k = class_of[static_cast<unsigned char>(c)];
        if (!seen[static_cast<std::size_t>(k)]) {
            seen[static_cast<std::size_t>(k)] = true;
            ++found;
        }
    }
    return found == classes;
}

}  // namespace

CharacterClasses character_classes(const CharacterChoice& choice) {
    CharacterClasses out;
    for (const NamedClass& c : kClasses) {
        if (!(choice.*c.chosen)) {
            continue;
        }
        out.classes.push_back(without_excluded(c.characters, choice));
        if (out.classes.back().empty()) {
            throw std::invalid_argument("the exclusions leave no " + std::string(c.name));
        }
    }
    if (out.classes.empty()) {
        out.classes.push_back(without_excluded(kSuggestionAlphabet, choice));
        if (out.classes.back().empty()) {
            throw std::invalid_argument("the exclusions leave no character to choose from");
        }
    }
    for (const std::string& c : out.classes) {
        out.alphabet += c;
    }
    return out;
}

std::string generate_password(const CharacterClasses& classes, std::size_t length) {
    if (length < classes.classes.size()) {
        throw std::invalid_argument("a length of " + std::to_string(length) + " cannot hold " +
                                    std::to_string(classes.classes.size()) + " character classes");
    }
    std::array<int, 256> class_of{};
    for (std::size_t k = 0; k < classes.classes.size(); ++k) {
        for (const char c : classes.classes[k]) {
            class_of[static_cast<unsigned char>(c)] = static_cast<int>(k);
        }
    }
    // Drawn in place, so that no copy of a rejected or accepted string is left behind.
    std::string password(length, '\0');
    do {
        for (char& c : password) {
            c = classes.alphabet[secure_random_below(classes.alphabet.size())];
        }
    } while (!has_every_class(password, class_of, classes.classes.size()));
    return password;
}

double password_entropy_bits(const CharacterClasses& classes, std::size_t length) {
    // Inclusion-exclusion over the sets of classes left out: the share of all strings over the
    // alphabet that miss none of them.
    const std::size_t k = classes.classes.size();
    const auto total = static_cast<double>(classes.alphabet.size());
    double share = 0;
    for (std::size_t left_out = 0; left_out < (std::size_t{1} << k); ++left_out) {
        double missing = 0;
        int sign = 1;
        for (std::size_t c = 0; c < k; ++c) {
            if (left_out & (std::size_t{1} << c)) {
                missing += static_cast<double>(classes.classes[c].size());
                sign = -sign;
            }
        }
        share += sign * std::pow((total - missing) / total, static_cast<double>(length));
    }
    return static_cast<double>(length) * std::log2(total) + std::log2(share);
}

}  // namespace vault
