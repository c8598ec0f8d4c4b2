// The CSV exports of password managers that mix logins with other items: Bitwarden, Proton Pass,
// 1Password and LastPass.

#include <algorithm>

#include "import/readers/csv_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

// A personal vault has folder and favorite columns, an organisation's a collections column; exports
// from before 2022 lack reprompt.
class BitwardenCsv : public CsvExport {
    Format format() const override { return Format::Bitwarden; }
    std::string_view name() const override { return "bitwarden"; }
    std::string_view title() const override { return "Bitwarden CSV"; }
    const std::vector<Header>& headers() const override {
        // Two layouts for each kind of vault, with and without reprompt, which the reader does not
        // use.
        static const std::vector<Header> all = {
            {"folder", "favorite", "type", "name", "notes", "fields", "reprompt", "login_uri",
             "login_username", "login_password", "login_totp"},
            {"collections", "type", "name", "notes", "fields", "reprompt", "login_uri", "login_username",
             "login_password", "login_totp"},
            {"folder", "favorite", "type", "name", "notes", "fields", "login_uri", "login_username",
             "login_password", "login_totp"},
            {"collections", "type", "name", "notes", "fields", "login_uri", "login_username",
             "login_password", "login_totp"},
        };
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        // Tested before anything else, so that a note or card counts as skipped and yields no row.
        if (f["type"] != "login") {
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["notes"]);
        drop_if(dropped, Dropped::CustomFields, f["fields"]);
        drop_if(dropped, Dropped::Totp, f["login_totp"]);
        // A layout has either a folder or a collections column, yet both are asked for; this
        // relies on a column the file lacks reading as empty. Either one counts as a lost group.
        drop_if(dropped, Dropped::Groups, f["folder"]);
        drop_if(dropped, Dropped::Groups, f["collections"]);
        // The column is a flag, so its text is compared: "0" is not empty, but marks no favourite.
        drop_if(dropped, Dropped::Favourites, f["favorite"] == "1");
        sink.row(titled_row(f, f.take("name"), f.take("login_uri"), f.take("login_username"),
                            f.take("login_password"), dropped),
                 dropped);
    }
};

// A login has an e-mail address and a username; the username is kept, else the address. Exports
// before the e-mail column kept the address under "username"; the oldest lack the vault. The URL
// column holds every URL of the item, ", " between them; autofillUrls those the item fills in on.
class ProtonPass : public CsvExport {
    Format format() const override { return Format::ProtonPass; }
    std::string_view name() const override { return "protonpass"; }
    std::string_view title() const override { return "Proton Pass CSV"; }
    const std::vector<Header>& headers() const override {
        // The username column is in all four layouts, the email column in the first two and
        // autofillUrls in the first alone; read_record asks for each of them whatever the layout.
        static const std::vector<Header> all = {
            {"type", "name", "url", "autofillUrls", "email", "username", "password", "note", "totp",
             "createTime", "modifyTime", "vault"},
            {"type", "name", "url", "email", "username", "password", "note", "totp", "createTime",
             "modifyTime", "vault"},
            {"type", "name", "url", "username", "password", "note", "totp", "createTime", "modifyTime",
             "vault"},
            {"type", "name", "url", "username", "password", "note", "totp", "createTime", "modifyTime"},
        };
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        if (f["type"] != "login") {
            sink.skipped(Skipped::NotLogin);  // notes, cards, identities, aliases
            return;
        }
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["note"]);
        drop_if(dropped, Dropped::Totp, f["totp"]);
        drop_if(dropped, Dropped::Groups, f["vault"]);
        const std::vector<std::string> urls = split_list(f["url"]);
        for (const std::string& autofill : split_list(f["autofillUrls"])) {
            // A URL listed for filling in but missing from the url column would be lost unnoticed.
            // With "a" in url and "a, c" in autofillUrls, "a" is found and "c" sets the drop. The
            // loop counts on a false condition leaving a drop already set.
            drop_if(dropped, Dropped::Urls, std::find(urls.begin(), urls.end(), autofill) == urls.end());
        }
        // The row takes one URL, the first, so a second one is already a loss.
        drop_if(dropped, Dropped::Urls, urls.size() > 1);
        std::string username = f.take("username");
        std::string email = f.take("email");
        if (username.empty()) {
            // The address moves into the empty username, so nothing is lost and no drop is set.
            username = std::move(email);
        } else if (email != username) {
            // Reached only when both columns differ: the username goes into the row and the
            // address has no place there. Where they are equal, the row already holds the address.
            drop_if(dropped, Dropped::Emails, email);
        }
        // An item without URLs gives an empty list, on which front() would be undefined.
        sink.row(titled_row(f, f.take("name"), urls.empty() ? std::string() : urls.front(),
                            std::move(username), f.take("password"), dropped),
                 dropped);
    }
    // Splits at a comma followed by a space; a comma alone stays part of its URL. "a, b" gives "a"
    // and "b", and an empty item, as in ", a", is left out.
    static std::vector<std::string> split_list(std::string_view list) {
        std::vector<std::string> items;
        while (!list.empty()) {
            // find() gives npos when no separator is left, and the smaller of the two makes the
            // last item run to the end of the list.
            const std::size_t end = std::min(list.find(", "), list.size());
            if (end > 0) {
                items.emplace_back(list.substr(0, end));
            }
            // After the last item no separator follows, so the step is held to what remains;
            // removing more than that is undefined. For "b" it is 1, not 3.
            list.remove_prefix(std::min(end + 2, list.size()));
        }
        return items;
    }
};

// 1Password 8 exports its logins alone to CSV; an archived one is still the person's login.
class OnePassword : public CsvExport {
    Format format() const override { return Format::OnePassword; }
    std::string_view name() const override { return "1password"; }
    std::string_view title() const override { return "1Password 8 CSV"; }
    const std::vector<Header>& headers() const override {
        // Archived is part of the layout but is not read, so an archived login yields a row like
        // the others.
        static const std::vector<Header> all = {
            {"Title", "Url", "Username", "Password", "OTPAuth", "Favorite", "Archived", "Tags", "Notes"}};
        return all;
    }
    // There is no type column to test, so each record yields a row.
    void read_record(const CsvFields& f, RowSink& sink) const override {
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["Notes"]);
        drop_if(dropped, Dropped::Totp, f["OTPAuth"]);
        drop_if(dropped, Dropped::Tags, f["Tags"]);
        // This export's flag is the word "true", where the Bitwarden and LastPass readers look for
        // "1".
        drop_if(dropped, Dropped::Favourites, f["Favorite"] == "true");
        sink.row(
            titled_row(f, f.take("Title"), f.take("Url"), f.take("Username"), f.take("Password"), dropped),
            dropped);
    }
};

// 1Password 4 exports the columns chosen, in lower case, every field quoted.
class OnePassword4 : public CsvExport {
    Format format() const override { return Format::OnePassword4; }
    std::string_view name() const override { return "1password4"; }
    std::string_view title() const override { return "1Password 4 CSV"; }
    const std::vector<Header>& headers() const override {
        // A single layout, with these five columns; the four besides the notes go into the row.
        static const std::vector<Header> all = {{"title", "notes", "username", "password", "url"}};
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        DropSet dropped;
        // Notes are the one column here with no place in a row, so this is the only drop set
        // directly from a column.
        drop_if(dropped, Dropped::Notes, f["notes"]);
        sink.row(
            titled_row(f, f.take("title"), f.take("url"), f.take("username"), f.take("password"), dropped),
            dropped);
    }
};

// A secure note is a row whose URL is http://sn; exports from before TOTP lack that column.
class LastPass : public CsvExport {
    Format format() const override { return Format::LastPass; }
    std::string_view name() const override { return "lastpass"; }
    std::string_view title() const override { return "LastPass"; }
    const std::vector<Header>& headers() const override {
        // The layouts differ in totp alone, which read_record asks for in both cases.
        static const std::vector<Header> all = {
            {"url", "username", "password", "totp", "extra", "name", "grouping", "fav"},
            {"url", "username", "password", "extra", "name", "grouping", "fav"}};
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        // The whole URL is compared, so a site whose address merely begins this way remains a
        // login. The test comes first, so the text of a note does not count as a login's dropped
        // notes.
        if (f["url"] == "http://sn") {
            sink.skipped(Skipped::NotLogin);
            return;
        }
        DropSet dropped;
        // The notes of a login are under "extra" in this export, and its folder under "grouping".
        drop_if(dropped, Dropped::Notes, f["extra"]);
        drop_if(dropped, Dropped::Totp, f["totp"]);
        drop_if(dropped, Dropped::Groups, f["grouping"]);
        drop_if(dropped, Dropped::Favourites, f["fav"] == "1");
        sink.row(
            titled_row(f, f.take("name"), f.take("url"), f.take("username"), f.take("password"), dropped),
            dropped);
    }
};

}  // namespace

// Each of these functions builds its reader at the first call, once even when threads race for it,
// and the reference stays valid until the program ends. The readers here add no data of their own,
// so one of each can serve every import.
const ExportReader& bitwarden_csv() {
    static const BitwardenCsv reader;
    return reader;
}
const ExportReader& proton_pass() {
    static const ProtonPass reader;
    return reader;
}
const ExportReader& one_password() {
    static const OnePassword reader;
    return reader;
}
const ExportReader& one_password4() {
    static const OnePassword4 reader;
    return reader;
}
const ExportReader& lastpass() {
    static const LastPass reader;
    return reader;
}

}  // namespace importer::readers
