/*
 * Reads CSV text in one forward pass and writes single records back. The reading functions run a
 * CsvReader over the caller's text, where read_record takes fields up to a line end and picks
 * read_quoted or read_plain by each field's first character. Position and line number move on
 * together so that errors can name the line. The text is only viewed, so it must outlive the call.
 */
#include "import/csv.h"

#include <optional>

#include "import/import_error.h"
#include "import/import_limits.h"

namespace importer {
namespace {

class CsvReader {
public:
    explicit CsvReader(std::string_view text, CsvDialect dialect = {}) : text_(text), dialect_(dialect) {
        if (text_.starts_with("\xEF\xBB\xBF")) {
            text_.remove_prefix(3);
        }
    }

    void read_all(const std::function<void(CsvRecord&&)>& each) {
        while (pos_ < text_.size()) {
            if (at_line_end()) {
                skip_line_end();  // an empty line holds no record
                continue;
            }
            each(read_record());
        }
    }

    std::optional<CsvRecord> read_first() {
        while (pos_ < text_.size() && at_line_end()) {
            skip_line_end();
        }
        return pos_ < text_.size() ? std::optional<CsvRecord>(read_record()) : std::nullopt;
    }

private:
    CsvRecord read_record() {
        CsvRecord record{line_, {}};
        record_start_ = pos_;
        record_line_ = line_;
        for (;;) {
            // Tested before a field is read, so 1024 fields pass and the start of a 1025th throws.
            if (record.fields.size() == limits::kFields) {
                throw ImportError(record.line,
                                  "more than " + std::to_string(limits::kFields) + " fields in one record");
            }
            // At the end of the text peek() gives '\0' and read_plain returns an empty field, so a
            // text ending in "a," yields two fields, the second empty.
            record.fields.push_back(peek() == '"' ? read_quoted() : read_plain());
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            skip_line_end();
            return record;
        }
    }

    std::string read_plain() {
        std::string field;
        while (pos_ < text_.size() && text_[pos_] != ',' && !at_line_end()) {
            if (text_[pos_] == '"') {
                fail("a double quote inside a field that does not start with one");
            }
            field += text_[pos_++];
            check_length();
        }
        return field;
    }

    std::string read_quoted() {
        // Kept because line_ moves on with the line breaks inside the quotes, while the error for
        // an unclosed field names the line it opened on.
        const std::size_t first_line = line_;
        std::string field;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) {
                throw ImportError(first_line, "a quoted field is never closed");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                // A quote ends the field unless another follows; then the second is skipped and
                // the first is added below, so "a""b" gives a"b.
                if (peek() != '"') {
                    break;
                }
                ++pos_;
            } else if (c == '\\' && dialect_.backslash_escapes && (peek() == '"' || peek() == '\\')) {
                // Takes the escaped character and drops the backslash, so \" does not close the
                // field. A backslash before anything else stays in the value.
                field += text_[pos_++];
                check_length();
                continue;
            } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
                // Of a CRLF pair only the LF counts, so the pair is one line.
                ++line_;
            }
            field += c;
            check_length();
        }
        if (pos_ < text_.size() && text_[pos_] != ',' && !at_line_end()) {
            fail("text after the closing quote of a field");
        }
        return field;
    }

    // A record past the limit is refused before its field has grown any further.
    void check_length() const {
        // Measures source bytes since the record began, quotes, commas and earlier fields
        // included, not the length of the decoded field.
        if (pos_ - record_start_ > limits::kRecordBytes) {
            throw ImportError(record_line_,
                              "a record longer than " + std::to_string(limits::kRecordBytes >> 20) + " MiB");
        }
    }

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    // Needs pos_ inside the text, so callers test that first.
    bool at_line_end() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }
    void skip_line_end() {
        if (pos_ < text_.size()) {
            // compare() clamps to what is left, so a CR as the last character moves one step, not
            // two.
            pos_ += text_.compare(pos_, 2, "\r\n") == 0 ? 2 : 1;
            ++line_;
        }
    }
    [[noreturn]] void fail(const std::string& what) const { throw ImportError(line_, what); }

    std::string_view text_;
    CsvDialect dialect_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t record_start_ = 0;
    std::size_t record_line_ = 1;
};

// An empty field goes unquoted; testing for it first also guards front() and back().
bool needs_quotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos ||
           (!field.empty() &&
            (field.front() == ' ' || field.back() == ' ' || field.front() == '\t' || field.back() == '\t'));
}

}  // namespace

void for_each_csv_record(std::string_view text, const std::function<void(CsvRecord&&)>& each,
                         CsvDialect dialect) {
    CsvReader(text, dialect).read_all(each);
}

std::optional<CsvRecord> first_csv_record(std::string_view text) {
    return CsvReader(text).read_first();
}

std::vector<CsvRecord> read_csv(std::string_view text) {
    std::vector<CsvRecord> records;
    for_each_csv_record(text, [&records](CsvRecord&& r) { records.push_back(std::move(r)); });
    return records;
}

std::size_t line_at(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
        }
    }
    return line;
}

std::string csv_record(const std::vector<std::string_view>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (!needs_quotes(fields[i])) {
            out += fields[i];
            continue;
        }
        out += '"';
        for (const char c : fields[i]) {
            out += c;
            if (c == '"') {
                out += '"';
            }
        }
        out += '"';
    }
    out += "\r\n";
    return out;
}

}  // namespace importer
