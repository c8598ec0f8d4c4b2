// Import from and export to the CSV files of password managers.

#include <openssl/crypto.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/import_export.h"
#include "cli/private_file.h"
#include "cli/session.h"

namespace cli {
namespace {

// Wipes a text holding passwords in clear when it goes.
struct ClearText {
    std::string text;
    ~ClearText() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

void import_file(const std::string& profile, const std::string& file, Format format) {
    ParsedExport parsed;
    {
        ClearText contents{read_whole_file(file)};
        try {
            parsed = parse_export(contents.text, format);
        } catch (const CliError& e) {
            throw CliError(file + ", " + e.what() + "; nothing was imported");
        }
    }
    Session s = log_in_to(profile);
    const ImportCounts counts = import_rows(s.vault.db, s.vault.cipher, s.owner, parsed.rows);
    for (ImportRow& row : parsed.rows) {
        OPENSSL_cleanse(row.password.data(), row.password.size());
    }
    std::cout << "imported " << counts.imported << ", skipped " << counts.already_stored + parsed.not_logins
              << std::endl;
    if (parsed.not_logins > 0) {
        std::cout << parsed.not_logins << " of them not logins" << std::endl;
    }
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
