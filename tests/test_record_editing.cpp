// Saving, modifying and deleting records from the main menu: the boxes and prompts, what reaches the
// vault file, the state of the screen afterwards, and what each profile gets to see and change.

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <memory>

#include "app/password_manager.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

// The texts inside the tokens, opened by Python's cryptography with the vault's key file.
QStringList fernet_open(const TempVault& vault, const std::vector<std::string>& tokens) {
    QByteArray input;
    for (const auto& t : tokens) {
        input += QByteArray::fromStdString(t) + '\n';
    }
    const QByteArray out = run_python(
        "import sys, json\n"
        "from cryptography.fernet import Fernet\n"
        "f = Fernet(open(sys.argv[1], 'rb').read().strip())\n"
        "print(json.dumps([f.decrypt(t.strip().encode()).decode('utf-8') for t in "
        "sys.stdin.read().splitlines()]))\n",
        {vault.key_file()}, input);
    QStringList texts;
    for (const QJsonValue v : QJsonDocument::fromJson(out).array()) {
        texts << v.toString();
    }
    return texts;
}

}  // namespace

class TestRecordEditing : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;
    std::vector<vault::RecordId> ids_;  // alice's three records below

    // While a box or prompt waits, no connection to the vault may be open.
    std::function<void()> no_connection_open(const char* what) {
        return [what] { QVERIFY2(open_vault_connections() == 0, what); };
    }
    // After a success: fields empty, nothing selected, and Modify asks for a selection again.
    void check_done_and_nothing_selected(ModalAnswerer& answerer) {
        QCOMPARE(fields_of(pm()), Fields{});
        QVERIFY(!pm().tree->selectionModel()->hasSelection());
        answerer.expect_box("Warning", "Please select a record to modify.");
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
    }

    void set_up() override {
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
        ids_ = {add_record(pm(), alice_, "mail", "ann", "pw-mail"),
                add_record(pm(), alice_, "bank", "ann.b", "pw-bank"),
                add_record(pm(), alice_, "shop", "a.s", "pw-shop")};
        enter_main_menu(pm(), alice_);
    }

private slots:
    // Long texts travel whole through the list, the fields, the clipboard, the prompts and the vault:
    // nothing stored or copied is cut. Only what is drawn is: a list cell or a box shows a value's
    // first 300 characters and "…" once it is longer than that.
    void long_texts_are_stored_whole_and_drawn_cut_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("beyond a field's usual 32,767 characters") << qsizetype(40'000);
        QTest::newRow("several megabytes") << qsizetype(2'000'000);
    }
    void long_texts_are_stored_whole_and_drawn_cut() {
        QFETCH(qsizetype, size);
        // Different beginnings, so that a cut is told from the whole; a character outside the BMP
        // stands where the cut falls.
        const QString service = "long." + QString(294, 's') + "🔑" + QString(size, 's');
        const QString username = "user " + QString(size * 3 / 4, 'u');
        const QString password = QString(size / 2, 'p') + "!";
        const auto id = add_record(pm(), alice_, service, username, password);
        pm().load_records();
        QCOMPARE(rows_of(pm().tree).back().id, id);
        QCOMPARE(pm().tree->model()->data(pm().tree->cell(3, 2)).toString(), as_drawn(service));
        QCOMPARE(pm().tree->model()->data(pm().tree->cell(3, 3)).toString(), as_drawn(username));
        QCOMPARE(as_drawn(service), "long." + QString(294, 's') + "…");  // never half the key
        QCOMPARE(rows_of(pm().tree).back().service, service);

        click_row(pm().tree, 3);
        QCOMPARE(fields_of(pm()), (Fields{service, username, password}));
        // A field draws the beginning of its text, as it would draw that beginning alone.
        pm().service_entry->setCursorPosition(0);
        const QImage drawn = pm().service_entry->grab().toImage();
        pm().service_entry->setText(service.left(400));
        pm().service_entry->setCursorPosition(0);
        QCOMPARE(drawn, pm().service_entry->grab().toImage());
        pm().service_entry->setText(service);

        ModalAnswerer answerer;
        answerer.expect_box("Copy Username", "Username copied to Clipboard for " + as_drawn(service));
        QTest::mouseClick(pm().copy_username_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(QGuiApplication::clipboard()->text(), username);
        answerer.expect_box("Copy Password", "Password copied to Clipboard for " + as_drawn(service));
        QTest::mouseClick(pm().copy_password_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(QGuiApplication::clipboard()->text(), password);

        const QString new_service = "new " + service;
        answerer.expect_prompt("Modify Record", "Enter new service/website:", service, new_service);
        answerer.expect_prompt("Modify Record", "Enter new username:", username, username);
        answerer.expect_prompt("Modify Record", "Enter new password:", password, password + "?");
        answerer.expect_box("Success", "You're credentials has been modified for " + as_drawn(new_service));
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        const auto stored = stored_rows(*vault_).back();
        QCOMPARE(stored.id, id);
        QCOMPARE(from_utf8(stored.service), new_service);
        QCOMPARE(pm().decrypt(stored.username), username);
        QCOMPARE(pm().decrypt(stored.password), password + "?");
        QCOMPARE(rows_of(pm().tree).back().password, password + "?");

        click_row(pm().tree, 3);
        answerer.expect_box("Delete Record", "Are you sure you want to delete this record?");
        answerer.expect_box(
            "Success", "The credentials for " + as_drawn(new_service) + " has been successfully deleted");
        QTest::mouseClick(pm().delete_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(stored_rows(*vault_).size(), std::size_t(3));
    }

    void save_stores_the_fields_as_a_new_record_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("click_first_row");
        QTest::newRow("plain") << "forum"
                               << "annie"
                               << "hunter2" << false;
        QTest::newRow("all fields empty") << ""
                                          << ""
                                          << "" << false;
        QTest::newRow("digits with leading zeros") << "0042"
                                                   << "007"
                                                   << "000000" << false;
        QTest::newRow("emoji and accents") << "🏦 Bänk"
                                           << "ännie 🙂"
                                           << "pässwörd🔑" << false;
        QTest::newRow("same values as the clicked row") << "mail"
                                                        << "ann"
                                                        << "pw-mail" << true;
        // The longest service a box shows whole: 300 characters.
        QTest::newRow("300 characters, drawn whole")
            << QString(300, 'w') << QString(300, 'u') << "p" << false;
    }
    void save_stores_the_fields_as_a_new_record() {
        QFETCH(QString, service);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, click_first_row);
        const auto before = stored_rows(*vault_);
        if (click_first_row) {
            click_row(pm().tree, 0);
        } else {
            type_fields(pm(), {service, username, password});
        }

        ModalAnswerer answerer;
        answerer.expect_box(
            "Success", "You're credentials has been stored for " + service, QMessageBox::Ok, [&] {
                QVERIFY(open_vault_connections() == 0);
                QCOMPARE(fields_of(pm()), (Fields{service, username, password}));  // emptied only after OK
            });
        QTest::mouseClick(pm().save_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);

        // A further record with its own id; the earlier ones untouched, to the byte.
        const auto after = stored_rows(*vault_);
        QCOMPARE(after.size(), before.size() + 1);
        for (std::size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].username, before[i].username);
            QCOMPARE(after[i].password, before[i].password);
        }
        const StoredRow& row = after.back();
        QVERIFY(row.id > before.back().id);
        QCOMPARE(row.user_id, alice_);
        QCOMPARE(QByteArray::fromStdString(row.service), service.toUtf8());
        QCOMPARE(row.id_type, std::string("integer"));
        QCOMPARE(row.user_id_type, std::string("integer"));
        QCOMPARE(row.service_type, std::string("text"));
        QCOMPARE(row.username_type, std::string("blob"));
        QCOMPARE(row.password_type, std::string("blob"));
        QCOMPARE(fernet_open(*vault_, {row.username, row.password}), (QStringList{username, password}));

        const auto rows = rows_of(pm().tree);
        QCOMPARE(rows.size(), after.size());
        QCOMPARE(rows.back().id, row.id);
        QCOMPARE(rows.back().service, service);
        QCOMPARE(rows.back().username, username);
        QCOMPARE(rows.back().password, password);
        check_done_and_nothing_selected(answerer);
    }

    void modify_rewrites_the_record_in_its_place_data() {
        QTest::addColumn<QString>("new_service");
        QTest::addColumn<QString>("new_username");
        QTest::addColumn<QString>("new_password");
        QTest::newRow("new texts") << "online bank"
                                   << "ann.banker"
                                   << "n3w-p@ss 🔑";
        QTest::newRow("confirmed unchanged") << "bank"
                                             << "ann.b"
                                             << "pw-bank";
        QTest::newRow("empty answers") << ""
                                       << ""
                                       << "";
        QTest::newRow("leading zeros") << "000"
                                       << "0123"
                                       << "0000";
    }
    void modify_rewrites_the_record_in_its_place() {
        QFETCH(QString, new_service);
        QFETCH(QString, new_username);
        QFETCH(QString, new_password);
        const auto before = stored_rows(*vault_);
        click_row(pm().tree, 1);
        // Edits in the fields play no part: the prompts start from what is stored.
        type_fields(pm(), {"edited service", "edited user", "edited pw"});

        ModalAnswerer answerer;
        answerer.expect_prompt("Modify Record", "Enter new service/website:", "bank", new_service,
                               no_connection_open("prompt 1"));
        answerer.expect_prompt("Modify Record", "Enter new username:", "ann.b", new_username,
                               no_connection_open("prompt 2"));
        answerer.expect_prompt("Modify Record", "Enter new password:", "pw-bank", new_password,
                               no_connection_open("prompt 3"));
        answerer.expect_box("Success", "You're credentials has been modified for " + new_service,
                            QMessageBox::Ok, no_connection_open("success box"));
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);

        const auto after = stored_rows(*vault_);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[1].id, ids_[1]);
        QCOMPARE(after[1].user_id, alice_);
        QCOMPARE(QByteArray::fromStdString(after[1].service), new_service.toUtf8());
        QCOMPARE(after[1].username_type, std::string("blob"));
        QCOMPARE(after[1].password_type, std::string("blob"));
        // Fresh tokens even for unchanged texts.
        QVERIFY(after[1].username != before[1].username);
        QVERIFY(after[1].password != before[1].password);
        QCOMPARE(fernet_open(*vault_, {after[1].username, after[1].password}),
                 (QStringList{new_username, new_password}));
        for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
            QCOMPARE(after[i].service, before[i].service);
            QCOMPARE(after[i].username, before[i].username);
            QCOMPARE(after[i].password, before[i].password);
        }

        // The modified record keeps its id and its place in the list.
        const auto rows = rows_of(pm().tree);
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[1].id, ids_[1]);
        QCOMPARE(rows[1].service, new_service);
        QCOMPARE(rows[1].username, new_username);
        QCOMPARE(rows[1].password, new_password);
        check_done_and_nothing_selected(answerer);
    }

    void modify_with_a_cancelled_prompt_writes_nothing_data() {
        QTest::addColumn<int>("cancelled");  // bit i set: prompt i+1 is cancelled
        QTest::newRow("first cancelled") << 0b001;
        QTest::newRow("second cancelled") << 0b010;
        QTest::newRow("third cancelled") << 0b100;
        QTest::newRow("all cancelled") << 0b111;
    }
    void modify_with_a_cancelled_prompt_writes_nothing() {
        QFETCH(int, cancelled);
        const auto before = stored_rows(*vault_);
        click_row(pm().tree, 2);
        const Fields typed{"typed", "typed user", "typed pw"};
        type_fields(pm(), typed);

        auto answer = [&](int i, const char* text) -> std::optional<QString> {
            if (cancelled & (1 << i))
                return std::nullopt;
            return QString(text);
        };
        ModalAnswerer answerer;
        answerer.expect_prompt("Modify Record", "Enter new service/website:", "shop", answer(0, "x"),
                               no_connection_open("prompt 1"));
        answerer.expect_prompt("Modify Record", "Enter new username:", "a.s", answer(1, "y"),
                               no_connection_open("prompt 2"));
        answerer.expect_prompt("Modify Record", "Enter new password:", "pw-shop", answer(2, "z"),
                               no_connection_open("prompt 3"));
        StderrCapture err;
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        const QString diagnostics = err.text();
        VERIFY_ANSWERED(answerer);  // all three shown, and no box after them

        const auto after = stored_rows(*vault_);
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].service, before[i].service);
            QCOMPARE(after[i].username, before[i].username);
            QCOMPARE(after[i].password, before[i].password);
        }
        QCOMPARE(fields_of(pm()), typed);
        QCOMPARE(pm().tree->selected_row(), &pm().tree->row(2));
        QCOMPARE(diagnostics.count('\n'), 1);
        QCOMPARE(open_vault_connections(), 0);
    }

    void modify_and_delete_warn_without_a_selection_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("warning");
        QTest::newRow("modify") << "modify"
                                << "Please select a record to modify.";
        QTest::newRow("delete") << "delete"
                                << "Please select a record to delete.";
    }
    void modify_and_delete_warn_without_a_selection() {
        QFETCH(QString, button);
        QFETCH(QString, warning);
        const auto before = stored_rows(*vault_);
        // Fields filled from a row, then a reload (a save) leaves no row selected.
        type_fields(pm(), {"new", "n", "p"});
        ModalAnswerer answerer;
        answerer.expect_box("Success", "You're credentials has been stored for new");
        QTest::mouseClick(pm().save_button, Qt::LeftButton);
        type_fields(pm(), {"typed", "typed user", "typed pw"});

        answerer.expect_box("Warning", warning, QMessageBox::Ok, no_connection_open("warning"));
        QTest::mouseClick(button == "modify" ? pm().modify_button : pm().delete_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(stored_rows(*vault_).size(), before.size() + 1);
        QCOMPARE(fields_of(pm()), (Fields{"typed", "typed user", "typed pw"}));
        QCOMPARE(pm().tree->row_count(), 4);
    }

    void delete_asks_then_removes_the_selected_record_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    void delete_asks_then_removes_the_selected_record() {
        QFETCH(bool, confirm);
        const auto before = stored_rows(*vault_);
        click_row(pm().tree, 1);
        // The box names the service as listed, not what the field shows.
        const Fields typed{"not the bank", "x", "y"};
        type_fields(pm(), typed);

        ModalAnswerer answerer;
        answerer.expect_box("Delete Record", "Are you sure you want to delete this record?",
                            confirm ? QMessageBox::Ok : QMessageBox::Cancel,
                            no_connection_open("confirmation"));
        if (confirm) {
            answerer.expect_box("Success", "The credentials for bank has been successfully deleted",
                                QMessageBox::Ok, no_connection_open("success box"));
        }
        QTest::mouseClick(pm().delete_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);

        const auto after = stored_rows(*vault_);
        const auto rows = rows_of(pm().tree);
        if (!confirm) {
            QCOMPARE(after.size(), before.size());
            QCOMPARE(rows.size(), std::size_t(3));
            QCOMPARE(fields_of(pm()), typed);
            QCOMPARE(pm().tree->selected_row(), &pm().tree->row(1));
            return;
        }
        QCOMPARE(after.size(), std::size_t(2));
        QCOMPARE(after[0].id, ids_[0]);
        QCOMPARE(after[1].id, ids_[2]);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].service, QString("mail"));
        QCOMPARE(rows[1].service, QString("shop"));
        check_done_and_nothing_selected(answerer);
    }

    void each_profile_sees_and_changes_only_its_own_records() {
        // Alice's three records exist; Bob's are interleaved with new ones of hers in id order.
        const auto bob = add_profile(*pm().cipher_suite, "bob", "bob's master");
        const auto bob_first = add_record(pm(), bob, "bob-1", "b", "pb1");
        const auto alice_4 = add_record(pm(), alice_, "alice-4", "a", "pa4");
        add_record(pm(), bob, "bob-2", "b", "pb2");
        enter_main_menu(pm(), alice_);  // a reload shows the new rows

        auto ids_of = [](const std::vector<RecordList::Row>& rows) {
            std::vector<vault::RecordId> out;
            for (const auto& r : rows)
                out.push_back(r.id);
            return out;
        };
        QCOMPARE(ids_of(rows_of(pm().tree)),
                 (std::vector<vault::RecordId>{ids_[0], ids_[1], ids_[2], alice_4}));

        // A row carrying Bob's record id, as a forged or stale list would: Alice's actions miss it.
        // Modify's lookup finds nothing and stops; Delete finds no record of hers to remove, says so on
        // standard error instead of claiming success, and lists what she has.
        pm().tree->append({{bob_first, "bob-1", "b", "pb1"}});
        pm().tree->selectionModel()->select(pm().tree->cell(4, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ModalAnswerer answerer;
        StderrCapture err;
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);  // the lookup finds nothing: no prompt
        QCOMPARE(pm().tree->row_count(), 5);
        answerer.expect_box("Delete Record", "Are you sure you want to delete this record?");
        QTest::mouseClick(pm().delete_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(err.text().count('\n'), 1);
        QCOMPARE(stored_rows(*vault_).size(), std::size_t(6));
        QCOMPARE(pm().tree->row_count(), 4);

        pm().current_user_id = bob;
        pm().load_records();
        const auto bobs = rows_of(pm().tree);
        QCOMPARE(bobs.size(), std::size_t(2));
        QCOMPARE(bobs[0].id, bob_first);
        QCOMPARE(bobs[0].service, QString("bob-1"));
        QCOMPARE(bobs[1].service, QString("bob-2"));
        QVERIFY(bobs[0].id < bobs[1].id);
    }

    void modify_stops_when_the_stored_record_cannot_be_used_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("diagnostics");
        QTest::newRow("deleted by other means") << "DELETE FROM records WHERE id = %1" << 0;
        QTest::newRow("token damaged") << "UPDATE records SET password = X'00' WHERE id = %1" << 1;
    }
    void modify_stops_when_the_stored_record_cannot_be_used() {
        QFETCH(QString, change);
        QFETCH(int, diagnostics);
        click_row(pm().tree, 0);
        exec_sql(*vault_, change.arg(ids_[0]).toStdString());

        ModalAnswerer answerer;  // expects nothing: no prompt, no box
        StderrCapture err;
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        const QString text = err.text();
        VERIFY_ANSWERED(answerer);
        QCOMPARE(text.count('\n'), diagnostics);
        QCOMPARE(fields_of(pm()), (Fields{"mail", "ann", "pw-mail"}));
        QCOMPARE(pm().tree->row_count(), 3);
        QCOMPARE(open_vault_connections(), 0);
    }

    // A write the database refuses: nothing changes, no success box, the screen stays as it was.
    void refused_write_changes_nothing_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("trigger_on");
        QTest::newRow("save") << "save"
                              << "INSERT";
        QTest::newRow("modify") << "modify"
                                << "UPDATE";
        QTest::newRow("delete") << "delete"
                                << "DELETE";
    }
    void refused_write_changes_nothing() {
        QFETCH(QString, action);
        QFETCH(QString, trigger_on);
        exec_sql(*vault_, "CREATE TRIGGER refuse BEFORE " + trigger_on.toStdString() +
                              " ON records BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const auto before = stored_rows(*vault_);
        click_row(pm().tree, 0);
        const Fields typed{"typed", "typed user", "typed pw"};
        type_fields(pm(), typed);

        ModalAnswerer answerer;
        StderrCapture err;
        if (action == "save") {
            QTest::mouseClick(pm().save_button, Qt::LeftButton);
        } else if (action == "modify") {
            answerer.expect_prompt("Modify Record", "Enter new service/website:", "mail", "x");
            answerer.expect_prompt("Modify Record", "Enter new username:", "ann", "y");
            answerer.expect_prompt("Modify Record", "Enter new password:", "pw-mail", "z");
            QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        } else {
            answerer.expect_box("Delete Record", "Are you sure you want to delete this record?");
            QTest::mouseClick(pm().delete_button, Qt::LeftButton);
        }
        const QString text = err.text();
        VERIFY_ANSWERED(answerer);
        QCOMPARE(text.count('\n'), 1);
        QVERIFY2(text.contains("refused"), qPrintable(text));

        const auto after = stored_rows(*vault_);
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].service, before[i].service);
            QCOMPARE(after[i].username, before[i].username);
            QCOMPARE(after[i].password, before[i].password);
        }
        QCOMPARE(fields_of(pm()), typed);
        QCOMPARE(pm().tree->selected_row(), &pm().tree->row(0));
        QCOMPARE(open_vault_connections(), 0);
    }
};

TESSARINE_TEST_MAIN(TestRecordEditing)

#include "test_record_editing.moc"
