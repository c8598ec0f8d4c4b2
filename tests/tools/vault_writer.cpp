// Saves records into the vault database of the working directory, one transaction each, as fast as it
// can, and prints "committed <id> <n>" after each commit. The crash-safety test kills it at random.

#include <cstdio>
#include <string>

#include "vault/database.h"
#include "vault/key_file.h"
#include "vault/token_cipher.h"

int main(int argc, char** argv) {
    const int first = argc > 1 ? std::stoi(argv[1]) : 0;
    const vault::TokenCipher cipher(vault::load_or_generate_key());
    vault::VaultDatabase db;
    db.create_users_table();
    db.create_records_table();
    for (int n = first;; ++n) {
        const std::string tag = std::to_string(n);
        const auto id = db.insert_record(1, "service-" + tag, cipher.encrypt(vault::as_bytes("user-" + tag)),
                                         cipher.encrypt(vault::as_bytes("password-" + tag)));
        std::printf("committed %lld %d\n", static_cast<long long>(id), n);
        std::fflush(stdout);
    }
}
