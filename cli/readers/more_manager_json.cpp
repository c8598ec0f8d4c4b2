// The JSON exports of Enpass, Psono, Dashlane and Keeper, each told by the fields its items have.

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/readers/json_export.h"
#include "cli/readers/readers.h"

namespace cli::readers {
namespace {

// Gives a set holding `kind` alone when `held`, and an empty set otherwise. Psono and Keeper hand
// it to `sink.lost` for an item that makes no row, so an SSH key is still told as left behind
// while an item of another kind adds nothing.
DropSet only(Dropped kind, bool held) {
    DropSet set;
    drop_if(set, kind, held);
    return set;
}

// A JSON reader of one document shape: `matches` tells it, `each_item` reads it.
class JsonExport : public ExportReader {
public:
    // A null from `json_document` means no, not an error, and has to be tested before `matches`
    // gets the reference.
    bool recognises(const ExportFile& file) const override {
        const json* doc = json_document(file);
        return doc && matches(*doc);
    }
    // Asks `matches` again instead of relying on an earlier `recognises`, so a reader called
    // directly still refuses a document of another shape. The test comes before `read_document`,
    // which can therefore count on the shape, and a refused document sends nothing to the sink.
    void read(const ExportFile& file, RowSink& sink) const override {
        const json& doc = parsed_json(file);
        if (!matches(doc)) {
            throw CliError("the JSON document is no " + std::string(title()) + " export: its items are not " +
                           std::string(title()) + "'s");
        }
        read_document(doc, sink);
    }

protected:
    // Gets whatever the root of the document is, perhaps an array or a number, so an
    // implementation must not take an object for granted. What it accepts is also the precondition
    // of `read_document`.
    virtual bool matches(const json& doc) const = 0;
    virtual void read_document(const json& doc, RowSink& sink) const = 0;
};

// {"folders": [...], "items": [{"category", "title", "fields": [{"type", "value"}], "note",
// "favorite", "trashed", "archived", "folders", "attachments"}]}.
class Enpass : public JsonExport {
    Format format() const override { return Format::Enpass; }
    std::string_view name() const override { return "enpass"; }
    std::string_view title() const override { return "Enpass"; }
    bool matches(const json& doc) const override {
        // `uuid` is asked for only to narrow the match; no reading step uses it.
        return all_items_have(member(doc, "items"), {"category", "title", "uuid"});
    }
    void read_document(const json& doc, RowSink& sink) const override {
        std::size_t number = 0;
        for (const json& item : array_at(doc, "items")) {
            // The number goes up before the item is read, so it starts at 1 and also counts
            // skipped items: "item 3" is the third element of the array, even if the first two
            // were in the trash.
            read_item(item, "item " + std::to_string(++number) + " of \"items\"", sink);
        }
    }
    // Each item that is read through ends either in one `skipped` or in one `row`. The trash is
    // tested before the category, so a trashed card counts as InTrash and not as NotLogin.
    static void read_item(const json& item, const std::string& where, RowSink& sink) {
        if (holds_some(item, "trashed")) {
            sink.skipped(Skipped::InTrash);
            return;
        }
        const std::string category = string_at(item, "category");
        if (category != "login" && category != "password") {
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, text_at(item, "note", where));
        drop_if(dropped, Dropped::Favourites, holds_some(item, "favorite"));
        drop_if(dropped, Dropped::Groups, holds_some(item, "folders"));
        drop_if(dropped, Dropped::Attachments, holds_some(item, "attachments"));
        drop_if(dropped, Dropped::Tags, holds_some(item, "tags"));
        // Username and e-mail address are gathered apart and joined only after the loop, since the
        // fields may come in any order.
        std::string username, email, password;
        std::vector<std::string> urls;
        for (const json& field : array_at(item, "fields")) {
            const std::string type = string_at(field, "type");
            std::string value = text_at(field, "value", where);
            // These fields are passed over without being told as dropped, and they take no slot:
            // an empty username field followed by one with "ann" still gives "ann". The test must
            // stay ahead of the moves below.
            if (value.empty() || holds_some(field, "deleted") || type == "section") {
                continue;
            }
            // The first filled field of a type wins. With two password fields "a" and "b", "a"
            // becomes the password; for "b" the `password.empty()` test fails, so it falls through
            // to the last branch and is told as a custom field. Only urls may repeat, as they go
            // into a list.
            if (type == "username" && username.empty()) {
                username = std::move(value);
            } else if (type == "email" && email.empty()) {
                email = std::move(value);
            } else if (type == "password" && password.empty()) {
                password = std::move(value);
            } else if (type == "url") {
                urls.push_back(std::move(value));
            } else {
                drop_if(dropped, type == "totp" ? Dropped::Totp : Dropped::CustomFields, true);
            }
        }
        sink.row(titled_item(text_at(item, "title", where), urls, username_or_email(username, email, dropped),
                             std::move(password), dropped),
                 dropped);
    }
};

// {"folders": [{"name", "items", "folders"}], "items": [{"type", "name", "<type>_title",
// "<type>_url", "<type>_username", "<type>_password", "<type>_notes"}]}; the logins are
// website_password and application_password items.
class Psono : public JsonExport {
    Format format() const override { return Format::Psono; }
    std::string_view name() const override { return "psono"; }
    std::string_view title() const override { return "Psono"; }
    // `any` is filled by the recursive walk, so it has to be read after the call. Without it a
    // document whose folders hold no items would match, because `all_of` is true for an empty
    // range.
    bool matches(const json& doc) const override {
        bool any = false;
        return doc.is_object() && all_psono(doc, any) && any;
    }
    // Checks this folder's items and then each subfolder, setting `any` as soon as one item is
    // seen anywhere. The title key is built from the item's own type: an item of type
    // "website_password" must have "website_password_title". One item without it makes the whole
    // document fail.
    static bool all_psono(const json& folder, bool& any) {
        const json& items = array_at(folder, "items");
        any = any || !items.empty();
        const bool shaped = std::all_of(items.begin(), items.end(), [](const json& item) {
            const std::string type = string_at(item, "type");
            return !type.empty() && item.contains("name") && item.contains(type + "_title");
        });
        const json& folders = array_at(folder, "folders");
        return shaped && std::all_of(folders.begin(), folders.end(),
                                     [&any](const json& f) { return all_psono(f, any); });
    }
    // The root counts as not nested, so its own items are not told as having lost a group.
    void read_document(const json& doc, RowSink& sink) const override { read_folder(doc, false, sink); }
    // Reads the items of a folder before its subfolders, to any depth. Numbering starts again at 1
    // in each folder, which is why the place named in errors carries the folder's name too.
    static void read_folder(const json& folder, bool nested, RowSink& sink) {
        std::size_t number = 0;
        for (const json& item : array_at(folder, "items")) {
            read_item(item, "item " + std::to_string(++number) + " of \"" + string_at(folder, "name") + "\"",
                      nested, sink);
        }
        for (const json& sub : array_at(folder, "folders")) {
            // From here down every item lies in a folder, however deep, and each login among them
            // is told as losing its group.
            read_folder(sub, true, sink);
        }
    }
    static void read_item(const json& item, const std::string& where, bool in_folder, RowSink& sink) {
        const std::string type = string_at(item, "type");
        if (type != "website_password" && type != "application_password") {
            // An SSH key is told twice on purpose: as a kind of data lost and as an item that is
            // no login. For other types the set is empty and only the skip counts.
            sink.lost(only(Dropped::SshKeys, type == "ssh_own_key"));
            sink.skipped(Skipped::NotLogin);
            return;
        }
        // Builds the key from the item's type, so one body serves both kinds of login: for
        // "application_password", `field("_url")` reads "application_password_url". The joined
        // string is a temporary that lives until `text_at` returns, long enough for its `c_str()`.
        const auto field = [&](const char* name) { return text_at(item, (type + name).c_str(), where); };
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, field("_notes"));
        drop_if(dropped, Dropped::Totp, field("_totp_code"));
        drop_if(dropped, Dropped::Groups, in_folder);
        std::vector<std::string> urls;
        // An empty address is left out, so `urls` has no entry rather than a blank one.
        if (!field("_url").empty()) {
            urls.push_back(field("_url"));
        }
        std::string service = text_at(item, "name", where);
        // The item's name is the first choice for the title; the type's own "_title" is read only
        // when the name is empty.
        sink.row(titled_item(service.empty() ? field("_title") : std::move(service), urls, field("_username"),
                             field("_password"), dropped),
                 dropped);
    }
};

// {"AUTHENTIFIANT": [{"title", "domain", "login", "email", "secondaryLogin", "password", "note"}],
// "EMAIL": [...], "ADDRESS": [...], ...}: the logins under AUTHENTIFIANT, the other items under the
// names of their kinds.
class DashlaneJson : public JsonExport {
    Format format() const override { return Format::DashlaneJson; }
    std::string_view name() const override { return "dashlane-json"; }
    std::string_view title() const override { return "Dashlane JSON"; }
    // Two tests: the logins must have Dashlane's fields, and then every other key of the root must
    // look like a kind. "EMAIL" with an array passes; a key such as "version", or an upper-case
    // key holding an object, turns the document down.
    bool matches(const json& doc) const override {
        if (!all_items_have(member(doc, "AUTHENTIFIANT"), {"title", "domain", "login", "password"})) {
            return false;
        }
        for (const auto& kind : doc.items()) {
            // Only A to Z and the underscore pass, compared as plain characters and so independent
            // of the locale. A digit or a small letter fails.
            const bool upper = std::all_of(kind.key().begin(), kind.key().end(),
                                           [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
            if (!upper || !kind.value().is_array()) {
                return false;
            }
        }
        return true;
    }
    void read_document(const json& doc, RowSink& sink) const override {
        // Goes through all kinds, not just the logins, so that each item of another kind is
        // counted as skipped. The inner loop relies on `matches` having found every value to be an
        // array.
        for (const auto& kind : doc.items()) {
            std::size_t number = 0;
            for (const json& item : kind.value()) {
                if (kind.key() != "AUTHENTIFIANT") {
                    sink.skipped(Skipped::NotLogin);
                    continue;
                }
                // Reached by logins alone, so the number is the position within "AUTHENTIFIANT",
                // whatever other kinds were met before.
                const std::string where = "item " + std::to_string(++number) + " of \"AUTHENTIFIANT\"";
                DropSet dropped;
                drop_if(dropped, Dropped::Notes, text_at(item, "note", where));
                // A row has room for one login name, so a second one is told as a lost custom
                // field.
                drop_if(dropped, Dropped::CustomFields, text_at(item, "secondaryLogin", where));
                std::vector<std::string> urls;
                if (!text_at(item, "domain", where).empty()) {
                    urls.push_back(text_at(item, "domain", where));
                }
                sink.row(titled_item(text_at(item, "title", where), urls,
                                     username_or_email(text_at(item, "login", where),
                                                       text_at(item, "email", where), dropped),
                                     text_at(item, "password", where), dropped),
                         dropped);
            }
        }
    }
};

// {"shared_folders": [...], "records": [{"$type", "title", "login", "password", "login_url", "notes",
// "custom_fields": {name: value}, "folders": [...]}]}; a record of no type (an older vault's) is a login.
class KeeperJson : public JsonExport {
    Format format() const override { return Format::KeeperJson; }
    std::string_view name() const override { return "keeper-json"; }
    std::string_view title() const override { return "Keeper JSON"; }
    // A title alone is too common to tell Keeper by, so each record must also have a login field
    // or a "$type". One record with neither makes the document fail.
    bool matches(const json& doc) const override {
        const json& records = member(doc, "records");
        return all_items_have(records, {"title"}) &&
               std::all_of(records.begin(), records.end(), [](const json& r) {
                   return r.contains("login") || r.contains("password") || r.contains("login_url") ||
                          r.contains("$type");
               });
    }
    void read_document(const json& doc, RowSink& sink) const override {
        std::size_t number = 0;
        for (const json& record : array_at(doc, "records")) {
            read_record(record, "record " + std::to_string(++number), sink);
        }
    }
    static void read_record(const json& record, const std::string& where, RowSink& sink) {
        const std::string type = string_at(record, "$type");
        // The empty type must pass here, or records without "$type" would all be skipped as no
        // logins.
        if (!type.empty() && type != "login") {
            sink.lost(only(Dropped::SshKeys, type == "sshKeys"));
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, text_at(record, "notes", where));
        drop_if(dropped, Dropped::Groups, holds_some(record, "folders"));
        const json& custom = member(record, "custom_fields");
        // Only an object has names to sort the fields by; any other value is passed over without
        // being told as dropped.
        if (custom.is_object()) {
            for (const auto& field : custom.items()) {
                const bool totp = field.key().starts_with("$oneTimeCode") || field.key() == "TFC:Keeper";
                const bool passkey = field.key().starts_with("$passkey");
                // The kind is chosen from the field's name, with one-time codes tested first, and
                // is told only if the field holds something. The comparison with "" is needed
                // beside `empty()`, which is false for every JSON string, even one without
                // characters: [] and {} are caught by `empty()`, "" by the comparison.
                drop_if(dropped,
                        totp      ? Dropped::Totp
                        : passkey ? Dropped::Passkeys
                                  : Dropped::CustomFields,
                        !field.value().is_null() && !field.value().empty() && field.value() != "");
            }
        }
        std::vector<std::string> urls;
        if (!text_at(record, "login_url", where).empty()) {
            urls.push_back(text_at(record, "login_url", where));
        }
        sink.row(titled_item(text_at(record, "title", where), urls, text_at(record, "login", where),
                             text_at(record, "password", where), dropped),
                 dropped);
    }
};

}  // namespace

// The reader is made on the first call and lives until the program ends, so callers may keep the
// reference and must not delete it. It has no state of its own, and one instance serves every
// file. The three functions below work the same way.
const ExportReader& enpass() {
    static const Enpass reader;
    return reader;
}
const ExportReader& psono() {
    static const Psono reader;
    return reader;
}
const ExportReader& dashlane_json() {
    static const DashlaneJson reader;
    return reader;
}
const ExportReader& keeper_json() {
    static const KeeperJson reader;
    return reader;
}

}  // namespace cli::readers
