#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv.h"
#include "cli/export_reader.h"

namespace cli {

// The fields of one CSV record, found by the names of the header's columns.
class CsvFields {
public:
    CsvFields(const std::vector<std::string>& header, CsvRecord& record) : header_(header), record_(record) {}
    // The field under `column`, empty when the header has no such column; `take` moves it out.
    const std::string& operator[](std::string_view column) const;
    std::string take(std::string_view column) const;
    std::size_t line() const { return record_.line; }

private:
    const std::vector<std::string>& header_;
    CsvRecord& record_;
};

// A CSV exporter, told apart by its header line: the exact column names, in order, of each of its
// versions. Named with --format, any header holding the columns every version has is read, and a
// value under a column no version has is counted as a custom field the records do not keep.
class CsvTable : public ExportReader {
public:
    bool recognises(const ExportFile& file) const override;

protected:
    using Header = std::vector<std::string_view>;
    virtual const std::vector<Header>& headers() const = 0;
    // Each record after the header, and whether it holds a value under a column no version has.
    void for_each_record(const ExportFile& file,
                         const std::function<void(const CsvFields&, bool unknown_values)>& each) const;

private:
    void check_columns(const std::vector<std::string>& header) const;
    bool is_known(std::string_view column) const;
};

// A CSV exporter whose records are read one by one, each into a row or a skipped item.
class CsvExport : public CsvTable {
public:
    void read(const ExportFile& file, RowSink& sink) const override;

protected:
    virtual void read_record(const CsvFields& fields, RowSink& sink) const = 0;

    // The row of a record whose title (possibly empty) is the service, else its URL, and what of
    // `url` that drops.
    static ImportRow titled_row(const CsvFields& fields, std::string title, std::string url,
                                std::string username, std::string password, DropSet& dropped);
};

// Sets `kind` when `value` is not empty.
inline void drop_if(DropSet& dropped, Dropped kind, std::string_view value) {
    if (!value.empty()) {
        dropped.set(static_cast<std::size_t>(kind));
    }
}

}  // namespace cli
