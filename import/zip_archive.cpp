#include "import/zip_archive.h"

#include <zip.h>

#include <memory>

#include "import/import_error.h"

namespace importer {
namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using File = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

Archive open_archive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source) {
            zip_source_free(source);
        }
        throw ImportError("the ZIP archive cannot be read: " + why);
    }
    zip_error_fini(&error);
    return {archive, &zip_discard};
}

// The whole file, a chunk at a time, never more than `limit` bytes: a declared size may lie.
vault::Wiped read_all(zip_t* archive, zip_int64_t index, const std::string& name, std::size_t limit) {
    File file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
            throw ImportError("\"" + name +
                              "\" in the ZIP archive is encrypted; export it again without a password");
        }
        throw ImportError("\"" + name + "\" in the ZIP archive cannot be read: " + zip_strerror(archive));
    }
    std::string content;
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            vault::Wiped wipe(std::move(content));
            throw ImportError("\"" + name +
                              "\" in the ZIP archive cannot be read: " + zip_file_strerror(file.get()));
        }
        if (n == 0) {
            return vault::Wiped(std::move(content));
        }
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            vault::Wiped wipe(std::move(content));
            throw ImportError("\"" + name + "\" in the ZIP archive is larger than " +
                              std::to_string(limit >> 20) + " MiB uncompressed, more than an import reads");
        }
        if (content.capacity() < content.size() + static_cast<std::size_t>(n)) {
            vault::Wiped old(std::move(content));  // growing copies: the old block is wiped, not just freed
            content.reserve(std::max<std::size_t>(2 * old.str().capacity(), old.str().size() + sizeof chunk));
            content.assign(old.str());
        }
        content.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool is_zip_archive(std::string_view bytes) {
    return bytes.starts_with(std::string_view("PK\x03\x04", 4));
}

std::optional<ArchiveMember> read_zip_member(std::string_view archive, const std::vector<std::string>& names,
                                             std::size_t limit) {
    const Archive zip = open_archive(archive);
    for (const std::string& name : names) {
        const zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), 0);
        if (index >= 0) {
            return ArchiveMember{name, read_all(zip.get(), index, name, limit)};
        }
    }
    return std::nullopt;
}

}  // namespace importer
