#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The CSV exports the import understands, told apart by their header lines.
enum class Format { Auto, Tessarine, KeePassXC, Chrome, Firefox, Bitwarden };

// The names --format takes, "auto" first.
const std::vector<std::string>& format_names();
Format format_named(const std::string& name);

// One credential of an export, with the line of the file its record starts on.
struct ImportRow {
    std::size_t line = 0;
    std::string service;
    std::string username;
    std::string password;
};

struct ParsedExport {
    Format format = Format::Auto;
    std::vector<ImportRow> rows;
    std::size_t not_logins = 0;  // Bitwarden items that are no login (notes, cards, identities)
};

// The credentials of a whole export file. The service is the entry's title or name where the format
// has one and it is not empty, else its URL. Throws CliError naming the line for text that is not
// UTF-8, malformed CSV, a record with another number of fields than the header, a header that names no
// known format (Auto) or lacks a column the chosen format needs.
ParsedExport parse_export(std::string_view text, Format format);

}  // namespace cli
