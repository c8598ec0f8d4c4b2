// Proton Pass's JSON export, bare or as "Proton Pass/data.json" in its ZIP archive:
// {"version", "userId", "encrypted": false, "vaults": {id: {"name", "items": [...]}}}, each item
// {"itemId", "state" (1 active, 2 trashed), "pinned", "data": {"type", "metadata", "content",
// "extraFields"}, "files"}. Before version 1.18 a login kept its e-mail address as "username".

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/readers/json_export.h"
#include "cli/readers/readers.h"

namespace cli::readers {
namespace {

// Looks only for the presence of the keys, not at their values, so an item of any type passes,
// logins and others alike.
bool is_proton_item(const json& item) {
    const json& data = member(item, "data");
    return item.contains("itemId") && data.contains("type") && data.contains("metadata");
}

// Every vault an object, and every item of them Proton's, with at least one item or an "encrypted" key.
bool is_proton_document(const json& doc) {
    if (!member(doc, "vaults").is_object()) {
        return false;
    }
    bool any_item = false;
    for (const auto& vault : member(doc, "vaults").items()) {
        // A vault without items passes `all_of`, so it neither confirms nor refuses the document;
        // `any_item` keeps track of whether some vault had one.
        const json& items = array_at(vault.value(), "items");
        if (!std::all_of(items.begin(), items.end(), is_proton_item)) {
            return false;
        }
        any_item = any_item || !items.empty();
    }
    // Lets an account with empty vaults through: {"userId", "encrypted", "vaults": {}} matches and
    // reads as no rows, while {"vaults": {}} alone is too little to go by.
    return any_item || (doc.contains("encrypted") && doc.contains("userId"));
}

// Makes one row of one login. What the row cannot hold is gathered in `dropped`, from three
// places: the item itself, its "data" and the "content" within.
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
        // Each extra field counts as dropped whether or not it has a value; only its type decides
        // the kind.
        drop_if(dropped, string_at(field, "type") == "totp" ? Dropped::Totp : Dropped::CustomFields, true);
    }
    std::vector<std::string> urls;
    for (const json& url : array_at(content, "urls")) {
        // Tested by hand so that the error names the item: `get<std::string>()` on another JSON
        // type would throw the library's own exception, which knows nothing of `where`.
        if (!url.is_string()) {
            throw CliError(where + ": a URL that is not text");
        }
        urls.push_back(url.get<std::string>());
    }
    const std::string username = text_at(content, "itemUsername", where);
    // Goes by whether "itemEmail" is there, not by whether it is filled: an item with an empty
    // "itemEmail" has no address, and its "username" is not looked at.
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
        const json* doc = json_document(file);
        return doc && is_proton_document(*doc);
    }
    // Checks the shape, then the encryption, and only then walks the vaults, so both refusals come
    // before anything reaches the sink.
    void read(const ExportFile& file, RowSink& sink) const override {
        const json& doc = parsed_json(file);
        if (!is_proton_document(doc)) {
            throw CliError(
                "the JSON document is no Proton Pass export: it has no \"vaults\" of Proton Pass items");
        }
        if (holds_some(doc, "encrypted")) {
            throw CliError(
                "this Proton Pass export is encrypted with PGP, and cannot be read here; export again "
                "without "
                "encryption (ZIP) or as CSV");
        }
        for (const auto& vault : member(doc, "vaults").items()) {
            // Starts again in each vault and counts trashed and skipped items as well, so "item 3"
            // is the third in that vault's array.
            std::size_t number = 0;
            for (const json& item : array_at(vault.value(), "items")) {
                const std::string where = "item " + std::to_string(++number) + " of vault \"" +
                                          text_at(vault.value(), "name", "a vault") + "\"";
                const std::string type = text_at(member(item, "data"), "type", where);
                // Tested before the type, so a trashed login makes no row and a trashed note
                // counts as InTrash alone.
                if (number_is(item, "state", 2)) {
                    sink.skipped(Skipped::InTrash);
                } else if (type == "login") {
                    read_login(item, where, sink);
                } else {
                    // The set stays empty unless the item is an SSH key, which is told both as
                    // lost data and as a skipped item.
                    DropSet ssh;
                    drop_if(ssh, Dropped::SshKeys, type == "sshKey");
                    sink.lost(ssh);
                    sink.skipped(Skipped::NotLogin);  // notes, aliases, cards, identities, SSH keys
                }
            }
        }
    }
};

}  // namespace

const ExportReader& proton_pass_json() {
    static const ProtonPassJson reader;
    return reader;
}

}  // namespace cli::readers
