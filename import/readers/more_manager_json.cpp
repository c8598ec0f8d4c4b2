// The JSON exports of Enpass, Psono, Dashlane and Keeper, each told by the fields its items have, and
// each streamed (json_stream.h): one item at a time.

#include <algorithm>

#include "import/import_error.h"
#include "import/readers/json_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

DropSet only(Dropped kind, bool held) {
    DropSet set;
    drop_if(set, kind, held);
    return set;
}

// A JSON reader of one document shape: its items at `items_at`, told by `shape`, each read by `read_item`.
class JsonExport : public ExportReader {
public:
    bool recognises(const ExportFile& file) const override {
        if (file.kind != ExportFile::Kind::Json) {
            return false;
        }
        const FirstItems seen = first_items(file.text, items_at(), shape_of());
        return seen.of_shape && (!seen.document || document_fits(*seen.document));
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        std::size_t theirs = 0, in_place = 0;
        JsonPlace place;
        const auto each = [&](json&& item, std::size_t number, const JsonPlace& where) {
            const Shape shape = this->shape(item, where);
            if (shape == Shape::Foreign) {
                throw ImportError(
                    not_theirs("item " + std::to_string(number) + " is not " + std::string(title()) + "'s"));
            }
            theirs += shape == Shape::Theirs ? 1 : 0;
            in_place = where == place ? in_place + 1 : 1;  // counted anew in each list of items
            place = where;
            read_item(item, in_place, where, sink);
        };
        const json doc = stream_json(file.text, items_at(), each, 1);
        if (theirs == 0 || !document_fits(doc)) {
            throw ImportError(not_theirs("its items are not " + std::string(title()) + "'s"));
        }
    }

protected:
    virtual ItemPath items_at() const = 0;
    virtual Shape shape(const json& item, const JsonPlace& where) const = 0;
    // Whether the document around the items (its top keys) is one the format writes.
    virtual bool document_fits(const json&) const { return true; }
    virtual void read_item(const json& item, std::size_t number, const JsonPlace& where,
                           RowSink& sink) const = 0;

private:
    ShapeOf shape_of() const {
        return [this](const json& item, const JsonPlace& where) { return shape(item, where); };
    }
    std::string not_theirs(const std::string& why) const {
        return "the JSON document is no " + std::string(title()) + " export: " + why;
    }
};

bool has_all(const json& item, std::initializer_list<const char*> keys) {
    return item.is_object() &&
           std::all_of(keys.begin(), keys.end(), [&item](const char* key) { return item.contains(key); });
}

// {"folders": [...], "items": [{"category", "title", "fields": [{"type", "value"}], "note",
// "favorite", "trashed", "archived", "folders", "attachments"}]}.
class Enpass : public JsonExport {
    Format format() const override { return Format::Enpass; }
    std::string_view name() const override { return "enpass"; }
    std::string_view title() const override { return "Enpass"; }
    ItemPath items_at() const override { return {"items"}; }
    Shape shape(const json& item, const JsonPlace&) const override {
        return has_all(item, {"category", "title", "uuid"}) ? Shape::Theirs : Shape::Foreign;
    }
    void read_item(const json& item, std::size_t number, const JsonPlace&, RowSink& sink) const override {
        const std::string where = "item " + std::to_string(number) + " of \"items\"";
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
        std::string username, email, password;
        std::vector<std::string> urls;
        for (const json& field : array_at(item, "fields")) {
            const std::string type = string_at(field, "type");
            std::string value = text_at(field, "value", where);
            if (value.empty() || holds_some(field, "deleted") || type == "section") {
                continue;
            }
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
// website_password and application_password items. Every item is streamed alone, those of the document
// and those of its folders at any depth, so that a folder of any size is never built whole.
class Psono : public ExportReader {
    Format format() const override { return Format::Psono; }
    std::string_view name() const override { return "psono"; }
    std::string_view title() const override { return "Psono"; }
    bool recognises(const ExportFile& file) const override {
        return file.kind == ExportFile::Kind::Json && first_items(file.text, items_at(), item_shape).of_shape;
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        bool any = false;
        JsonPlace place;
        std::size_t in_place = 0;
        stream_json(
            file.text, items_at(),
            [&](json&& item, std::size_t, const JsonPlace& where) {
                in_place = any && where == place ? in_place + 1 : 1;  // counted anew in each folder
                any = true;
                place = where;
                read_item(item, "item " + std::to_string(in_place) + " of " + folder_named(where),
                          !where.empty(), sink);
            },
            0);
        if (!any) {
            throw ImportError("the JSON document is no Psono export: its items are not Psono's");
        }
    }

    static const ItemPath& items_at() {
        static const ItemPath path = [] {
            ItemPath p{"items"};
            p.repeated = {"folders", "*"};
            return p;
        }();
        return path;
    }
    // "the export's items", "folder 2", "folder 2/1" (the first folder inside the second), from 1.
    static std::string folder_named(const JsonPlace& where) {
        if (where.empty()) {
            return "the export's items";
        }
        std::string named = "folder ";
        for (std::size_t i = 0; i < where.size(); ++i) {
            named += (i > 0 ? "/" : "") + std::to_string(std::stoull(where[i]) + 1);
        }
        return named;
    }
    static bool is_psono_item(const json& item) {
        const std::string type = string_at(item, "type");
        return !type.empty() && item.contains("name") && item.contains(type + "_title");
    }
    static Shape item_shape(const json& item, const JsonPlace&) {
        return is_psono_item(item) ? Shape::Theirs : Shape::Foreign;
    }
    static void read_item(const json& item, const std::string& where, bool in_folder, RowSink& sink) {
        if (!is_psono_item(item)) {
            throw ImportError("the JSON document is no Psono export: " + where + " is not Psono's");
        }
        const std::string type = string_at(item, "type");
        if (type != "website_password" && type != "application_password") {
            sink.lost(only(Dropped::SshKeys, type == "ssh_own_key"));
            sink.skipped(Skipped::NotLogin);
            return;
        }
        const auto field = [&](const char* name) { return text_at(item, (type + name).c_str(), where); };
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, field("_notes"));
        drop_if(dropped, Dropped::Totp, field("_totp_code"));
        drop_if(dropped, Dropped::Groups, in_folder);
        std::vector<std::string> urls;
        if (!field("_url").empty()) {
            urls.push_back(field("_url"));
        }
        std::string service = text_at(item, "name", where);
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
    // The lists under the names of kinds alone: another document's arrays (a folder of Psono's with all
    // it holds) are never built as an item.
    ItemPath items_at() const override {
        ItemPath path{"*"};
        path.any_key = is_kind;
        return path;
    }
    static bool is_kind(const std::string& key) {
        return !key.empty() &&
               std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
    }
    Shape shape(const json& item, const JsonPlace& where) const override {
        if (where.front() != "AUTHENTIFIANT") {
            return Shape::Uncounted;
        }
        return has_all(item, {"title", "domain", "login", "password"}) ? Shape::Theirs : Shape::Foreign;
    }
    // Every top key the name of a kind, holding a list of items.
    bool document_fits(const json& doc) const override {
        if (!doc.is_object()) {
            return false;
        }
        const auto kinds = doc.items();
        return std::all_of(kinds.begin(), kinds.end(),
                           [](const auto& kind) { return is_kind(kind.key()) && kind.value().is_array(); });
    }
    void read_item(const json& item, std::size_t number, const JsonPlace& where,
                   RowSink& sink) const override {
        if (where.front() != "AUTHENTIFIANT") {
            sink.skipped(Skipped::NotLogin);
            return;
        }
        const std::string where_said = "item " + std::to_string(number) + " of \"AUTHENTIFIANT\"";
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, text_at(item, "note", where_said));
        drop_if(dropped, Dropped::CustomFields, text_at(item, "secondaryLogin", where_said));
        std::vector<std::string> urls;
        if (!text_at(item, "domain", where_said).empty()) {
            urls.push_back(text_at(item, "domain", where_said));
        }
        sink.row(titled_item(text_at(item, "title", where_said), urls,
                             username_or_email(text_at(item, "login", where_said),
                                               text_at(item, "email", where_said), dropped),
                             text_at(item, "password", where_said), dropped),
                 dropped);
    }
};

// {"shared_folders": [...], "records": [{"$type", "title", "login", "password", "login_url", "notes",
// "custom_fields": {name: value}, "folders": [...]}]}; a record of no type (an older vault's) is a login.
class KeeperJson : public JsonExport {
    Format format() const override { return Format::KeeperJson; }
    std::string_view name() const override { return "keeper-json"; }
    std::string_view title() const override { return "Keeper JSON"; }
    ItemPath items_at() const override { return {"records"}; }
    Shape shape(const json& r, const JsonPlace&) const override {
        const bool login_like = r.is_object() && (r.contains("login") || r.contains("password") ||
                                                  r.contains("login_url") || r.contains("$type"));
        return login_like && r.contains("title") ? Shape::Theirs : Shape::Foreign;
    }
    void read_item(const json& record, std::size_t number, const JsonPlace&, RowSink& sink) const override {
        const std::string where = "record " + std::to_string(number);
        const std::string type = string_at(record, "$type");
        if (!type.empty() && type != "login") {
            sink.lost(only(Dropped::SshKeys, type == "sshKeys"));
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, text_at(record, "notes", where));
        drop_if(dropped, Dropped::Groups, holds_some(record, "folders"));
        const json& custom = member(record, "custom_fields");
        if (custom.is_object()) {
            for (const auto& field : custom.items()) {
                const bool totp = field.key().starts_with("$oneTimeCode") || field.key() == "TFC:Keeper";
                const bool passkey = field.key().starts_with("$passkey");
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

}  // namespace importer::readers
