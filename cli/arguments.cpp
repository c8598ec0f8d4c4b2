#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "cli/cli_error.h"

namespace cli {
namespace {

bool all_digits(const std::string& typed) {
    return !typed.empty() && std::all_of(typed.begin(), typed.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

vault::RecordId record_id(const std::string& typed) {
    if (!all_digits(typed)) {
        throw UsageError("the record id must be a whole number, as ls lists it");
    }
    vault::RecordId id = 0;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), id);
    if (error != std::errc() || end != typed.data() + typed.size() || id < 1) {
        throw UsageError("the record id \"" + typed + "\" is out of range: ids run from 1 to " +
                         std::to_string(std::numeric_limits<vault::RecordId>::max()));
    }
    return id;
}

std::size_t whole_number(const std::string& typed, const std::string& option, std::size_t least,
                         std::size_t most) {
    std::size_t n = 0;
    const bool digits = all_digits(typed);
    const auto result = std::from_chars(typed.data(), typed.data() + typed.size(), n);
    if (!digits || result.ec != std::errc() || n < least || n > most) {
        throw UsageError(option + " takes a whole number from " + std::to_string(least) + " to " +
                         std::to_string(most));
    }
    return n;
}

importer::Format format_option(const std::string& typed) {
    const auto& names = importer::format_names();
    if (std::find(names.begin(), names.end(), typed) == names.end()) {
        std::string known;
        for (const std::string& name : names) {
            known += (known.empty() ? "" : ", ") + name;
        }
        throw UsageError("--format takes one of " + known);
    }
    return importer::format_named(typed);
}

}  // namespace cli
