// The CSV exports of Dashlane, NordPass, Keeper, RoboForm and KeePass 1.x. Keeper's has no header
// line, nor had Dashlane's before 2022; RoboForm's records run on past the header.

#include <algorithm>

#include "import/readers/csv_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

bool holds_no_login(std::initializer_list<std::string_view> fields) {
    return std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return f.empty(); });
}

// Dashlane's credentials.csv; before 2022 its desktop program wrote every item's fields without a
// header, title first, as many as the item had.
class Dashlane : public CsvExport {
    Format format() const override { return Format::Dashlane; }
    std::string_view name() const override { return "dashlane"; }
    std::string_view title() const override { return "Dashlane CSV"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {
            {"username", "username2", "username3", "title", "password", "note", "url", "category",
             "otpSecret"},
            {"username", "username2", "username3", "title", "password", "note", "url", "category", "otpUrl"},
        };
        return all;
    }
    Header headerless_columns() const override { return {"title", "url", "username", "password", "note"}; }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        if (holds_no_login({f["url"], f["username"], f["password"]})) {
            sink.skipped(Skipped::NotLogin);  // a note, or an item of the old file with a title alone
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["note"]);
        drop_if(dropped, Dropped::Totp, f.take_any({"otpSecret", "otpUrl"}));
        drop_if(dropped, Dropped::Groups, f["category"]);
        drop_if(dropped, Dropped::CustomFields, !(f["username2"] + f["username3"]).empty());
        const std::vector<std::string> more = f.extra();
        drop_if(dropped, Dropped::CustomFields,
                std::any_of(more.begin(), more.end(), [](auto& v) { return !v.empty(); }));
        sink.row(
            titled_row(f, f.take("title"), f.take("url"), f.take("username"), f.take("password"), dropped),
            dropped);
    }
};

// Every item, folders too, is a row: a folder's holds its name alone (or, since the type column,
// the type "folder").
class NordPass : public CsvExport {
    Format format() const override { return Format::NordPass; }
    std::string_view name() const override { return "nordpass"; }
    std::string_view title() const override { return "NordPass"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {
            {"name",
             "url",
             "additional_urls",
             "username",
             "password",
             "note",
             "cardholdername",
             "cardnumber",
             "cvc",
             "pin",
             "expirydate",
             "zipcode",
             "folder",
             "full_name",
             "phone_number",
             "email",
             "address1",
             "address2",
             "city",
             "country",
             "state",
             "type",
             "custom_fields"},
            {"name", "url", "username", "password", "note", "cardholdername", "cardnumber", "cvc",
             "expirydate", "zipcode", "folder", "full_name", "phone_number", "email", "address1", "address2",
             "city", "country", "state"},
        };
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        const std::string& type = f["type"];
        const bool login_fields_empty = holds_no_login({f["url"], f["username"], f["password"]});
        if (type == "folder" ||
            (type.empty() && login_fields_empty && holds_no_login({f["note"], f["folder"]}))) {
            return;  // a folder is no item
        }
        if (type.empty() ? login_fields_empty || !f["cardnumber"].empty() : type != "password") {
            sink.skipped(Skipped::NotLogin);  // notes, cards, identities
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["note"]);
        drop_if(dropped, Dropped::Groups, f["folder"]);
        drop_if(dropped, Dropped::Urls, !f["additional_urls"].empty() && f["additional_urls"] != "[]");
        drop_if(dropped, Dropped::CustomFields, !f["custom_fields"].empty() && f["custom_fields"] != "[]");
        drop_if(dropped, Dropped::Emails, !f["email"].empty() && f["email"] != f["username"]);
        // NordPass writes "https://-" for a login saved without a website.
        std::string url = f["url"] == "https://-" ? std::string() : f.take("url");
        sink.row(
            titled_row(f, f.take("name"), std::move(url), f.take("username"), f.take("password"), dropped),
            dropped);
    }
};

// Keeper writes no header; after the seven columns come a record's custom fields, name then value.
class Keeper : public CsvExport {
    Format format() const override { return Format::Keeper; }
    std::string_view name() const override { return "keeper"; }
    std::string_view title() const override { return "Keeper CSV"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {
            {"Folder", "Title", "Login", "Password", "Website Address", "Notes", "Shared Folder"}};
        return all;
    }
    Header headerless_columns() const override { return headers().front(); }
    bool recognises(const ExportFile&) const override { return false; }  // nothing to tell it by
    void read_record(const CsvFields& f, RowSink& sink) const override {
        if (holds_no_login({f["Login"], f["Password"], f["Website Address"]})) {
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["Notes"]);
        drop_if(dropped, Dropped::Groups, f["Folder"] + f["Shared Folder"]);
        const std::vector<std::string> custom = f.extra();
        for (std::size_t i = 0; i + 1 < custom.size(); i += 2) {
            drop_if(dropped, custom[i] == "TFC:Keeper" ? Dropped::Totp : Dropped::CustomFields,
                    custom[i + 1]);
        }
        sink.row(titled_row(f, f.take("Title"), f.take("Website Address"), f.take("Login"),
                            f.take("Password"), dropped),
                 dropped);
    }
};

// A login's form fields follow its folder, one "Name$..." field each (RfFieldsV2: "Name$,,,type,value";
// before, "Name$:type:value"), as many as it has; notes, bookmarks and identities have no login.
class RoboForm : public CsvExport {
    Format format() const override { return Format::RoboForm; }
    std::string_view name() const override { return "roboform"; }
    std::string_view title() const override { return "RoboForm"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {
            {"Name", "Url", "MatchUrl", "Login", "Pwd", "Note", "Folder", "RfFieldsV2"},
            {"Name", "Url", "Login", "Pwd", "Note", "Folder", "Rf_fields"}};
        return all;
    }
    bool ragged(bool) const override { return true; }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        if (holds_no_login({f["Login"], f["Pwd"]})) {
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["Note"]);
        drop_if(dropped, Dropped::Groups, f["Folder"]);
        drop_if(dropped, Dropped::Urls, !f["MatchUrl"].empty() && f["MatchUrl"] != f["Url"]);
        std::vector<std::string> form = f.extra();
        form.push_back(f.take_any({"RfFieldsV2", "Rf_fields"}));
        for (const std::string& field : form) {
            const std::string_view name = std::string_view(field).substr(0, field.find('$'));
            if (!field.empty() && name != "User ID" && name != "Password") {
                drop_if(dropped, name.starts_with("TOTP") ? Dropped::Totp : Dropped::CustomFields, true);
            }
        }
        sink.row(titled_row(f, f.take("Name"), f.take("Url"), f.take("Login"), f.take("Pwd"), dropped),
                 dropped);
    }
};

// KeePass 1.x (and KeePass 2's "KeePass CSV (1.x)"): every field quoted.
class KeePass1 : public CsvExport {
    Format format() const override { return Format::KeePass1; }
    std::string_view name() const override { return "keepass1"; }
    std::string_view title() const override { return "KeePass 1.x CSV"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {
            {"Account", "Login Name", "Password", "Web Site", "Comments"}};
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["Comments"]);
        sink.row(titled_row(f, f.take("Account"), f.take("Web Site"), f.take("Login Name"),
                            f.take("Password"), dropped),
                 dropped);
    }
};

}  // namespace

const ExportReader& dashlane() {
    static const Dashlane reader;
    return reader;
}
const ExportReader& nordpass() {
    static const NordPass reader;
    return reader;
}
const ExportReader& keeper() {
    static const Keeper reader;
    return reader;
}
const ExportReader& roboform() {
    static const RoboForm reader;
    return reader;
}
const ExportReader& keepass1() {
    static const KeePass1 reader;
    return reader;
}

}  // namespace importer::readers
