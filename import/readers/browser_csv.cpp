// The browsers' exports: Chrome (and Chromium, Edge, Brave), Firefox, and Apple's Passwords and Safari;
// and Tessarine's own.

#include "import/readers/csv_export.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

// The three columns are just what a row keeps besides its line number, so the drop set is empty.
// The overrides here and in the classes below are private, so they are reached through the base
// class and not through the reader's own type.
class Tessarine : public CsvExport {
    Format format() const override { return Format::Tessarine; }
    std::string_view name() const override { return "tessarine"; }
    std::string_view title() const override { return "Tessarine"; }
    const std::vector<Header>& headers() const override {
        // Built on the first call and kept until the program ends, so the reference returned stays
        // valid.
        static const std::vector<Header> all = {{"service", "username", "password"}};
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        sink.row({f.line(), f.take("service"), f.take("username"), f.take("password")}, {});
    }
};

// name,url,username,password and, since Chrome added notes, a note column.
class Chrome : public CsvExport {
    Format format() const override { return Format::Chrome; }
    std::string_view name() const override { return "chrome"; }
    std::string_view title() const override { return "Chrome, Chromium and Edge"; }
    const std::vector<Header>& headers() const override {
        // The two forms differ only in the trailing note. read_record serves both and asks for
        // columns by name, so a name changed here has to change there too.
        static const std::vector<Header> all = {{"name", "url", "username", "password", "note"},
                                                {"name", "url", "username", "password"}};
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        DropSet dropped;
        // A row has no field for a note, so the drop set reports it instead. The lookup also runs
        // for the four-column form, which has no such column.
        drop_if(dropped, Dropped::Notes, f["note"]);
        // A row keeps one service while the export has both a name and a URL, so titled_row is
        // given both, along with the drop set.
        sink.row(
            titled_row(f, f.take("name"), f.take("url"), f.take("username"), f.take("password"), dropped),
            dropped);
    }
};

// Firefox has no titles: the URL is the service. The realm, form address, id and times are
// bookkeeping of the browser, not something the person wrote.
class Firefox : public CsvExport {
    Format format() const override { return Format::Firefox; }
    std::string_view name() const override { return "firefox"; }
    std::string_view title() const override { return "Firefox"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {{"url", "username", "password", "httpRealm",
                                                 "formActionOrigin", "guid", "timeCreated", "timeLastUsed",
                                                 "timePasswordChanged"}};
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        // The other six columns are passed over with an empty drop set, so the sink is not told of
        // them.
        sink.row({f.line(), f.take("url"), f.take("username"), f.take("password")}, {});
    }
};

// One reader serves both forms of the header; the shorter one lacks the notes and OTPAuth columns.
class Apple : public CsvExport {
    Format format() const override { return Format::Apple; }
    std::string_view name() const override { return "apple"; }
    std::string_view title() const override { return "Apple Passwords and Safari"; }
    const std::vector<Header>& headers() const override {
        static const std::vector<Header> all = {{"Title", "URL", "Username", "Password", "Notes", "OTPAuth"},
                                                {"Title", "Url", "Username", "Password"}};  // older Safari
        return all;
    }
    void read_record(const CsvFields& f, RowSink& sink) const override {
        DropSet dropped;
        drop_if(dropped, Dropped::Notes, f["Notes"]);
        drop_if(dropped, Dropped::Totp, f["OTPAuth"]);
        // The two headers spell the address column differently, so either name is taken; the
        // title, username and password columns are named alike in both.
        sink.row(titled_row(f, f.take("Title"), f.take_any({"URL", "Url"}), f.take("Username"),
                            f.take("Password"), dropped),
                 dropped);
    }
};

}  // namespace

// This function and the three below each own one reader, built on the first call and shared by
// later ones, so callers must not delete it. The classes here add no fields, so they carry nothing
// over from one export to the next.
const ExportReader& tessarine() {
    static const Tessarine reader;
    return reader;
}
const ExportReader& chrome() {
    static const Chrome reader;
    return reader;
}
const ExportReader& firefox() {
    static const Firefox reader;
    return reader;
}
const ExportReader& apple() {
    static const Apple reader;
    return reader;
}

}  // namespace importer::readers
