// 1Password's own exports. 1PUX (1Password 8): a ZIP archive whose export.data is
// {"accounts": [{"vaults": [{"items": [...]}]}]}, each item {"uuid", "categoryUuid" ("001" a login,
// "005" a password, "114" an SSH key), "state", "favIndex", "overview": {"title", "url", "urls",
// "tags"}, "details": {"loginFields", "password", "notesPlain", "sections", "passwordHistory"}}.
// 1PIF (1Password 4 to 7): one JSON object per item, each on its line and followed by a line
// "***5642bee8-a5ff-11dc-8314-0800200c9a66***", {"typeName", "title", "location", "trashed",
// "secureContents": {"fields", "password", "URLs", "notesPlain", "sections"}}.
// Both streamed (json_stream.h): 1PUX's items one at a time, 1PIF's objects one at a time.

#include <algorithm>

#include "import/csv.h"
#include "import/import_error.h"
#include "import/readers/json_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

constexpr std::string_view kPifSeparator = "***5642bee8-a5ff-11dc-8314-0800200c9a66***";

// The value of the login field designated `designation` ("username", "password").
std::string designated(const json& fields, std::string_view designation, const std::string& where) {
    for (const json& field : fields) {
        if (string_at(field, "designation") == designation) {
            return text_at(field, "value", where);
        }
    }
    return {};
}

// A login's fields beyond its username and password (a PIN, a security question) are custom fields;
// check boxes of the form it was saved from are not the person's.
void drop_other_fields(const json& fields, DropSet& dropped) {
    for (const json& field : fields) {
        const bool checkbox = string_at(field, "type") == "C" || string_at(field, "fieldType") == "C";
        drop_if(dropped, Dropped::CustomFields,
                !checkbox && string_at(field, "designation").empty() && !string_at(field, "value").empty());
    }
}

// What a section's fields hold: TOTP secrets, passkeys, or other fields.
void drop_sections(const json& sections, DropSet& dropped) {
    for (const json& section : sections) {
        for (const json& field : array_at(section, "fields")) {
            const json& value = member(field, "value");
            const bool totp = value.contains("totp") || string_at(field, "n").starts_with("TOTP_");
            drop_if(dropped,
                    totp                        ? Dropped::Totp
                    : value.contains("passkey") ? Dropped::Passkeys
                                                : Dropped::CustomFields,
                    true);
        }
    }
}

std::vector<std::string> urls_of(const json& list, const char* key, const std::string& where) {
    std::vector<std::string> urls;
    for (const json& url : list) {
        urls.push_back(text_at(url, key, where));
    }
    return urls;
}

bool is_1pux_item(const json& item) {
    return item.contains("uuid") && item.contains("categoryUuid") && item.contains("overview");
}

const std::vector<std::string> k1puxItemsAt = {"accounts", "*", "vaults", "*", "items"};

Shape shape_1pux(const json& item, const JsonPlace&) {
    return is_1pux_item(item) ? Shape::Theirs : Shape::Foreign;
}

// Every item first streamed 1Password's, or accounts holding none; those are counted by a stream of
// their own, each account an item then, as a document of no items may have them.
bool is_1pux_document(std::string_view text) {
    const FirstItems seen = first_items(text, k1puxItemsAt, shape_1pux);
    if (seen.of_shape || seen.foreign || !seen.document || !member(*seen.document, "accounts").is_array()) {
        return seen.of_shape;
    }
    std::size_t accounts = 0;
    stream_json(
        text, {"accounts"}, [&accounts](json&&, std::size_t, const JsonPlace&) { ++accounts; }, 0);
    return accounts > 0;
}

void read_1pux_item(const json& item, const std::string& where, RowSink& sink) {
    if (!is_1pux_item(item)) {
        throw ImportError(where +
                          " is not 1Password's: it has no \"uuid\", \"categoryUuid\" and \"overview\"");
    }
    const std::string category = string_at(item, "categoryUuid");
    if (string_at(item, "state") == "trashed") {
        sink.skipped(Skipped::InTrash);
        return;
    }
    if (category != "001" && category != "005") {
        DropSet ssh;
        drop_if(ssh, Dropped::SshKeys, category == "114");
        sink.lost(ssh);
        sink.skipped(Skipped::NotLogin);
        return;
    }
    const json& overview = member(item, "overview");
    const json& details = member(item, "details");
    DropSet dropped;
    drop_if(dropped, Dropped::Notes, text_at(details, "notesPlain", where));
    drop_if(dropped, Dropped::Tags, holds_some(overview, "tags"));
    drop_if(dropped, Dropped::Favourites, holds_some(item, "favIndex"));
    drop_if(dropped, Dropped::History, holds_some(details, "passwordHistory"));
    drop_if(dropped, Dropped::Attachments, holds_some(details, "documentAttributes"));
    drop_sections(array_at(details, "sections"), dropped);
    std::vector<std::string> urls = urls_of(array_at(overview, "urls"), "url", where);
    if (urls.empty() && !text_at(overview, "url", where).empty()) {
        urls.push_back(text_at(overview, "url", where));
    }
    const json& fields = array_at(details, "loginFields");
    drop_other_fields(fields, dropped);
    std::string password =
        category == "005" ? text_at(details, "password", where) : designated(fields, "password", where);
    sink.row(titled_item(text_at(overview, "title", where), urls, designated(fields, "username", where),
                         std::move(password), dropped),
             dropped);
}

class OnePassword1Pux : public ExportReader {
    Format format() const override { return Format::OnePassword1Pux; }
    std::string_view name() const override { return "1password-1pux"; }
    std::string_view title() const override { return "1Password 1PUX"; }
    bool recognises(const ExportFile& file) const override {
        return file.kind == ExportFile::Kind::Json && is_1pux_document(file.text);
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        if (!recognises(file)) {
            check_json(file.text);
            throw ImportError(
                "the JSON document is no 1Password 1PUX export: it has no \"accounts\" of 1Password items");
        }
        const auto each = [&sink](json&& item, std::size_t number, const JsonPlace&) {
            read_1pux_item(item, "item " + std::to_string(number), sink);
        };
        stream_json(file.text, k1puxItemsAt, each, 0);
    }
};

// One 1PIF item, read from its object.
void read_1pif_item(const json& item, const std::string& where, RowSink& sink) {
    const std::string type = string_at(item, "typeName");
    if (type.starts_with("system.")) {
        return;  // folders and saved searches are no items
    }
    if (holds_some(item, "trashed")) {
        sink.skipped(Skipped::InTrash);
        return;
    }
    if (type != "webforms.WebForm" && type != "passwords.Password") {
        sink.skipped(Skipped::NotLogin);
        return;
    }
    const json& secure = member(item, "secureContents");
    DropSet dropped;
    drop_if(dropped, Dropped::Notes, text_at(secure, "notesPlain", where));
    drop_if(dropped, Dropped::Groups, holds_some(item, "folderUuid"));
    drop_if(dropped, Dropped::Tags, holds_some(member(item, "openContents"), "tags"));
    drop_if(dropped, Dropped::Favourites, holds_some(item, "faveIndex"));
    drop_if(dropped, Dropped::History, holds_some(secure, "passwordHistory"));
    drop_sections(array_at(secure, "sections"), dropped);
    std::vector<std::string> urls = urls_of(array_at(secure, "URLs"), "url", where);
    if (urls.empty() && !text_at(item, "location", where).empty()) {
        urls.push_back(text_at(item, "location", where));
    }
    const json& fields = array_at(secure, "fields");
    drop_other_fields(fields, dropped);
    std::string password = type == "passwords.Password" ? text_at(secure, "password", where)
                                                        : designated(fields, "password", where);
    sink.row(titled_item(text_at(item, "title", where), urls, designated(fields, "username", where),
                         std::move(password), dropped),
             dropped);
}

class OnePassword1Pif : public ExportReader {
    Format format() const override { return Format::OnePassword1Pif; }
    std::string_view name() const override { return "1password-1pif"; }
    std::string_view title() const override { return "1Password 1PIF"; }
    bool recognises(const ExportFile& file) const override {
        if (file.kind != ExportFile::Kind::Json) {
            return false;
        }
        if (file.text.find(kPifSeparator) != std::string_view::npos) {
            return true;
        }
        // A file of one item has no separator: its top keys tell it.
        const json top = stream_json(
            file.text, {}, [](json&&, std::size_t, const JsonPlace&) {}, 1);
        return top.is_object() && top.contains("typeName") && top.contains("uuid");
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        std::size_t start = 0, number = 0;
        while (start < file.text.size()) {
            const std::size_t separator = std::min(file.text.find(kPifSeparator, start), file.text.size());
            const std::string_view chunk = file.text.substr(start, separator - start);
            if (chunk.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                const std::size_t line = line_at(file.text, start);
                const json item = bounded_object(chunk, line);
                if (!item.is_object()) {
                    throw ImportError(line, "a 1PIF item that is not an object");
                }
                read_1pif_item(item, "item " + std::to_string(++number), sink);
            }
            start = separator + kPifSeparator.size();
        }
    }
};

}  // namespace

const ExportReader& one_password_1pux() {
    static const OnePassword1Pux reader;
    return reader;
}
const ExportReader& one_password_1pif() {
    static const OnePassword1Pif reader;
    return reader;
}

}  // namespace importer::readers
