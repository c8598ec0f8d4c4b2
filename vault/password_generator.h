#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vault {

// Characters told apart badly in many fonts, left out on request.
inline constexpr std::string_view kSimilarCharacters = "0O1lI|";

// What a generated password is made of: the chosen character classes, less the excluded characters.
// With no class chosen, it is the "Suggest Password" alphabet as one class.
struct CharacterChoice {
    bool lower = false;
    bool upper = false;
    bool digits = false;
    bool symbols = false;
    bool exclude_similar = false;
    std::string exclude;
};

// The classes a password is drawn from: every character of each may come at any place, and each class
// appears at least once. No character is in two classes.
struct CharacterClasses {
    std::vector<std::string> classes;
    std::string alphabet;  // all the classes together
};

// Throws std::invalid_argument, naming the class, when the exclusions leave a chosen class empty.
CharacterClasses character_classes(const CharacterChoice& choice);

// A password of `length` characters, uniform over every string of that length over the alphabet that
// has each class at least once: whole strings are drawn uniformly and drawn again until they do.
// Throws std::invalid_argument when length is below the number of classes.
std::string generate_password(const CharacterClasses& classes, std::size_t length);

// log2 of the number of passwords generate_password can give, each as likely: the strength of one
// whose way of making is known to an attacker.
double password_entropy_bits(const CharacterClasses& classes, std::size_t length);

}  // namespace vault
