#pragma once

#include <string>
#include <string_view>

namespace cli {

// A text in the form names are compared in: Unicode's NFKC_Casefold, which folds case fully (as
// "Straße" and "STRASSE", "ΣΊΣΥΦΟΣ" and "σίσυφος" fold alike) and also makes composed and decomposed
// accents, full-width letters and ligatures alike. Bytes that are not UTF-8 become U+FFFD.
std::string folded(std::string_view utf8);

// Whether `text` contains `part`, both compared folded (the second folded already).
bool contains_folded(std::string_view text, const std::string& folded_part);

}  // namespace cli
