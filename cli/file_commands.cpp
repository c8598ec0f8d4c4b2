// Import from the exports of password managers and browsers, and export to CSV.

#include <openssl/crypto.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/export_csv.h"
#include "cli/output.h"
#include "cli/private_file.h"
#include "cli/session.h"
#include "import/formats.h"
#include "import/import_error.h"
#include "import/import_staging.h"

namespace cli {
namespace {

using importer::ImportCounts;
using importer::ImportRow;
using importer::ParsedExport;

// Wipes a text holding passwords in clear when it goes.
struct ClearText {
    std::string text;
    ~ClearText() { OPENSSL_cleanse(text.data(), text.size()); }
};

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the file holds that the profile will not: items other than logins, and the values listed.
std::string not_kept(const ParsedExport& parsed) {
    std::string what = parsed.dropped.describe();
    if (parsed.not_logins > 0) {
        what = plural(parsed.not_logins, "item that is not a login", "items that are not logins") +
               (what.empty() ? "" : ", " + what);
    }
    return what;
}

// "imported N, skipped M", then why, when more than duplicates were skipped, then what is not kept.
void print_summary(const ParsedExport& parsed, const ImportCounts& counts) {
    if (quiet()) {
        return;
    }
    std::cout << "imported " << counts.imported << ", skipped "
              << counts.already_stored + parsed.not_logins + parsed.in_trash << std::endl;
    if (parsed.not_logins + parsed.in_trash > 0) {
        std::string why;
        const auto add = [&why](std::size_t n, const std::string& part) {
            why += n == 0 ? "" : (why.empty() ? "" : ", ") + part;
        };
        add(counts.already_stored, std::to_string(counts.already_stored) + " already stored");
        add(parsed.not_logins, plural(parsed.not_logins, "not a login (a note, card or identity)",
                                      "not logins (notes, cards, identities)"));
        add(parsed.in_trash, std::to_string(parsed.in_trash) + " in the recycle bin or trash");
        std::cout << "skipped: " << why << std::endl;
    }
    if (parsed.dropped.any()) {
        std::cout << "not kept: " << parsed.dropped.describe() << std::endl;
    }
}

// Reads the whole export once, keeping none of its rows, for its counts and what it would not keep:
// a file that cannot be read, or that --strict refuses, fails before anything is prepared.
ParsedExport check_export(const std::string& text, const ImportOptions& options, const std::string& source) {
    ParsedExport counted;
    try {
        counted = importer::parse_export(text, options.format, [](ImportRow&& row) {
            OPENSSL_cleanse(row.password.data(), row.password.size());
        });
    } catch (const importer::ImportError& e) {
        throw CliError(source + ", " + e.what() + "; nothing was imported");
    }
    if (options.strict && (counted.dropped.any() || counted.not_logins > 0)) {
        throw CliError(source + ": --strict, and the profile would not keep " + not_kept(counted) +
                       "; nothing was imported");
    }
    return counted;
}

}  // namespace

void import_file(const std::string& profile, const std::string& file, const ImportOptions& options) {
    const bool from_standard_input = file == "-";
    const std::string source = from_standard_input ? "standard input" : file;
    vault::Wiped contents;
    ParsedExport counted;
    if (!from_standard_input) {  // a file that cannot be read fails before the master password is asked
        contents = read_whole_file(file);
        counted = check_export(contents.str(), options, source);
    }
    Session s = log_in_to(profile);
    if (from_standard_input) {
        contents = s.input.read_remaining(kMaxImportBytes, source);
        counted = check_export(contents.str(), options, source);
    }
    // The rows are read again as they are staged, one at a time, so none is held beyond its turn.
    const ImportCounts counts =
        importer::import_rows(s.vault.db, s.vault.cipher, s.owner, [&](const auto& take) {
            importer::parse_export(contents.str(), options.format, [&take](ImportRow&& row) {
                take(row);
                OPENSSL_cleanse(row.password.data(), row.password.size());
            });
        });
    for (const vault::RecordId id : counts.unopened) {
        report_unopened(id, "it was compared with no row");
    }
    tell_vault_written();
    print_summary(counted, counts);
}

bool export_records(const std::string& profile, const std::string& output, bool force) {
    Session s = log_in_to(profile);
    const bool to_standard_output = output.empty() || output == "-";
    // A terminal shows the values escaped, so none can drive it; a file or a pipe gets them exact.
    const bool to_terminal = to_standard_output && ::isatty(STDOUT_FILENO) == 1;
    std::vector<vault::RecordId> unopened;
    const ClearText csv{export_csv(s.vault.db, s.vault.cipher, s.owner, to_terminal, unopened)};
    if (::isatty(STDERR_FILENO) == 1) {
        std::cerr << "tessarine-cli: warning: the export holds every password in clear text" << std::endl;
    }
    if (to_standard_output) {
        std::cout << csv.text << std::flush;
        if (!std::cout) {
            throw CliError("cannot write the export to standard output");
        }
    } else {
        write_private_file(output, csv.text, force);
    }
    for (const vault::RecordId id : unopened) {
        report_unopened(id, "it is left out of the export");
    }
    return unopened.empty();
}

}  // namespace cli
