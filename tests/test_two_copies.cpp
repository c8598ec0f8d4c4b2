// Two copies of the program on one vault: a write lock held by the other makes an action wait for it,
// then fail with nothing written; afterwards each sees what the other committed. What one copy lists
// goes stale while the other writes: a deletion or a change then touches the record its row showed,
// or nothing. Two copies saving one profile name at once make one profile.

#include <QApplication>
#include <QProcess>
#include <QtTest>
#include <algorithm>

#include "support/main_menu_session.h"
#include "support/test_main.h"

namespace {

// The other copy at work, through its own screen and boxes, as a person would use it.
void click_listed(PasswordManager& pm, const QString& service) {
    const auto rows = rows_of(pm.tree);
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.service == service; });
    QVERIFY2(it != rows.end(), qPrintable(service + " is not listed"));
    click_row(pm.tree, static_cast<int>(it - rows.begin()));
}
void save_in(PasswordManager& pm, const Fields& f) {
    type_fields(pm, f);
    ModalAnswerer answerer;
    answerer.expect_box("Success", "You're credentials has been stored for " + f.service);
    QTest::mouseClick(pm.save_button, Qt::LeftButton);
    VERIFY_ANSWERED(answerer);
}
void delete_in(PasswordManager& pm, const QString& service) {
    click_listed(pm, service);
    ModalAnswerer answerer;
    answerer.expect_box("Delete Record", "Are you sure you want to delete this record?");
    answerer.expect_box("Success", "The credentials for " + service + " has been successfully deleted");
    QTest::mouseClick(pm.delete_button, Qt::LeftButton);
    VERIFY_ANSWERED(answerer);
}
void modify_in(PasswordManager& pm, const Fields& from, const Fields& to) {
    click_listed(pm, from.service);
    ModalAnswerer answerer;
    answerer.expect_prompt("Modify Record", "Enter new service/website:", from.service, to.service);
    answerer.expect_prompt("Modify Record", "Enter new username:", from.username, to.username);
    answerer.expect_prompt("Modify Record", "Enter new password:", from.password, to.password);
    answerer.expect_box("Success", "You're credentials has been modified for " + to.service);
    QTest::mouseClick(pm.modify_button, Qt::LeftButton);
    VERIFY_ANSWERED(answerer);
}

QStringList texts_of(const std::vector<Fields>& records) {
    QStringList out;
    for (const auto& f : records) {
        out << f.service + " / " + f.username + " / " + f.password;
    }
    return out;
}

// What the other copy does to "bank" after this copy listed it.
enum Meanwhile { Deleted, DeletedAndIdReused, Changed, RewrittenAsItWas };

const Fields kShop{"shop", "a.s", "pw-shop"};
const Fields kBank{"bank", "ann.b", "pw-bank"};
const Fields kBankChanged{"bank", "ann.b", "pw-new"};
const Fields kMail{"mail", "ann.m", "pw-mail"};

// Two copies logged in to alice on one vault, both listing "shop" and then "bank", which has the
// largest record id, so that the next record saved gets bank's id once bank is deleted.
struct BothListing {
    TempVault vault;
    RunningApp first;
    RunningApp second;
    vault::ProfileId alice = 0;
    vault::RecordId bank_id = 0;

    BothListing() {
        alice = add_profile(*first.pm().cipher_suite, "alice", "pw");
        add_record(first.pm(), alice, kShop.service, kShop.username, kShop.password);
        bank_id = add_record(first.pm(), alice, kBank.service, kBank.username, kBank.password);
        enter_main_menu(first.pm(), alice);
        enter_main_menu(second.pm(), alice);
    }

    void second_copy_does(Meanwhile meanwhile) {
        PasswordManager& pm = second.pm();
        switch (meanwhile) {
            case Deleted:
                delete_in(pm, "bank");
                break;
            case DeletedAndIdReused:
                delete_in(pm, "bank");
                save_in(pm, kMail);
                QCOMPARE(stored_rows(vault).back().id, bank_id);  // mail has bank's id now
                break;
            case Changed:
                modify_in(pm, kBank, kBankChanged);
                break;
            case RewrittenAsItWas:
                modify_in(pm, kBank, kBank);  // new tokens of the same texts
                break;
        }
    }

    // The records in the vault file, opened with the vault key.
    std::vector<Fields> stored() {
        std::vector<Fields> out;
        for (const auto& row : stored_rows(vault)) {
            out.push_back(
                {from_utf8(row.service), first.pm().decrypt(row.username), first.pm().decrypt(row.password)});
        }
        return out;
    }
};

std::vector<Fields> listed(PasswordManager& pm) {
    std::vector<Fields> out;
    for (const auto& row : rows_of(pm.tree)) {
        out.push_back({row.service, row.username, row.password});
    }
    return out;
}

}  // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT

private slots:
    void a_held_lock_fails_the_save_and_commits_are_shared() {
        TempVault vault;
        RunningApp first;
        RunningApp second;
        const auto alice = add_profile(*first.pm().cipher_suite, "alice", "pw");
        enter_main_menu(first.pm(), alice);
        enter_main_menu(second.pm(), alice);

        {
            // The other copy in the middle of a write: it holds the lock for longer than we wait.
            SQLite::Database other(".data/vault.db", SQLite::OPEN_READWRITE);
            other.exec("BEGIN IMMEDIATE");
            type_fields(first.pm(), {"locked.example", "u", "p"});
            StderrCapture err;
            ModalAnswerer answerer;  // no box
            QElapsedTimer waited;
            waited.start();
            QTest::mouseClick(first.pm().save_button, Qt::LeftButton);
            const qint64 ms = waited.elapsed();
            settle();
            VERIFY_ANSWERED(answerer);
            const QString diagnostics = err.text();
            QVERIFY2(diagnostics.startsWith("tessarine: save_record failed: database is locked"),
                     qPrintable(diagnostics));
            QVERIFY2(ms >= 4500, "the save gave up before the lock timeout");
            QCOMPARE(fields_of(first.pm()), (Fields{"locked.example", "u", "p"}));
            other.exec("ROLLBACK");
        }
        QCOMPARE(stored_rows(vault).size(), std::size_t(0));

        // Once the lock is gone both copies write, and each sees the other's record at its next reload.
        save_in(first.pm(), {"one.example", "u1", "p1"});
        save_in(second.pm(), {"two.example", "u2", "p2"});
        QCOMPARE(first.pm().tree->row_count(), 1);  // no reload since the other saved
        QCOMPARE(second.pm().tree->row_count(), 2);
        first.pm().load_records();
        const auto rows = rows_of(first.pm().tree);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[1].service, QString("two.example"));
        QCOMPARE(rows[1].password, QString("p2"));
    }

    // Copy 1 lists bank; copy 2 then deletes it, replaces it or changes it, before copy 1 acts on its
    // row ("before") or while copy 1's confirmation or first prompt waits ("during"). Copy 1's Delete
    // or Modify goes ahead only if bank still holds what its row showed; otherwise nothing is written,
    // no "Success" box, one diagnostic, and copy 1's list is reloaded to what the vault holds.
    void a_change_touches_the_record_its_row_showed_or_nothing_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<QStringList>("stored_after");
        QTest::addColumn<bool>("success");
        const QStringList shop = texts_of({kShop});
        const QStringList with_mail = texts_of({kShop, kMail});
        const QStringList changed = texts_of({kShop, kBankChanged});
        const QStringList modified = texts_of({kShop, {"bank2", "ann2", "pw2"}});
        auto row = [](const char* action, const char* when, Meanwhile meanwhile, const QStringList& after,
                      bool success) {
            static const char* const kMeanwhile[] = {"deleted", "id reused", "changed",
                                                     "rewritten as it was"};
            QTest::addRow("%s: %s %s", action, kMeanwhile[meanwhile], when)
                << QString(action) << QString(when) << int(meanwhile) << after << success;
        };
        row("delete", "before", Deleted, shop, false);
        row("delete", "before", DeletedAndIdReused, with_mail, false);
        row("delete", "before", Changed, changed, false);
        row("delete", "before", RewrittenAsItWas, shop, true);
        row("delete", "during", DeletedAndIdReused, with_mail, false);
        row("modify", "during", Deleted, shop, false);
        row("modify", "during", DeletedAndIdReused, with_mail, false);
        row("modify", "during", Changed, changed, false);
        row("modify", "during", RewrittenAsItWas, modified, true);
        row("modify", "before", DeletedAndIdReused, with_mail, false);
        row("modify", "before", Changed, changed, false);
    }
    void a_change_touches_the_record_its_row_showed_or_nothing() {
        QFETCH(QString, action);
        QFETCH(QString, when);
        QFETCH(int, meanwhile);
        QFETCH(QStringList, stored_after);
        QFETCH(bool, success);
        BothListing both;
        PasswordManager& first = both.first.pm();
        click_listed(first, "bank");
        const Fields shown = fields_of(first);
        auto other_copy = [&] { both.second_copy_does(Meanwhile(meanwhile)); };
        if (when == "before") {
            other_copy();
        }
        std::function<void()> during;
        if (when == "during") {
            during = other_copy;
        }

        ModalAnswerer answerer;
        StderrCapture err;
        if (action == "delete") {
            answerer.expect_box("Delete Record", "Are you sure you want to delete this record?",
                                QMessageBox::Ok, during);
            if (success) {
                answerer.expect_box("Success", "The credentials for bank has been successfully deleted");
            }
            QTest::mouseClick(first.delete_button, Qt::LeftButton);
        } else {
            if (when == "during" || success) {  // a record found changed at the lookup asks nothing
                answerer.expect_prompt("Modify Record", "Enter new service/website:", "bank", "bank2",
                                       during);
                answerer.expect_prompt("Modify Record", "Enter new username:", "ann.b", "ann2");
                answerer.expect_prompt("Modify Record", "Enter new password:", "pw-bank", "pw2");
            }
            if (success) {
                answerer.expect_box("Success", "You're credentials has been modified for bank2");
            }
            QTest::mouseClick(first.modify_button, Qt::LeftButton);
        }
        const QString diagnostics = err.text();
        VERIFY_ANSWERED(answerer);

        QCOMPARE(texts_of(both.stored()), stored_after);
        QCOMPARE(texts_of(listed(first)), stored_after);  // reloaded either way
        QCOMPARE(open_vault_connections(), 0);
        if (success) {
            QCOMPARE(diagnostics, QString());
            QCOMPARE(fields_of(first), Fields{});
            return;
        }
        QCOMPARE(diagnostics.count('\n'), 1);
        QVERIFY2(diagnostics.startsWith("tessarine: " + action +
                                        "_record failed: the record is no longer as the list showed it"),
                 qPrintable(diagnostics));
        QCOMPARE(fields_of(first), shown);
    }

    // Two copies save the name "twin" at the same moment, while a third connection holds the write
    // lock for two seconds: both wait, the first stores its profile, the second then finds it.
    void two_copies_saving_one_name_make_one_profile() {
        TempVault vault;
        { RunningApp first_start; }  // the key file and an empty users table, as a first start leaves them
        SQLite::Database holder(vault.database().toStdString(), SQLite::OPEN_READWRITE);
        holder.exec("BEGIN IMMEDIATE");

        QProcess copies[2];
        for (QProcess& copy : copies) {
            copy.setWorkingDirectory(vault.work());
            copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            copy.start(TESSARINE_PROFILE_SAVER, {"twin", "pw"});
            QVERIFY(copy.waitForStarted(30000));
        }
        // Each copy has pressed its button and opened its connection: it is checking the name or
        // already waiting for the lock.
        auto at_the_vault = [](QProcess& copy) {
            if (!copy.canReadLine() && !copy.property("pressed").toBool()) {
                return false;
            }
            copy.setProperty("pressed", true);
            return open_vault_connections(QString::number(copy.processId())) > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(at_the_vault(copies[0]) && at_the_vault(copies[1]), 120000);
        QCOMPARE(copies[0].readLine(), QByteArray("pressing\n"));
        QCOMPARE(copies[1].readLine(), QByteArray("pressing\n"));
        QTest::qWait(2000);
        holder.exec("ROLLBACK");

        QStringList boxes;
        for (QProcess& copy : copies) {
            QVERIFY(copy.waitForFinished(60000));
            QCOMPARE(copy.exitCode(), 0);
            boxes << QString::fromUtf8(copy.readAllStandardOutput()).trimmed();
        }
        boxes.sort();
        QCOMPARE(boxes, (QStringList{"Error: User already exists. Please choose a different username.",
                                     "Success: Profile for twin created successfully!"}));
        SQLite::Statement count(holder, "SELECT count(*) FROM users WHERE username = 'twin'");
        QVERIFY(count.executeStep());
        QCOMPARE(count.getColumn(0).getInt(), 1);
    }
};

TESSARINE_TEST_MAIN(TestTwoCopies)

#include "test_two_copies.moc"
