#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

// One record of a CSV file and the line of the file it starts on (from 1).
struct CsvRecord {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

// How the fields of a CSV file quote: RFC 4180 alone, or as 1Password 7 for Mac writes them, where a
// backslash inside a quoted field stands before a quote or a backslash that is part of the value.
struct CsvDialect {
    bool backslash_escapes = false;
};

// RFC 4180 text: fields separated by commas, records by CRLF, LF or a lone CR (as old Mac programs
// write them); a field in double quotes may hold commas, line breaks and doubled quotes, which stand
// for one. A leading UTF-8 byte order mark and empty lines are passed over. Each record goes to
// `each` as soon as it is read. Throws ImportError naming the line for a quote inside an unquoted field,
// text after a closing quote, or a quoted field that is never closed.
void for_each_csv_record(std::string_view text, const std::function<void(CsvRecord&&)>& each,
                         CsvDialect dialect = {});
std::vector<CsvRecord> read_csv(std::string_view text);
// The first record alone (a header line), none for a text without any.
std::optional<CsvRecord> first_csv_record(std::string_view text);

// The number of the line `offset` is on (from 1), with CRLF, LF and a lone CR each ending a line.
std::size_t line_at(std::string_view text, std::size_t offset);

// One record as RFC 4180 writes it, CRLF included: a field is quoted when it holds a comma, a quote,
// a line break or leading or trailing blanks, its quotes doubled.
std::string csv_record(const std::vector<std::string_view>& fields);

}  // namespace importer
