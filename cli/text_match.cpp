#include "cli/text_match.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "cli/cli_error.h"

namespace cli {

std::string folded(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) {
        throw CliError("the Unicode tables (ICU) cannot be loaded");
    }
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    const icu::UnicodeString result = fold->normalize(text, status);
    if (U_FAILURE(status)) {
        throw CliError("a text cannot be compared: " + std::string(u_errorName(status)));
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool contains_folded(std::string_view text, const std::string& folded_part) {
    return folded(text).find(folded_part) != std::string::npos;
}

}  // namespace cli
