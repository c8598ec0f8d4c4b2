// Fuzzes the import's readers on arbitrary files, read as each format and as the recognised one: a file
// is either read or refused with an ImportError naming what is wrong, never anything else, and what is read
// is text: every service, username and password valid UTF-8, as the vault stores it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "import/formats.h"
#include "import/import_error.h"
#include "vault/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& name : importer::format_names()) {
        try {
            const importer::ParsedExport parsed = importer::parse_export(text, importer::format_named(name));
            for (const importer::ImportRow& row : parsed.rows) {
                fuzz::require(vault::is_valid_utf8(row.service) && vault::is_valid_utf8(row.username) &&
                                  vault::is_valid_utf8(row.password),
                              "a row that is not UTF-8");
            }
        } catch (const importer::ImportError&) {
            // refused, with a message
        } catch (...) {
            fuzz::fail("a failure that is no ImportError");
        }
    }
    return 0;
}
