#include "vault/suggestion.h"

#include "vault/secure_random.h"

namespace vault {

std::string suggest_password(std::size_t length) {
    std::string suggestion;
    suggestion.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        suggestion += kSuggestionAlphabet[secure_random_below(kSuggestionAlphabet.size())];
    }
    return suggestion;
}

}  // namespace vault
