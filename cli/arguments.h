#pragma once

#include <cstddef>
#include <string>

#include "import/formats.h"
#include "vault/database.h"

// Values typed on the command line, turned into what the commands take. Each failure is a UsageError
// that never repeats what was typed, since a mistyped command line may hold a password; only a record
// id made of digits alone is quoted.
namespace cli {

vault::RecordId record_id(const std::string& typed);
std::size_t whole_number(const std::string& typed, const std::string& option, std::size_t least,
                         std::size_t most);
importer::Format format_option(const std::string& typed);

}  // namespace cli
