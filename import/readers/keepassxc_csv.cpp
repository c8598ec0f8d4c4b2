// KeePassXC's CSV export (the window's and keepassxc-cli export --format csv): one row per entry,
// its group as the path of group names from the root, "/" between them.

#include "import/readers/csv_export.h"
#include "import/readers/keepassxc.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

// Feeds CSV records into yield_entries(), which handles the recycle bin and field references. It
// derives from CsvTable and not CsvExport because a reference may point to another entry, so a
// record cannot be made into a row by itself.
class KeePassXCCsv : public CsvTable {
    void read(const ExportFile& file, RowSink& sink) const override {
        // The lambda is a source that can be run again: each call goes through the file from its
        // start, as yield_entries() may need two passes.
        yield_entries(
            [&](const EachEntry& each) {
                for_each_record(file, [&each](const CsvFields& f, bool unknown_values) {
                    KeePassEntry e = entry(f);
                    if (unknown_values) {
                        e.dropped.set(static_cast<std::size_t>(Dropped::CustomFields));
                    }
                    each(std::move(e));
                });
            },
            sink);
    }

    Format format() const override { return Format::KeePassXC; }
    std::string_view name() const override { return "keepassxc"; }
    std::string_view title() const override { return "KeePassXC CSV"; }
    const std::vector<Header>& headers() const override {
        // The six columns both versions share are required; TOTP and the others after Notes may be
        // missing, and their values then read as empty.
        static const std::vector<Header> all = {
            {"Group", "Title", "Username", "Password", "URL", "Notes", "TOTP", "Icon", "Last Modified",
             "Created"},
            {"Group", "Title", "Username", "Password", "URL", "Notes"},  // before KeePassXC 2.6.4
        };
        return all;
    }
    static KeePassEntry entry(const CsvFields& f) {
        KeePassEntry e;
        e.line = f.line();
        const std::string& group = f["Group"];
        const std::size_t below_root = group.find('/');
        // A group without "/" is the root itself, so nothing is dropped. "Root/Recycle Bin/Old"
        // gives "Recycle Bin" as the first group below the root and marks the entry;
        // "Root/Work/Recycle Bin" gives "Work" and does not.
        if (below_root != std::string::npos) {
            e.dropped.set(static_cast<std::size_t>(Dropped::Groups));
            const std::string_view first = std::string_view(group).substr(below_root + 1);
            e.in_recycle_bin = first.substr(0, first.find('/')) == "Recycle Bin";
        }
        if (!f["TOTP"].empty()) {
            e.dropped.set(static_cast<std::size_t>(Dropped::Totp));
        }
        e.title = f.take("Title");
        e.username = f.take("Username");
        e.password = f.take("Password");
        e.url = f.take("URL");
        // Notes are passed on in the entry, since a reference may look one up by its notes. The
        // uuid stays empty, as no column holds it.
        e.notes = f.take("Notes");
        return e;
    }
};

}  // namespace

const ExportReader& keepassxc_csv() {
    static const KeePassXCCsv reader;
    return reader;
}

}  // namespace importer::readers
