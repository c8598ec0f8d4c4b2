/*
 * Reads CSV records by column name and turns them into rows. for_each_record() settles which
 * columns apply, from the file's own header or an exporter's fixed order, checks the width of each
 * record and hands it on as a CsvFields. CsvExport::read() passes that to read_record(), with a
 * sink in between that adds the drop for values under unknown columns. A CsvFields only refers to
 * the header and the record, so it must not be kept after the callback returns.
 */
#include "import/readers/csv_export.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "import/import_error.h"

namespace importer {

// A column's position in the header is its index in the record, which for_each_record() has padded
// to at least the header's width. Where a name occurs twice, the first column counts.
const std::string& CsvFields::operator[](std::string_view column) const {
    static const std::string none;
    const auto it = std::find(header_.begin(), header_.end(), column);
    return it == header_.end() ? none : record_.fields[static_cast<std::size_t>(it - header_.begin())];
}

// Const, yet it changes the record, which is held by reference. Look at a field with operator[]
// before taking it, as its text is gone afterwards.
std::string CsvFields::take(std::string_view column) const {
    const auto it = std::find(header_.begin(), header_.end(), column);
    return it == header_.end() ? std::string()
                               : std::move(record_.fields[static_cast<std::size_t>(it - header_.begin())]);
}

// The header decides, not the value: if the first name is a column whose field is empty, the
// result is empty even when a later name has text.
std::string CsvFields::take_any(std::initializer_list<std::string_view> columns) const {
    for (const std::string_view column : columns) {
        if (std::find(header_.begin(), header_.end(), column) != header_.end()) {
            return take(column);
        }
    }
    return {};
}

std::vector<std::string> CsvFields::extra() const {
    // The min() keeps the start within the record when it is shorter than the header. With 6
    // columns, a record of 8 fields gives the last 2, and one of 6 gives none.
    return {
        record_.fields.begin() + static_cast<std::ptrdiff_t>(std::min(header_.size(), record_.fields.size())),
        record_.fields.end()};
}

bool CsvTable::recognises(const ExportFile& file) const {
    if (file.kind != ExportFile::Kind::Csv) {
        return false;
    }
    const auto& versions = headers();
    return std::any_of(versions.begin(), versions.end(), [&file](const Header& header) {
        // The same names in the same order and number; one extra column is enough to fail here,
        // though for_each_record() would still read such a file.
        return std::equal(header.begin(), header.end(), file.header.begin(), file.header.end());
    });
}

bool CsvTable::is_known(std::string_view column) const {
    const auto& versions = headers();
    return std::any_of(versions.begin(), versions.end(), [column](const Header& header) {
        return std::find(header.begin(), header.end(), column) != header.end();
    });
}

// The first column every version has that the header lacks, empty for none.
std::string_view CsvTable::missing_column(const std::vector<std::string>& header) const {
    const auto& versions = headers();
    // Walking the first version is enough, since a column that every version has must be in it
    // too. headers() must therefore hold at least one version.
    for (const std::string_view column : versions.front()) {
        const bool everywhere = std::all_of(versions.begin(), versions.end(), [column](const Header& h) {
            return std::find(h.begin(), h.end(), column) != h.end();
        });
        if (everywhere && std::find(header.begin(), header.end(), column) == header.end()) {
            return column;
        }
    }
    return {};
}

// Every column all versions have must be there; the rest may be missing or in another order.
void CsvTable::check_columns(const std::vector<std::string>& header) const {
    const std::string_view missing = missing_column(header);
    if (!missing.empty()) {
        throw ImportError(1, "the header has no column \"" + std::string(missing) + "\", which " +
                                 std::string(title()) + " exports have");
    }
}

void CsvTable::for_each_record(const ExportFile& file,
                               const std::function<void(const CsvFields&, bool)>& each) const {
    const Header positional = headerless_columns();
    // An exporter with no headerless form is always taken to have a header, so that a wrong one is
    // reported by check_columns(). For the others, a first line lacking a shared column is read as
    // data.
    const bool has_header = positional.empty() || missing_column(file.header).empty();
    const std::vector<std::string> header =
        has_header ? file.header : std::vector<std::string>(positional.begin(), positional.end());
    if (has_header) {
        check_columns(header);
    }
    std::vector<std::size_t> unknown;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!is_known(header[i])) {
            unknown.push_back(i);
        }
    }
    const std::size_t width = header.size();
    bool skip = has_header;
    for_each_csv_record(
        file.text,
        [&](CsvRecord&& record) {
            // True for the first record only, and only when there is a header; without one the
            // first record is data and must be handed on.
            if (std::exchange(skip, false)) {
                return;  // the header
            }
            if (record.fields.size() != width && !ragged(!has_header)) {
                throw ImportError(record.line, std::to_string(record.fields.size()) +
                                                   " fields where the header has " + std::to_string(width));
            }
            // Padding makes every header index valid, for the lookups in CsvFields and for the
            // unknown columns below. Longer records are not cut, so that extra() can return the
            // rest.
            if (record.fields.size() < width) {
                record.fields.resize(width);
            }
            const bool unknown_values = std::any_of(unknown.begin(), unknown.end(), [&record](std::size_t i) {
                return !record.fields[i].empty();
            });
            each(CsvFields(header, record), unknown_values);
        },
        dialect());
}

namespace {

// Adds what the columns no version has held to each row's drops.
struct WithUnknown : RowSink {
    RowSink& inner;
    bool unknown_values = false;
    explicit WithUnknown(RowSink& s) : inner(s) {}
    void row(ImportRow&& row, const DropSet& dropped) override {
        DropSet all = dropped;
        if (unknown_values) {
            all.set(static_cast<std::size_t>(Dropped::CustomFields));
        }
        inner.row(std::move(row), all);
    }
    void skipped(Skipped why) override { inner.skipped(why); }
    void lost(const DropSet& held) override { inner.lost(held); }
};

}  // namespace

void CsvExport::read(const ExportFile& file, RowSink& sink) const {
    WithUnknown with_unknown(sink);
    for_each_record(file, [&](const CsvFields& fields, bool unknown_values) {
        // Set anew before each record, as the one wrapper serves the whole file and would
        // otherwise carry the last record's flag into the next row.
        with_unknown.unknown_values = unknown_values;
        read_record(fields, with_unknown);
    });
}

ImportRow CsvExport::titled_row(const CsvFields& fields, std::string title, std::string url,
                                std::string username, std::string password, DropSet& dropped) {
    // With no title the URL becomes the title and no URL drop is set. With one, the URL is left
    // out of the row, and the drop is set if it says more than the title.
    if (title.empty()) {
        title = std::move(url);
    } else {
        drop_if(dropped, Dropped::Urls, !url_adds_nothing(title, url));
    }
    return {fields.line(), std::move(title), std::move(username), std::move(password)};
}

}  // namespace importer
