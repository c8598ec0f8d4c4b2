#pragma once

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
