// The import's insert path in-process, with another program writing to the vault while an import is
// prepared: the duplicate check is made against the records as they stand when the rows go in, and
// the preparation holds no lock that program would wait for.

#include <QTest>
#include <memory>

#include "cli/import_export.h"
#include "support/vault_fixture.h"
#include "vault/errors.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

namespace {

using Credentials = std::vector<std::vector<std::string>>;
using Take = std::function<void(const cli::ImportRow&)>;

}  // namespace

class TestImportInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<TempVault> vault_;
    std::unique_ptr<vault::TokenCipher> cipher_;
    vault::ProfileId alice_ = 0, bob_ = 0;

    Credentials stored(vault::ProfileId owner) {
        Credentials out;
        vault::VaultDatabase db;
        db.for_each_record(owner, [&](const vault::StoredRecord& r) {
            out.push_back({r.service, vault::decrypt_text(*cipher_, r.username_token),
                           vault::decrypt_text(*cipher_, r.password_token)});
        });
        return out;
    }
    // A record stored by another connection that waits for no lock: it fails if anything holds one.
    void stored_meanwhile(vault::ProfileId owner, const std::string& service, const std::string& username,
                          const std::string& password) {
        vault::VaultDatabase other(vault::database_path(), 0);
        other.create_records_table();
        other.insert_record(owner, service, vault::encrypt_text(*cipher_, username),
                            vault::encrypt_text(*cipher_, password));
    }

private slots:
    void init() {
        vault_ = std::make_unique<TempVault>();
        vault::create_vault_folder();
        vault::create_data_folder();
        cipher_ = std::make_unique<vault::TokenCipher>(vault::load_or_generate_key());
        vault::VaultDatabase db;
        db.create_users_table();
        alice_ = add_profile(*cipher_, "alice", "alice's master");
        bob_ = add_profile(*cipher_, "bob", "bob's master");
    }
    void cleanup() {
        cipher_.reset();
        vault_.reset();
    }

    // Another program committing while an import is prepared makes it prepare again against the
    // records as they now stand, so the duplicate check is never made against a stale list; and the
    // preparation holds no lock, so that program never waits for it.
    void an_import_prepares_again_when_the_vault_changes_meanwhile() {
        const std::vector<cli::ImportRow> rows = {{2, "mail", "me", "pw"}, {3, "bank", "me", "pw2"}};
        vault::VaultDatabase db;
        int preparations = 0;
        const cli::ImportCounts counts = cli::import_rows(db, *cipher_, alice_, [&](const Take& take) {
            take(rows[0]);  // staged: the store below must still find the vault free
            if (++preparations == 1) {
                stored_meanwhile(alice_, "mail", "me", "pw");
            }
            take(rows[1]);
        });
        QCOMPARE(preparations, 2);
        QCOMPARE(counts.imported, std::size_t(1));
        QCOMPARE(counts.already_stored, std::size_t(1));
        QCOMPARE(stored(alice_), (Credentials{{"mail", "me", "pw"}, {"bank", "me", "pw2"}}));
    }

    // A vault that changes during every preparation: the import gives up, as a lock held too long
    // does, and writes nothing of its own.
    void an_import_gives_up_when_the_vault_never_stays_still() {
        vault::VaultDatabase db;
        int preparations = 0;
        const auto changing = [&](const Take& take) {
            ++preparations;
            take(cli::ImportRow{2, "row", "u", "p"});
            stored_meanwhile(bob_, "other", "u", "p");  // another profile's: any commit counts
        };
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, cli::import_rows(db, *cipher_, alice_, changing));
        QCOMPARE(preparations, 4);
        QCOMPARE(stored(alice_), Credentials());
    }
};

QTEST_GUILESS_MAIN(TestImportInsertion)

#include "test_import_insertion.moc"
