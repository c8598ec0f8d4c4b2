#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/csv.h"
#include "import/export_reader.h"

namespace importer {

// The fields of one CSV record, found by the names of the header's columns.
class CsvFields {
public:
    CsvFields(const std::vector<std::string>& header, CsvRecord& record) : header_(header), record_(record) {}
    // The field under `column`, empty when the header has no such column; `take` moves it out.
    const std::string& operator[](std::string_view column) const;
    std::string take(std::string_view column) const;
    // The field under the first of `columns` the header has (versions that name a column differently).
    std::string take_any(std::initializer_list<std::string_view> columns) const;
    std::size_t line() const { return record_.line; }
    // The fields past the header's last column, of the formats whose records may run on past it.
    std::vector<std::string> extra() const;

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
    // The columns, in order, of the files this exporter writes without a header line, none for an
    // exporter that always writes one. A file whose first line holds no version's columns is read so.
    virtual Header headerless_columns() const { return {}; }
    // Whether a record may have fewer fields than the header (the missing ones empty) or more, in a
    // file with or without its header line.
    virtual bool ragged(bool headerless) const { return headerless; }
    // How its fields quote.
    virtual CsvDialect dialect() const { return {}; }
    // Each record after the header, and whether it holds a value under a column no version has.
    void for_each_record(const ExportFile& file,
                         const std::function<void(const CsvFields&, bool unknown_values)>& each) const;

private:
    void check_columns(const std::vector<std::string>& header) const;
    std::string_view missing_column(const std::vector<std::string>& header) const;
    bool is_known(std::string_view column) const;
};

// A CSV exporter whose records are read one by one, each into a row or a skipped item.
class CsvExport : public CsvTable {
public:
    void read(const ExportFile& file, RowSink& sink) const override;

protected:
    virtual void read_record(const CsvFields& fields, RowSink& sink) const = 0;

    // The row of a record whose title (possibly empty) is the service, else its URL, and what of
    // `url` that drops: nothing where it says no more than the title.
    static ImportRow titled_row(const CsvFields& fields, std::string title, std::string url,
                                std::string username, std::string password, DropSet& dropped);
};

}  // namespace importer
