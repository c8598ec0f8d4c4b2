#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One record of a CSV file and the line of the file it starts on (from 1).
struct CsvRecord {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

// RFC 4180 text: fields separated by commas, records by CRLF or LF; a field in double quotes may hold
// commas, line breaks and doubled quotes, which stand for one. A leading UTF-8 byte order mark and
// empty lines are passed over. Throws CliError naming the line for a quote inside an unquoted field,
// text after a closing quote, or a quoted field that is never closed.
std::vector<CsvRecord> read_csv(std::string_view text);

// One record as RFC 4180 writes it, CRLF included: a field is quoted when it holds a comma, a quote,
// a line break or leading or trailing blanks, its quotes doubled.
std::string csv_record(const std::vector<std::string_view>& fields);

}  // namespace cli
