// Import from the exports of password managers and browsers, and export to CSV.

#include <openssl/crypto.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/import_export.h"
#include "cli/output.h"
#include "cli/private_file.h"
#include "cli/session.h"

namespace cli {
namespace {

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

}  // namespace

void import_file(const std::string& profile, const std::string& file, const ImportOptions& options) {
    ParsedExport parsed;
    {
        ClearText contents{read_whole_file(file)};
        try {
            parsed = parse_export(contents.text, options.format);
        } catch (const CliError& e) {
            throw CliError(file + ", " + e.what() + "; nothing was imported");
        }
    }
    if (options.strict && (parsed.dropped.any() || parsed.not_logins > 0)) {
        throw CliError(file + ": --strict, and the profile would not keep " + not_kept(parsed) +
                       "; nothing was imported");
    }
    Session s = log_in_to(profile);
    const ImportCounts counts = import_rows(s.vault.db, s.vault.cipher, s.owner, parsed.rows);
    for (ImportRow& row : parsed.rows) {
        OPENSSL_cleanse(row.password.data(), row.password.size());
    }
    print_summary(parsed, counts);
}

void export_records(const std::string& profile, const std::string& output, bool force) {
    Session s = log_in_to(profile);
    // A terminal shows the values escaped, so none can drive it; a file or a pipe gets them exact.
    const bool to_terminal = output.empty() && ::isatty(STDOUT_FILENO) == 1;
    const ClearText csv{export_csv(s.vault.db, s.vault.cipher, s.owner, to_terminal)};
    if (::isatty(STDERR_FILENO) == 1) {
        std::cerr << "tessarine-cli: warning: the export holds every password in clear text" << std::endl;
    }
    if (output.empty()) {
        std::cout << csv.text << std::flush;
        if (!std::cout) {
            throw CliError("cannot write the export to standard output");
        }
        return;
    }
    write_private_file(output, csv.text, force);
}

}  // namespace cli
