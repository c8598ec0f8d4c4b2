#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/wiped.h"

namespace importer {

// Whether the bytes are a ZIP archive (its first local header's signature).
bool is_zip_archive(std::string_view bytes);

// One file of a ZIP archive held in memory, read with libzip: the first of `names` the archive holds,
// and its name. None when it holds none of them. Throws ImportError for an archive libzip cannot read,
// a file encrypted with a password, or one whose content is larger than `limit` bytes (however large
// the archive says it is: the reading stops there).
struct ArchiveMember {
    std::string name;
    vault::Wiped content;
};
std::optional<ArchiveMember> read_zip_member(std::string_view archive, const std::vector<std::string>& names,
                                             std::size_t limit);

}  // namespace importer
