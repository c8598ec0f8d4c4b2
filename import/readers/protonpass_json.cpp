// Proton Pass's JSON export, bare or as "Proton Pass/data.json" in its ZIP archive:
// {"version", "userId", "encrypted": false, "vaults": {id: {"name", "items": [...]}}}, each item
// {"itemId", "state" (1 active, 2 trashed), "pinned", "data": {"type", "metadata", "content",
// "extraFields"}, "files"}. Before version 1.18 a login kept its e-mail address as "username".
// Streamed (json_stream.h): the vaults' names and the document's keys first, then one item at a time.

#include <algorithm>

#include "import/import_error.h"
#include "import/readers/json_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

bool is_proton_item(const json& item) {
    const json& data = member(item, "data");
    return item.contains("itemId") && data.contains("type") && data.contains("metadata");
}

const std::vector<std::string> kItemsAt = {"vaults", "*", "items"};

Shape proton_shape(const json& item, const JsonPlace&) {
    return is_proton_item(item) ? Shape::Theirs : Shape::Foreign;
}

// Every item first streamed Proton's, or an export of none with the keys Proton writes.
bool is_proton_document(const FirstItems& seen) {
    if (seen.of_shape) {
        return true;
    }
    const json* doc = seen.document ? &*seen.document : nullptr;
    return doc && seen.counted == 0 && member(*doc, "vaults").is_object() && doc->contains("encrypted") &&
           doc->contains("userId");
}

void read_login(const json& item, const std::string& where, RowSink& sink) {
    const json& data = member(item, "data");
    const json& content = member(data, "content");
    DropSet dropped;
    drop_if(dropped, Dropped::Notes, text_at(member(data, "metadata"), "note", where));
    drop_if(dropped, Dropped::Totp, text_at(content, "totpUri", where));
    drop_if(dropped, Dropped::Passkeys, holds_some(content, "passkeys"));
    drop_if(dropped, Dropped::Favourites, holds_some(item, "pinned"));
    drop_if(dropped, Dropped::Attachments, holds_some(item, "files"));
    drop_if(dropped, Dropped::Groups, true);  // every item is in a vault
    for (const json& field : array_at(data, "extraFields")) {
        drop_if(dropped, string_at(field, "type") == "totp" ? Dropped::Totp : Dropped::CustomFields, true);
    }
    std::vector<std::string> urls;
    for (const json& url : array_at(content, "urls")) {
        if (!url.is_string()) {
            throw ImportError(where + ": a URL that is not text");
        }
        urls.push_back(url.get<std::string>());
    }
    const std::string username = text_at(content, "itemUsername", where);
    const std::string email = content.contains("itemEmail") ? text_at(content, "itemEmail", where)
                                                            : text_at(content, "username", where);
    sink.row(titled_item(text_at(member(data, "metadata"), "name", where), urls,
                         username_or_email(username, email, dropped), text_at(content, "password", where),
                         dropped),
             dropped);
}

class ProtonPassJson : public ExportReader {
    Format format() const override { return Format::ProtonPassJson; }
    std::string_view name() const override { return "protonpass-json"; }
    std::string_view title() const override { return "Proton Pass JSON or ZIP"; }
    bool recognises(const ExportFile& file) const override {
        return file.kind == ExportFile::Kind::Json &&
               is_proton_document(first_items(file.text, kItemsAt, proton_shape));
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        // The document around the items, each vault's name kept: whether it can be read at all.
        const json doc = stream_json(
            file.text, kItemsAt, [](json&&, std::size_t, const JsonPlace&) {}, 3);
        if (!member(doc, "vaults").is_object()) {
            throw ImportError(
                "the JSON document is no Proton Pass export: it has no \"vaults\" of Proton Pass items");
        }
        if (holds_some(doc, "encrypted")) {
            throw ImportError(
                "this Proton Pass export is encrypted with PGP, and cannot be read here; export again "
                "without encryption (ZIP) or as CSV");
        }
        std::string vault;
        std::size_t number = 0;
        const auto each = [&](json&& item, std::size_t, const JsonPlace& where) {
            number = where.front() == vault ? number + 1 : 1;
            vault = where.front();
            const std::string at = "item " + std::to_string(number) + " of vault \"" +
                                   text_at(member(member(doc, "vaults"), vault.c_str()), "name", "a vault") +
                                   "\"";
            read_item(item, at, sink);
        };
        stream_json(file.text, kItemsAt, each, 0);
    }

    static void read_item(const json& item, const std::string& where, RowSink& sink) {
        if (!is_proton_item(item)) {
            throw ImportError(where + " is not Proton Pass's: it has no \"itemId\" and \"data\" of a type");
        }
        const std::string type = text_at(member(item, "data"), "type", where);
        if (number_is(item, "state", 2)) {
            sink.skipped(Skipped::InTrash);
        } else if (type == "login") {
            read_login(item, where, sink);
        } else {
            DropSet ssh;
            drop_if(ssh, Dropped::SshKeys, type == "sshKey");
            sink.lost(ssh);
            sink.skipped(Skipped::NotLogin);  // notes, aliases, cards, identities, SSH keys
        }
    }
};

}  // namespace

const ExportReader& proton_pass_json() {
    static const ProtonPassJson reader;
    return reader;
}

}  // namespace importer::readers
