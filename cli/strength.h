#pragma once

#include <string>

namespace cli {

// Passwords whose estimated strength is below this many bits count as weak. zxcvbn's estimate is
// log2 of the guesses a smart attacker needs; 2^40 guesses fall within hours to an offline attack on a
// leaked fast hash. Dictionary words with digits and symbols (Summer2024!) estimate below 20 bits, eight
// random lower-case letters about 38, a suggested 12-character password 55 to 70.
inline constexpr double kWeakBelowBits = 40.0;

// zxcvbn's strength estimate in bits; the service and username are words an attacker would try first.
double estimated_bits(const std::string& password, const std::string& service, const std::string& username);

}  // namespace cli
