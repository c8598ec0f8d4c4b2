// 1Password 7 for Windows' CSV export: thirteen fixed columns in capitals, then two for each section
// and each field of a section any item has ("SECTION 1: NAME", "NAME 1: FIRST NAME"), so the header
// grows with the vault. Logins, identities, cards and notes share the rows.

#include <algorithm>
#include <cctype>

#include "import/readers/csv_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

// "SECTION 2: ADDRESS", "ADDRESS 1: ADDRESS", "1: CARDHOLDER NAME": a name whose part before ": "
// ends in the section's or the field's number.
bool is_section_column(std::string_view column) {
    const std::size_t colon = column.find(": ");
    return colon != std::string_view::npos && colon > 0 &&
           std::isdigit(static_cast<unsigned char>(column[colon - 1])) != 0;
}

class OnePassword7 : public CsvExport {
    Format format() const override { return Format::OnePassword7; }
    std::string_view name() const override { return "1password7"; }
    std::string_view title() const override { return "1Password 7 CSV"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {{"UUID", "TITLE", "USERNAME", "PASSWORD", "URL", "URLS",
                                                 "EMAIL", "MASTER-PASSWORD", "ACCOUNT-KEY", "SCOPE",
                                                 "AUTOSUBMIT", "TAGS", "NOTES"}};
        return all;
    }
    bool recognises(const ExportFile& file) const override {
        const Header& fixed = headers().front();
        return file.kind == ExportFile::Kind::Csv && file.header.size() >= fixed.size() &&
               std::equal(fixed.begin(), fixed.end(), file.header.begin()) &&
               std::all_of(file.header.begin() + static_cast<std::ptrdiff_t>(fixed.size()), file.header.end(),
                           [](const std::string& column) { return is_section_column(column); });
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        if (f["USERNAME"].empty() && f["PASSWORD"].empty() && f["URL"].empty()) {
            sink.skipped(Skipped::NotLogin);  // identities, cards, notes
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["NOTES"]);
        drop_if(dropped, Dropped::Tags, f["TAGS"]);
        drop_if(dropped, Dropped::Urls, !f["URLS"].empty() && f["URLS"] != f["URL"]);
        drop_if(dropped, Dropped::Emails, !f["EMAIL"].empty() && f["EMAIL"] != f["USERNAME"]);
        sink.row(
            titled_row(f, f.take("TITLE"), f.take("URL"), f.take("USERNAME"), f.take("PASSWORD"), dropped),
            dropped);
    }
};

}  // namespace

const ExportReader& one_password7() {
    static const OnePassword7 reader;
    return reader;
}

}  // namespace importer::readers
