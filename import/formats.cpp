/*
 * Turns the bytes of an export into login rows and counts of what was left out. parse_export
 * unpacks the document if the text is a ZIP archive, then parse_document checks the encoding,
 * works out the kind and header, picks a reader and lets it push its finds into a Counter. The
 * Counter tallies drops and skips and passes each row straight to the caller's function. The same
 * reader list serves recognition, the names a format can be chosen by and the error messages.
 */
#include "import/formats.h"

#include <algorithm>

#include "import/csv.h"
#include "import/import_error.h"
#include "import/import_limits.h"
#include "import/readers/json_export.h"
#include "import/readers/readers.h"
#include "import/zip_archive.h"
#include "vault/utf8.h"

namespace importer {
namespace {

// The order in which they are listed; no two recognise the same file.
const std::vector<const ExportReader*>& all_readers() {
    static const std::vector<const ExportReader*> all = {
        &readers::keepassxc_csv(),
        &readers::keepassxc_xml(),
        &readers::keepass1(),
        &readers::keepassx(),
        &readers::bitwarden_csv(),
        &readers::bitwarden_json(),
        &readers::chrome(),
        &readers::firefox(),
        &readers::apple(),
        &readers::proton_pass(),
        &readers::proton_pass_json(),
        &readers::one_password(),
        &readers::one_password4(),
        &readers::one_password7(),
        &readers::one_password7_mac(),
        &readers::one_password_1pux(),
        &readers::one_password_1pif(),
        &readers::lastpass(),
        &readers::dashlane(),
        &readers::dashlane_json(),
        &readers::nordpass(),
        &readers::keeper(),
        &readers::keeper_json(),
        &readers::roboform(),
        &readers::enpass(),
        &readers::psono(),
        &readers::tessarine(),
    };
    return all;
}

// Where the two ZIP exports keep their document.
const std::vector<std::string> kArchiveDocuments = {"export.data", "Proton Pass/data.json"};

// The whole text is checked first, and lines are searched only after that fails, to find the one
// to name. CR and LF are never part of a longer UTF-8 sequence, so splitting there cannot break a
// valid character, and the bad bytes lie within one of the pieces.
void require_utf8_lines(std::string_view text) {
    if (vault::is_valid_utf8(text)) {
        return;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        // min() turns npos into the text's size, so a last line without a break is checked too.
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (!vault::is_valid_utf8(text.substr(start, end - start))) {
            throw ImportError(line_at(text, start), "the text is not UTF-8");
        }
        // A CRLF leaves an empty piece between its two characters; the reported number is still
        // right, as line_at counts the pair once.
        start = end + 1;
    }
}

// Goes by the first character that is not blank. Empty or blank text counts as Csv, which leads to
// the "file is empty" error in parse_document.
ExportFile::Kind kind_of(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) {
        return ExportFile::Kind::Json;
    }
    if (first != std::string_view::npos && text[first] == '<') {
        return ExportFile::Kind::Xml;
    }
    return ExportFile::Kind::Csv;
}

ExportFile export_file(std::string_view text) {
    // Removed before kind_of looks at the text: with the mark in place, a JSON document would
    // begin with \xEF and be taken for CSV.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    ExportFile file;
    file.text = text;
    file.kind = kind_of(text);
    if (file.kind == ExportFile::Kind::Csv) {
        // A malformed first record throws here, before any reader is chosen. The header is read
        // without backslash escapes, whatever the format.
        if (auto header = first_csv_record(text)) {
            file.header = std::move(header->fields);
        }
    }
    return file;
}

std::string known_formats() {
    std::string list;
    for (const ExportReader* reader : all_readers()) {
        list += (list.empty() ? "" : ", ") + std::string(reader->title()) + " (" +
                std::string(reader->name()) + ")";
    }
    return list;
}

// The readers in the order they try to recognise a file: 1PIF's first, as its file is several JSON
// documents one after another, which every other JSON reader's stream refuses as not JSON.
const std::vector<const ExportReader*>& recognising_readers() {
    static const std::vector<const ExportReader*> ordered = [] {
        // Works on a copy, so the order used for listing formats stays as it is.
        std::vector<const ExportReader*> all = all_readers();
        std::stable_partition(all.begin(), all.end(),
                              [](const ExportReader* r) { return r->format() == Format::OnePassword1Pif; });
        return all;
    }();
    return ordered;
}

const ExportReader& choose_reader(const ExportFile& file, Format format) {
    for (const ExportReader* reader : recognising_readers()) {
        // A named format is taken without asking recognises(), which is how a file without a
        // header line can be read. With Auto the first reader to recognise the file wins.
        if (format == Format::Auto ? reader->recognises(file) : reader->format() == format) {
            return *reader;
        }
    }
    if (file.kind == ExportFile::Kind::Json) {
        readers::check_json(file.text);  // text that is not JSON at all says where
    }
    const char* what = file.kind == ExportFile::Kind::Csv    ? "the header is that of no export format"
                       : file.kind == ExportFile::Kind::Json ? "the JSON document is no export"
                                                             : "the XML document is no export";
    const char* headerless =
        file.kind == ExportFile::Kind::Csv
            ? "; a file without a header line is read with --format keeper (Keeper's CSV) "
              "or --format dashlane (Dashlane's older CSV)"
            : "";
    const std::string message =
        std::string(what) + " known here; known are " + known_formats() + "; --format names one" + headerless;
    if (file.kind == ExportFile::Kind::Csv) {
        throw ImportError(1, message);
    }
    throw ImportError(message);
}

// Hands on what the reader yields and counts what it skips and drops.
struct Counter : RowSink {
    // Both members are references, so the Counter must not outlive the ParsedExport it fills or
    // the function it calls.
    ParsedExport& parsed;
    const std::function<void(ImportRow&&)>& each;
    Counter(ParsedExport& p, const std::function<void(ImportRow&&)>& e) : parsed(p), each(e) {}
    void row(ImportRow&& row, const DropSet& dropped) override {
        parsed.dropped.add(dropped);
        each(std::move(row));
    }
    // The conditional yields the counter itself, not a copy, so ++ changes the chosen one.
    void skipped(Skipped why) override { ++(why == Skipped::NotLogin ? parsed.not_logins : parsed.in_trash); }
    void lost(const DropSet& held) override { parsed.dropped.add(held); }
};

std::string_view without_scheme_and_slash(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos && scheme_end > 0 &&
        url.substr(0, scheme_end)
                .find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
            std::string_view::npos) {
        url.remove_prefix(scheme_end + 3);
    }
    while (url.ends_with('/')) {
        url.remove_suffix(1);
    }
    return url;
}

}  // namespace

bool url_adds_nothing(std::string_view service, std::string_view url) {
    return url.empty() || without_scheme_and_slash(service) == without_scheme_and_slash(url);
}

const std::vector<std::string>& format_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"auto"};
        for (const ExportReader* reader : all_readers()) {
            all.emplace_back(reader->name());
        }
        return all;
    }();
    return names;
}

Format format_named(const std::string& name) {
    for (const ExportReader* reader : all_readers()) {
        if (name == reader->name()) {
            return reader->format();
        }
    }
    // Any name that matches no reader gives Auto, so a caller that must refuse unknown names
    // checks them against format_names() first.
    return Format::Auto;
}

void DropCounts::add(const DropSet& dropped) {
    for (std::size_t i = 0; i < of.size(); ++i) {
        // An item adds at most one to each kind, however many notes or tags it had.
        of[i] += dropped[i] ? 1 : 0;
    }
}

bool DropCounts::any() const {
    return std::any_of(of.begin(), of.end(), [](std::size_t n) { return n > 0; });
}

std::string DropCounts::describe() const {
    // Both tables are indexed by Dropped and must follow its order. A kind added to the enum
    // without an entry here would leave a null pointer at the end, which std::string cannot take.
    static const std::array<const char*, static_cast<std::size_t>(Dropped::Count)> kinds = {
        "notes",       "URLs",          "TOTP secrets",     "groups",
        "tags",        "custom fields", "e-mail addresses", "password histories",
        "attachments", "passkeys",      "favourites",       "expiry dates",
        "SSH keys"};
    static const std::array<const char*, static_cast<std::size_t>(Dropped::Count)> why = {
        "", " (the title is the service)", "", "", "", "", " (the username is kept)", "", "", "", "", "", ""};
    std::string out;
    for (std::size_t i = 0; i < of.size(); ++i) {
        if (of[i] == 0) {
            continue;
        }
        const bool first = out.empty();
        out += (first ? "" : ", ") + std::string(kinds[i]) + " of " + std::to_string(of[i]);
        // Only the first kind listed carries the noun, and its own count decides between "record"
        // and "records".
        out += first ? (of[i] == 1 ? " record" : " records") : "";
        out += why[i];
    }
    return out;
}

namespace {

// The logins of an export's document (the whole file, or the document a ZIP archive holds).
ParsedExport parse_document(std::string_view text, Format format,
                            const std::function<void(ImportRow&&)>& each) {
    // Comes first, so that the header and the readers work on text already known to be UTF-8.
    require_utf8_lines(text);
    const ExportFile file = export_file(text);
    // Applies to a named format as well: no reader is given a CSV text without a single record.
    if (file.kind == ExportFile::Kind::Csv && file.header.empty()) {
        throw ImportError(1, "the file is empty; an export starts with its header line");
    }
    const ExportReader& reader = choose_reader(file, format);
    ParsedExport parsed;
    parsed.format = reader.format();
    Counter counter(parsed, each);
    reader.read(file, counter);
    return parsed;
}

}  // namespace

// Rows reach `each` while the file is still being read, so an error further down is thrown after
// earlier rows were handed over; the caller must be able to discard them.
ParsedExport parse_export(std::string_view text, Format format,
                          const std::function<void(ImportRow&&)>& each) {
    if (!is_zip_archive(text)) {
        return parse_document(text, format, each);
    }
    const std::optional<ArchiveMember> member = read_zip_member(text, kArchiveDocuments, kMaxImportBytes);
    if (!member) {
        throw ImportError(
            "the ZIP archive holds no export known here: neither export.data (1Password's 1PUX) nor "
            "Proton Pass/data.json (Proton Pass's)");
    }
    try {
        // The document is viewed inside `member`, which therefore has to live until the reader is
        // done.
        return parse_document(member->content.str(), format, each);
    } catch (const ImportError& e) {  // its lines are those of the document, not of the archive
        throw ImportError("\"" + member->name + "\" in the ZIP archive, " + e.what());
    }
}

ParsedExport parse_export(std::string_view text, Format format) {
    std::vector<ImportRow> rows;
    ParsedExport parsed =
        parse_export(text, format, [&rows](ImportRow&& row) { rows.push_back(std::move(row)); });
    // The streaming overload returns its result with no rows, so they are collected apart and put
    // in afterwards.
    parsed.rows = std::move(rows);
    return parsed;
}

}  // namespace importer
