// The two CSV exports of 1Password 7, which have nothing in common. Logins, identities, cards and notes
// share the rows of each.
//
// For Windows: thirteen fixed columns in capitals, then two for each section and each field of a
// section any item has ("SECTION 1: NAME", "NAME 1: FIRST NAME"), so the header grows with the vault.
//
// For Mac: ten fixed columns ("Title", "Username", "Created Date", ...) sorted in among one for each
// field of every item template ("label(name)": "first name(firstname)", "member ID
// (additional)(additional_no)"), and a comma ending every line, so an empty column last. Inside a
// quoted field a backslash escapes a quote instead of a doubled quote; tags are written as a set's
// description over several lines ("{(\n    \"Work\"\n)}", "{(\n)}" for none), dates as Unix times.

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

// "first name(firstname)": a label, then a field's name in brackets.
bool is_template_column(std::string_view column) {
    const std::size_t open = column.rfind('(');
    return column.size() > 3 && column.back() == ')' && open != std::string_view::npos && open > 0 &&
           open + 2 < column.size();
}

class OnePassword7Mac : public CsvExport {
    Format format() const override { return Format::OnePassword7Mac; }
    std::string_view name() const override { return "1password7-mac"; }
    std::string_view title() const override { return "1Password 7 for Mac CSV"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {{"Created Date", "Modified Date", "Notes", "Password",
                                                 "Scope", "Tags", "Title", "Type", "URL", "Username"}};
        return all;
    }
    CsvDialect dialect() const override { return {true}; }
    // Each fixed column once, every other one a template's, but for an empty one last.
    bool recognises(const ExportFile& file) const override {
        if (file.kind != ExportFile::Kind::Csv) {
            return false;
        }
        const Header& fixed = headers().front();
        const auto& header = file.header;
        const auto end = !header.empty() && header.back().empty() ? header.end() - 1 : header.end();
        return std::all_of(
                   fixed.begin(), fixed.end(),
                   [&](std::string_view column) { return std::count(header.begin(), end, column) == 1; }) &&
               std::all_of(header.begin(), end, [&fixed](const std::string& column) {
                   return is_template_column(column) ||
                          std::find(fixed.begin(), fixed.end(), column) != fixed.end();
               });
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        const std::string& type = f["Type"];
        if (type != "Login" && type != "Password") {
            sink.skipped(Skipped::NotLogin);  // identities, cards, notes, servers, ...
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["Notes"]);
        drop_if(dropped, Dropped::Tags, f["Tags"] != "{(\n)}" && f["Tags"] != "{(\r\n)}" ? f["Tags"] : "");
        sink.row(
            titled_row(f, f.take("Title"), f.take("URL"), f.take("Username"), f.take("Password"), dropped),
            dropped);
    }
};

}  // namespace

const ExportReader& one_password7() {
    static const OnePassword7 reader;
    return reader;
}

const ExportReader& one_password7_mac() {
    static const OnePassword7Mac reader;
    return reader;
}

}  // namespace importer::readers
