// Bitwarden's JSON export: {"encrypted": false, "folders" or "collections": [...], "items": [...]},
// each item of a type (1 a login, 2 a secure note, 3 a card, 4 an identity, 5 an SSH key). An
// encrypted export ("encrypted": true, the account's or a password's key) cannot be read here.
// Streamed with nlohmann-json's SAX interface (json_stream.h): one item at a time.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/json_stream.h"
#include "cli/readers/csv_export.h"
#include "cli/readers/readers.h"

namespace cli::readers {
namespace {

using nlohmann::json;

// An object of the keys a Bitwarden export has, no other, holding its items, or for a password-protected
// export its encrypted data.
bool is_bitwarden_document(const json& doc) {
    static const std::vector<std::string_view> keys = {
        "encrypted",     "passwordProtected", "salt",           "kdfType",
        "kdfIterations", "kdfMemory",         "kdfParallelism", "encKeyValidation_DO_NOT_EDIT",
        "data",          "folders",           "collections",    "items"};
    if (!doc.is_object() || !(doc.contains("items") || doc.contains("data"))) {
        return false;
    }
    for (const auto& item : doc.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
            return false;
        }
    }
    return true;
}

bool is_encrypted(const json& doc) {
    return doc.contains("data") || (doc.contains("encrypted") && doc["encrypted"] != false);
}

// The text under `key`, empty for none or null; anything else is an error naming the item.
std::string text_at(const json& object, const char* key, std::size_t item) {
    if (!object.is_object() || !object.contains(key) || object[key].is_null()) {
        return {};
    }
    if (!object[key].is_string()) {
        throw CliError("item " + std::to_string(item) + " of \"items\": \"" + key + "\" is not text");
    }
    return object[key].get<std::string>();
}

bool holds_some(const json& object, const char* key) {
    return object.is_object() && object.contains(key) && !object[key].is_null() && !object[key].empty();
}

void read_item(const json& item, std::size_t number, RowSink& sink) {
    if (!item.is_object()) {
        throw CliError("item " + std::to_string(number) + " of \"items\" is not an object");
    }
    if (holds_some(item, "deletedDate")) {
        sink.skipped(Skipped::InTrash);
        return;
    }
    if (!item.contains("type") || item["type"] != 1) {
        sink.skipped(Skipped::NotLogin);
        return;
    }
    const json& login = item.contains("login") ? item["login"] : json();
    DropSet dropped;
    drop_if(dropped, Dropped::Notes, text_at(item, "notes", number));
    drop_if(dropped, Dropped::Totp, text_at(login, "totp", number));
    dropped.set(static_cast<std::size_t>(Dropped::Groups),
                holds_some(item, "folderId") || holds_some(item, "collectionIds"));
    dropped.set(static_cast<std::size_t>(Dropped::CustomFields), holds_some(item, "fields"));
    dropped.set(static_cast<std::size_t>(Dropped::History), holds_some(item, "passwordHistory"));
    dropped.set(static_cast<std::size_t>(Dropped::Passkeys), holds_some(login, "fido2Credentials"));
    std::vector<std::string> uris;
    if (holds_some(login, "uris") && login["uris"].is_array()) {
        for (const json& uri : login["uris"]) {
            uris.push_back(text_at(uri, "uri", number));
        }
    }
    std::string service = text_at(item, "name", number);
    const bool titled = !service.empty();
    if (!titled && !uris.empty()) {
        service = uris.front();
    }
    if (uris.size() > (titled ? 0U : 1U)) {
        dropped.set(static_cast<std::size_t>(Dropped::Urls));  // the service is the first URL at most
    }
    sink.row({0, std::move(service), text_at(login, "username", number), text_at(login, "password", number)},
             dropped);
}

class BitwardenJson : public ExportReader {
    Format format() const override { return Format::BitwardenJson; }
    std::string_view name() const override { return "bitwarden-json"; }
    std::string_view title() const override { return "Bitwarden JSON"; }
    bool recognises(const ExportFile& file) const override {
        return file.kind == ExportFile::Kind::Json && is_bitwarden_document(outside_items(file.text));
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        const json doc = outside_items(file.text);
        if (!is_bitwarden_document(doc)) {
            throw CliError("the JSON document is no Bitwarden export: it has no \"items\", or other keys");
        }
        if (is_encrypted(doc)) {
            throw CliError(
                "this Bitwarden export is encrypted, and cannot be read here; export again as "
                "\".json\" (not encrypted) or \".csv\"");
        }
        if (!doc.contains("items") || !doc["items"].is_array()) {
            throw CliError("the Bitwarden export has no list of \"items\"");
        }
        const auto each = [&sink](json&& item, std::size_t number, const JsonPlace&) {
            read_item(item, number, sink);
        };
        stream_json(file.text, {"items"}, each, 0);  // the items alone: the rest was looked at
    }

    // The document's top keys and their values (those that are arrays or objects left empty), read
    // first: whether it is an export that can be read at all.
    static json outside_items(std::string_view text) {
        return stream_json(
            text, {"items"}, [](json&&, std::size_t, const JsonPlace&) {}, 1);
    }
};

}  // namespace

const ExportReader& bitwarden_json() {
    static const BitwardenJson reader;
    return reader;
}

}  // namespace cli::readers
