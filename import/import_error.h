#pragma once

// The import (this folder): the exports of other password managers and browsers read into rows
// (formats.h, which recognises the format and reads the file; readers/, one reader per exporter),
// the CSV, JSON and ZIP underneath them (csv.h, json_stream.h, zip_archive.h), read as untrusted input
// within the limits of import_limits.h, and the rows stored in the vault all or none (import_staging.h).
// It uses the vault core (vault/), expat, nlohmann/json and libzip alone: no Qt, no command line.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace importer {

// A file that cannot be imported, said in one line naming where and why, never a value it holds. When
// the fault is on a line of the text, the message starts "line N: " and line() is N, so that a reader
// that reads a part of a file on its own (a JSON document in a CSV field) can count it in the file.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ImportError(std::size_t line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

    std::optional<std::size_t> line() const { return line_; }

private:
    std::optional<std::size_t> line_;
};

}  // namespace importer
