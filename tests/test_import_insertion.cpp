// The import's insert path in-process, with another program writing to the vault while an import is
// prepared: the duplicate check is made against the records as they stand when the rows go in, the
// preparation holds no lock that program would wait for, and its commits never make the import
// start again.

#include <QTest>
#include <memory>

#include "import/import_staging.h"
#include "support/vault_fixture.h"
#include "vault/errors.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

namespace {

using Credentials = std::vector<std::vector<std::string>>;  // each {service, username, password}
using Take = std::function<void(const importer::ImportRow&)>;

// What another program does to the vault while the rows are read: {"add", service, username,
// password}, {"add for bob", ...}, {"delete", service} (the first record of that service) or
// {"modify", service, new service, new username, new password}.
using Change = std::vector<std::string>;

}  // namespace

Q_DECLARE_METATYPE(Credentials)
Q_DECLARE_METATYPE(Change)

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
    void store(vault::VaultDatabase& db, vault::ProfileId owner, const std::string& service,
               const std::string& username, const std::string& password) {
        db.create_records_table();
        db.insert_record(owner, service, vault::encrypt_text(*cipher_, username),
                         vault::encrypt_text(*cipher_, password));
    }
    std::optional<vault::RecordId> first_of(vault::VaultDatabase& db, const std::string& service) {
        std::optional<vault::RecordId> found;
        db.for_each_record(alice_, [&](const vault::StoredRecord& r) {
            found = found ? found : r.service == service ? std::optional(r.id) : std::nullopt;
        });
        return found;
    }
    // Through another connection that waits for no lock: it fails if the import holds one.
    void change_meanwhile(const Change& change) {
        vault::VaultDatabase other(vault::database_path(), 0);
        if (change[0] == "add" || change[0] == "add for bob") {
            store(other, change[0] == "add" ? alice_ : bob_, change[1], change[2], change[3]);
        } else if (change[0] == "delete") {
            other.delete_record(first_of(other, change[1]).value(), alice_);
        } else if (change[0] == "modify") {
            other.update_record(first_of(other, change[1]).value(), alice_, change[2],
                                vault::encrypt_text(*cipher_, change[3]),
                                vault::encrypt_text(*cipher_, change[4]));
        }
    }
    static std::vector<importer::ImportRow> rows_of(const Credentials& file) {
        std::vector<importer::ImportRow> rows;
        for (const auto& c : file) {
            rows.push_back({rows.size() + 2, c[0], c[1], c[2]});
        }
        return rows;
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

    // Another program changes the vault while the rows are read (after the first): the import looks
    // at what changed under the write lock and fixes its rows, reading the file again only for rows
    // whose credential a removed or changed record had held, and never preparing everything again.
    void fixes_its_rows_from_what_changed_meanwhile_data() {
        QTest::addColumn<Credentials>("before");
        QTest::addColumn<Credentials>("file");
        QTest::addColumn<Change>("change");
        QTest::addColumn<Credentials>("after");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("already_stored");
        QTest::addColumn<int>("readings");
        const Credentials mail_and_bank = {{"mail", "me", "pw"}, {"bank", "me", "pw2"}};
        QTest::newRow("a record added that equals a row")
            << Credentials{} << mail_and_bank << Change{"add", "mail", "me", "pw"} << mail_and_bank << 1 << 1
            << 1;
        QTest::newRow("another profile's record added")
            << Credentials{} << mail_and_bank << Change{"add for bob", "mail", "me", "pw"} << mail_and_bank
            << 2 << 0 << 1;
        QTest::newRow("a record removed that held a row's credential")
            << Credentials{{"old", "u", "p"}, {"mail", "me", "pw"}} << mail_and_bank
            << Change{"delete", "mail"}
            << Credentials{{"old", "u", "p"}, {"mail", "me", "pw"}, {"bank", "me", "pw2"}} << 2 << 0 << 2;
        QTest::newRow("a record removed whose credential another still holds")
            << Credentials{{"mail", "me", "pw"}, {"mail", "me", "pw"}} << mail_and_bank
            << Change{"delete", "mail"} << mail_and_bank << 1 << 1 << 1;
        QTest::newRow("a record removed that held the credential of two rows")
            << Credentials{{"mail", "me", "pw"}}
            << Credentials{{"mail", "me", "pw"}, {"bank", "me", "pw2"}, {"mail", "me", "pw"}}
            << Change{"delete", "mail"} << mail_and_bank << 2 << 1 << 2;
        QTest::newRow("a record changed to a row's credential")
            << Credentials{{"old", "u", "p"}} << mail_and_bank << Change{"modify", "old", "mail", "me", "pw"}
            << mail_and_bank << 1 << 1 << 1;
        QTest::newRow("a record changed away from a row's credential")
            << Credentials{{"mail", "me", "pw"}} << mail_and_bank
            << Change{"modify", "mail", "mail", "me", "new"}
            << Credentials{{"mail", "me", "new"}, {"mail", "me", "pw"}, {"bank", "me", "pw2"}} << 2 << 0 << 2;
    }
    void fixes_its_rows_from_what_changed_meanwhile() {
        QFETCH(Credentials, before);
        QFETCH(Credentials, file);
        QFETCH(Change, change);
        vault::VaultDatabase db;
        for (const auto& c : before) {
            store(db, alice_, c[0], c[1], c[2]);
        }
        const std::vector<importer::ImportRow> rows = rows_of(file);
        int readings = 0;
        const importer::ImportCounts counts =
            importer::import_rows(db, *cipher_, alice_, [&](const Take& take) {
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    take(rows[i]);
                    if (i == 0 && ++readings == 1) {
                        change_meanwhile(change);
                    }
                }
            });
        QTEST(int(counts.imported), "imported");
        QTEST(int(counts.already_stored), "already_stored");
        QTEST(readings, "readings");
        QTEST(stored(alice_), "after");
    }

    // A program that commits during every reading (a window's sync timer, another profile's saves)
    // never makes the import start again, so it cannot starve it.
    void an_import_goes_in_while_the_vault_never_stays_still() {
        vault::VaultDatabase db;
        int readings = 0;
        const importer::ImportCounts counts =
            importer::import_rows(db, *cipher_, alice_, [&](const Take& take) {
                ++readings;
                take(importer::ImportRow{2, "row", "u", "p"});
                change_meanwhile({"add for bob", "other", "u", "p"});
            });
        QCOMPARE(readings, 1);
        QCOMPARE(counts.imported, std::size_t(1));
        QCOMPARE(stored(alice_), (Credentials{{"row", "u", "p"}}));
        QCOMPARE(stored(bob_).size(), std::size_t(1));
    }

    // A program that, during every reading, removes another record holding a row's credential makes
    // the import read again each time: after eight such readings it gives up, as a lock held too long
    // does, and writes nothing of its own.
    void an_import_gives_up_when_every_reading_releases_rows() {
        vault::VaultDatabase db;
        std::vector<importer::ImportRow> rows;
        for (int i = 0; i < 12; ++i) {
            store(db, alice_, "s" + std::to_string(i), "u", "p");
            rows.push_back({std::size_t(i) + 2, "s" + std::to_string(i), "u", "p"});
        }
        int readings = 0;
        const auto removing = [&](const Take& take) {
            for (const importer::ImportRow& row : rows) {
                take(row);
            }
            change_meanwhile({"delete", "s" + std::to_string(readings++)});
        };
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, importer::import_rows(db, *cipher_, alice_, removing));
        QCOMPARE(readings, 9);
        QCOMPARE(stored(alice_).size(), std::size_t(12 - 9));
    }
};

QTEST_GUILESS_MAIN(TestImportInsertion)

#include "test_import_insertion.moc"
