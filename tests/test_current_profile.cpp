// "Current Profile" and "Logout" on the main menu, and the way back in through the login screen.

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/password_manager.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_checks.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

class TestCurrentProfile : public ScreenTest {
    Q_OBJECT

    std::function<void()> no_connection_open() {
        return [] { QCOMPARE(open_vault_connections(), 0); };
    }

private slots:
    void current_profile_names_the_stored_profile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "alice";
        QTest::newRow("case and spaces kept") << "  Alice Smith ";
        QTest::newRow("empty name") << "";
        QTest::newRow("emoji") << "Zoë 🙂";
    }
    void current_profile_names_the_stored_profile() {
        QFETCH(QString, name);
        add_profile(*pm().cipher_suite, "someone else", "x");
        const auto id = add_profile(*pm().cipher_suite, name, "master");
        enter_main_menu(pm(), id);

        ModalAnswerer answerer;
        answerer.expect_box("Current Profile", "Current Profile: " + name, QMessageBox::Ok,
                            no_connection_open());
        QTest::mouseClick(pm().current_profile_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);

        // Each press looks the name up again.
        exec_sql(*vault_, "UPDATE users SET username = 'renamed' WHERE id = " + std::to_string(id));
        answerer.expect_box("Current Profile", "Current Profile: renamed");
        QTest::mouseClick(pm().current_profile_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(pm().master->windowTitle(), QString("Tessarine - Main Menu"));
    }

    void logout_cancelled_keeps_the_screen_as_it_was() {
        const auto id = add_profile(*pm().cipher_suite, "alice", "master");
        add_record(pm(), id, "mail", "ann", "pw-mail");
        add_record(pm(), id, "bank", "ann.b", "pw-bank");
        enter_main_menu(pm(), id);
        PasswordManager& p = pm();
        click_row(p.tree, 1);
        p.service_entry->clear();
        type_text(p.service_entry, "edited");
        ClassicCheckBox* box = p.show_password_checkbox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        const QList<QWidget*> before = visible_controls(p);

        ModalAnswerer answerer;
        answerer.expect_box("Logout", "Are you sure you want to logout from alice's profile?",
                            QMessageBox::Cancel, no_connection_open());
        QTest::mouseClick(p.logout_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        settle();

        QCOMPARE(p.master->windowTitle(), QString("Tessarine - Main Menu"));
        QCOMPARE(visible_controls(p), before);
        QCOMPARE(fields_of(p), (Fields{"edited", "ann.b", "pw-bank"}));
        QCOMPARE(p.tree->row_count(), 2);
        QCOMPARE(p.tree->selected_row(), &p.tree->row(1));
        QVERIFY(box->isChecked());
        QCOMPARE(p.password_entry->echoMode(), QLineEdit::Normal);
    }

    void logout_then_login_as_another_profile() {
        const auto alice = add_profile(*pm().cipher_suite, "alice", "alice's master");
        const auto bob = add_profile(*pm().cipher_suite, "bob", "bob's master");
        add_record(pm(), alice, "alice-mail", "ann", "pa");
        add_record(pm(), bob, "bob-mail", "bobby", "pb");
        add_record(pm(), alice, "alice-bank", "ann.b", "pa2");
        show_login_screen(pm());
        PasswordManager& p = pm();

        ModalAnswerer answerer;
        log_in(p, answerer, "alice", "alice's master");
        VERIFY_ANSWERED(answerer);
        QCOMPARE(p.master->windowTitle(), QString("Tessarine - Main Menu"));
        QCOMPARE(p.current_user_id, std::optional<vault::ProfileId>(alice));
        QCOMPARE(p.tree->row_count(), 2);

        // Whatever the main menu's box showed, the login screen starts unticked.
        ClassicCheckBox* box = p.show_password_checkbox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(p.show_password_var->value, 1);
        type_fields(p, {"unsaved", "u", "pw"});

        answerer.expect_box("Logout", "Are you sure you want to logout from alice's profile?",
                            QMessageBox::Ok, no_connection_open());
        QTest::mouseClick(p.logout_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        settle();

        QCOMPARE(p.master->windowTitle(), QString("Tessarine - Login"));
        // Every attribute that still refers to a control belongs to the login screen.
        QStringList live;
        for (const auto& [name, control] : live_controls(p))
            live << name;
        live.sort();
        QCOMPARE(live, (QStringList{"close_button", "login_button", "logo_label", "master_password_entry",
                                    "master_password_label", "save_profile_button", "show_password_checkbox",
                                    "username_entry", "username_label"}));
        const QString stacking = check_stacking(p, {{p.logo_label, 10},
                                                    {p.username_label, 5},
                                                    {p.username_entry, 5},
                                                    {p.master_password_label, 5},
                                                    {p.master_password_entry, 5},
                                                    {p.show_password_checkbox, 5},
                                                    {p.login_button, 25},
                                                    {p.save_profile_button, 25},
                                                    {p.close_button, 25}});
        QVERIFY2(stacking.isEmpty(), qPrintable(stacking));
        QCOMPARE(visible_controls(p).size(), 9);
        QCOMPARE(p.username_entry->text(), QString());
        QCOMPARE(p.master_password_entry->text(), QString());
        QVERIFY(!p.show_password_checkbox->isChecked());
        QCOMPARE(p.show_password_var->value, 0);
        QCOMPARE(p.master_password_entry->echoMode(), QLineEdit::Password);
        QCOMPARE(p.current_user_id, std::optional<vault::ProfileId>(alice));  // kept until the next login

        log_in(p, answerer, "bob", "bob's master");
        VERIFY_ANSWERED(answerer);
        QCOMPARE(p.current_user_id, std::optional<vault::ProfileId>(bob));
        const auto rows = rows_of(p.tree);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].service, QString("bob-mail"));
        QCOMPARE(fields_of(p), Fields{});
        QVERIFY(!p.show_password_checkbox->isChecked());
        QCOMPARE(p.password_entry->echoMode(), QLineEdit::Password);
        answerer.expect_box("Current Profile", "Current Profile: bob");
        QTest::mouseClick(p.current_profile_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
    }

    // The vault changed under the program: the profile's row is gone. No box, the screen stays.
    void missing_profile_row_shows_nothing_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("current profile") << "current";
        QTest::newRow("logout") << "logout";
    }
    void missing_profile_row_shows_nothing() {
        QFETCH(QString, button);
        const auto id = add_profile(*pm().cipher_suite, "alice", "master");
        enter_main_menu(pm(), id);
        exec_sql(*vault_, "DELETE FROM users WHERE id = " + std::to_string(id));
        const QList<QWidget*> before = visible_controls(pm());

        ModalAnswerer answerer;  // expects no box
        StderrCapture err;
        QTest::mouseClick(button == "current" ? pm().current_profile_button : pm().logout_button,
                          Qt::LeftButton);
        const QString text = err.text();
        settle();
        VERIFY_ANSWERED(answerer);
        QCOMPARE(text.count('\n'), 1);
        QCOMPARE(visible_controls(pm()), before);
        QCOMPARE(pm().master->windowTitle(), QString("Tessarine - Main Menu"));
        QCOMPARE(open_vault_connections(), 0);
    }
};

TESSARINE_TEST_MAIN(TestCurrentProfile)

#include "test_current_profile.moc"
