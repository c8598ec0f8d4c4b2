// Bitwarden's JSON export: {"encrypted": false, "folders" or "collections": [...], "items": [...]},
// each item of a type (1 a login, 2 a secure note, 3 a card, 4 an identity, 5 an SSH key). An
// encrypted export ("encrypted": true, the account's or a password's key) cannot be read here.
// Streamed with nlohmann-json's SAX interface (json_stream.h): one item at a time.

#include <algorithm>

#include "import/import_error.h"
#include "import/readers/json_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

// An item of Bitwarden's: a numbered type and a name.
bool is_bitwarden_item(const json& item) {
    return item.is_object() && item.contains("type") && item["type"].is_number_integer() &&
           item.contains("name");
}

// The document's top keys (those holding arrays or objects left empty) and what its first items say.
struct Survey {
    json document;
    std::size_t items = 0;
    bool foreign = false;  // one of its first items not of Bitwarden's shape
};

Survey survey(std::string_view text) {
    Survey seen;
    const auto each = [&seen](json&& item, std::size_t, const JsonPlace&) {
        if (++seen.items <= kShapeItems) {
            seen.foreign = seen.foreign || !is_bitwarden_item(item);
        }
    };
    seen.document = stream_json(text, {"items"}, each, 1);
    return seen;
}

// An object of the keys a Bitwarden export has, no other, holding items of Bitwarden's shape, or for a
// password-protected export its encrypted data.
bool is_bitwarden_document(const Survey& seen) {
    static const std::vector<std::string_view> keys = {
        "encrypted",     "passwordProtected", "salt",           "kdfType",
        "kdfIterations", "kdfMemory",         "kdfParallelism", "encKeyValidation_DO_NOT_EDIT",
        "data",          "folders",           "collections",    "items"};
    const json& doc = seen.document;
    if (!doc.is_object() || !(doc.contains("items") || doc.contains("data"))) {
        return false;
    }
    for (const auto& item : doc.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
            return false;
        }
    }
    if (doc.contains("data") || (doc.contains("encrypted") && doc["encrypted"] != false)) {
        return true;
    }
    if (seen.items == 0) {
        return doc.contains("encrypted");  // an empty export, told by the key only Bitwarden writes
    }
    return !seen.foreign;
}

bool is_encrypted(const json& doc) {
    return doc.contains("data") || (doc.contains("encrypted") && doc["encrypted"] != false);
}

void read_item(const json& item, std::size_t number, RowSink& sink) {
    const std::string where = "item " + std::to_string(number) + " of \"items\"";
    if (!is_bitwarden_item(item)) {
        throw ImportError(where + " is not Bitwarden's: it has no numbered \"type\" and \"name\"");
    }
    if (holds_some(item, "deletedDate")) {
        sink.skipped(Skipped::InTrash);
        return;
    }
    if (!item.contains("type") || item["type"] != 1) {
        if (item.contains("type") && item["type"] == 5) {
            DropSet ssh;
            drop_if(ssh, Dropped::SshKeys, true);
            sink.lost(ssh);
        }
        sink.skipped(Skipped::NotLogin);
        return;
    }
    const json& login = member(item, "login");
    DropSet dropped;
    drop_if(dropped, Dropped::Notes, text_at(item, "notes", where));
    drop_if(dropped, Dropped::Totp, text_at(login, "totp", where));
    drop_if(dropped, Dropped::Groups, holds_some(item, "folderId") || holds_some(item, "collectionIds"));
    drop_if(dropped, Dropped::CustomFields, holds_some(item, "fields"));
    drop_if(dropped, Dropped::History, holds_some(item, "passwordHistory"));
    drop_if(dropped, Dropped::Passkeys, holds_some(login, "fido2Credentials"));
    drop_if(dropped, Dropped::Favourites, holds_some(item, "favorite"));
    drop_if(dropped, Dropped::Attachments, holds_some(item, "attachments"));
    std::vector<std::string> uris;
    for (const json& uri : array_at(login, "uris")) {
        uris.push_back(text_at(uri, "uri", where));
    }
    std::string service = text_at(item, "name", where);
    if (service.empty() && !uris.empty()) {
        service = uris.front();
    }
    drop_if(dropped, Dropped::Urls, std::any_of(uris.begin(), uris.end(), [&service](const std::string& uri) {
                return !url_adds_nothing(service, uri);
            }));
    sink.row({0, std::move(service), text_at(login, "username", where), text_at(login, "password", where)},
             dropped);
}

class BitwardenJson : public ExportReader {
    Format format() const override { return Format::BitwardenJson; }
    std::string_view name() const override { return "bitwarden-json"; }
    std::string_view title() const override { return "Bitwarden JSON"; }
    bool recognises(const ExportFile& file) const override {
        if (file.kind != ExportFile::Kind::Json) {
            return false;
        }
        return is_bitwarden_document(survey(file.text));
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        const Survey seen = survey(file.text);
        if (!is_bitwarden_document(seen)) {
            throw ImportError(
                "the JSON document is no Bitwarden export: it has no \"items\" of Bitwarden's, or other "
                "keys");
        }
        if (is_encrypted(seen.document)) {
            throw ImportError(
                "this Bitwarden export is encrypted, and cannot be read here; export again as "
                "\".json\" (not encrypted) or \".csv\"");
        }
        if (!seen.document.contains("items") || !seen.document["items"].is_array()) {
            throw ImportError("the Bitwarden export has no list of \"items\"");
        }
        const auto each = [&sink](json&& item, std::size_t number, const JsonPlace&) {
            read_item(item, number, sink);
        };
        stream_json(file.text, {"items"}, each, 0);  // the items alone: the rest was looked at
    }
};

}  // namespace

const ExportReader& bitwarden_json() {
    static const BitwardenJson reader;
    return reader;
}

}  // namespace importer::readers
