// analyze --breached: the profile's passwords looked up in a Pwned Passwords list.

#include <openssl/crypto.h>

#include <iostream>
#include <sstream>

#include "cli/breach_check.h"
#include "cli/commands.h"
#include "cli/display.h"
#include "cli/session.h"

namespace cli {
namespace {

// The SHA-1 of each password, wiped when it goes: it is as good as the password to a cracker.
struct PasswordHashes {
    std::vector<vault::RecordId> ids;
    std::vector<Sha1> hashes;
    ~PasswordHashes() { OPENSSL_cleanse(hashes.data(), hashes.size() * sizeof(Sha1)); }
};

}  // namespace

std::string breach_report(Session& s, BreachList& list, const std::string& list_name) {
    PasswordHashes passwords;
    s.vault.db.for_each_record(s.owner, [&](const vault::StoredRecord& record) {
        const Wiped password = open_record_text(s.vault.cipher, record.id, record.password_token);
        passwords.ids.push_back(record.id);
        passwords.hashes.push_back(sha1_of(password.str()));
    });
    const std::vector<std::uint64_t> counts = list.counts(passwords.hashes);
    std::ostringstream out;
    std::size_t breached = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            ++breached;
            out << "breached password: record " << passwords.ids[i] << " (seen " << counts[i] << " times)\n";
        }
    }
    out << counts.size() << " records: " << breached << " with a password found in "
        << escape_for_terminal(list_name) << '\n';
    return out.str();
}

void analyze_breached(const std::string& profile, const std::string& list_path) {
    // The list first: a wrong path fails before the master password is asked for.
    const std::unique_ptr<BreachList> list = open_breach_list(list_path);
    Session s = log_in_to(profile);
    std::cout << breach_report(s, *list, list_path) << std::flush;  // shown once the whole list answered
}

}  // namespace cli
