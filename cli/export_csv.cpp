#include "cli/export_csv.h"

#include "cli/display.h"
#include "cli/session.h"
#include "import/csv.h"
#include "vault/wiped.h"

namespace cli {

std::string export_csv(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                       bool for_terminal, std::vector<vault::RecordId>& unopened) {
    std::string out = importer::csv_record({"service", "username", "password"});
    db.for_each_record(owner, [&](const vault::StoredRecord& record) {
        const std::optional<OpenedRecord> opened = try_open_record(cipher, record);
        if (!opened) {
            unopened.push_back(record.id);
            return;
        }
        const std::string& username = opened->username.str();
        const std::string& password = opened->password.str();
        if (for_terminal) {
            const vault::Wiped shown(escape_for_terminal(password));
            out += importer::csv_record(
                {escape_for_terminal(record.service), escape_for_terminal(username), shown.str()});
        } else {
            out += importer::csv_record({record.service, username, password});
        }
    });
    return out;
}

}  // namespace cli
