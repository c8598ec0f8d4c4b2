// The session locking (or the machine going to sleep) takes a logged-in main menu back to the login
// screen at once: whatever box or prompt of the main menu is open is closed, and nothing is written.
// (The bus signals that start it are sent in the real-window tests.)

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

class TestSessionLock : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;

    void set_up() override {
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
        add_record(pm(), alice_, "mail", "ann", "pw-mail");
        add_record(pm(), alice_, "bank", "ann.b", "pw-bank");
    }

    // The login screen as a logout leaves it: its title, empty fields, an unticked box, and nothing of
    // the main menu.
    void verify_login_screen() {
        PasswordManager& p = pm();
        settle();
        QCOMPARE(p.master->windowTitle(), QString("Tessarine - Login"));
        QVERIFY(p.login_button && p.login_button->isVisible());
        QCOMPARE(p.username_entry->text(), QString());
        QCOMPARE(p.master_password_entry->text(), QString());
        QVERIFY(!p.show_password_checkbox->isChecked());
        QVERIFY(p.tree.isNull());
        QCOMPARE(visible_controls(p).size(), 9);
        QVERIFY(!QApplication::activeModalWidget());
    }

private slots:
    // What was open on the main menu when the session locked; the lock comes while it is open.
    void a_locked_session_leaves_the_main_menu_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("Logout question") << "logout";
        QTest::newRow("Delete question") << "delete";
        QTest::newRow("first Modify prompt") << "modify";
        QTest::newRow("Current Profile box") << "current profile";
        QTest::newRow("box after a save") << "save";
    }

    void a_locked_session_leaves_the_main_menu() {
        QFETCH(QString, open);
        enter_main_menu(pm(), alice_);
        PasswordManager& p = pm();
        click_row(p.tree, 1);
        ClassicCheckBox* box = p.show_password_checkbox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
        const auto stored_before = stored_rows(*vault_);

        auto answerer = std::make_unique<ModalAnswerer>();  // no box or prompt may show after the first
        const auto lock = [&p] { p.lock_with_session(); };
        if (open == "nothing") {
            lock();
        } else if (open == "logout") {
            answerer->expect_box("Logout", "Are you sure you want to logout from alice's profile?",
                                 QMessageBox::Ok, lock);
            QTest::mouseClick(p.logout_button, Qt::LeftButton);
        } else if (open == "delete") {
            answerer->expect_box("Delete Record", "Are you sure you want to delete this record?",
                                 QMessageBox::Ok, lock);
            QTest::mouseClick(p.delete_button, Qt::LeftButton);
        } else if (open == "modify") {
            answerer->expect_prompt("Modify Record", "Enter new service/website:", "bank", QString("new"),
                                    lock);
            QTest::mouseClick(p.modify_button, Qt::LeftButton);
        } else if (open == "current profile") {
            answerer->expect_box("Current Profile", "Current Profile: alice", QMessageBox::Ok, lock);
            QTest::mouseClick(p.current_profile_button, Qt::LeftButton);
        } else if (open == "save") {
            type_fields(p, {"shop", "me", "pw-shop"});
            answerer->expect_box("Success", "You're credentials has been stored for shop", QMessageBox::Ok,
                                 lock);
            QTest::mouseClick(p.save_button, Qt::LeftButton);
        }
        VERIFY_ANSWERED(*answerer);
        answerer.reset();
        verify_login_screen();

        // Nothing written, but for the save that was done before its box was open.
        const auto stored = stored_rows(*vault_);
        QCOMPARE(stored.size(), stored_before.size() + (open == "save" ? 1 : 0));
        for (std::size_t i = 0; i < stored_before.size(); ++i) {
            QCOMPARE(stored[i].service, stored_before[i].service);
            QCOMPARE(stored[i].password, stored_before[i].password);
        }

        // Boxes are back, and logging in again shows the main menu afresh.
        ModalAnswerer again;
        log_in(p, again, "alice", "alice's master");
        VERIFY_ANSWERED(again);
        QCOMPARE(p.master->windowTitle(), QString("Tessarine - Main Menu"));
        QCOMPARE(fields_of(p), (Fields{"", "", ""}));
        QVERIFY(!p.show_password_checkbox->isChecked());
        QCOMPARE(p.tree->row_count(), open == "save" ? 3 : 2);
    }

    // On the profile screens a lock changes nothing: no profile is open there.
    void other_screens_stay_as_they_are_data() {
        QTest::addColumn<bool>("login");
        QTest::newRow("login screen") << true;
        QTest::newRow("profile creation screen") << false;
    }

    void other_screens_stay_as_they_are() {
        QFETCH(bool, login);
        PasswordManager& p = pm();
        if (login) {
            show_login_screen(p);
        }
        const QString title = p.master->windowTitle();
        QTest::keyClicks(p.username_entry, "alice");
        QTest::keyClicks(p.master_password_entry, "half typed");
        const QList<QWidget*> before = visible_controls(p);
        ModalAnswerer answerer;
        p.lock_with_session();
        settle();
        VERIFY_ANSWERED(answerer);
        QCOMPARE(p.master->windowTitle(), title);
        QCOMPARE(visible_controls(p), before);
        QCOMPARE(p.username_entry->text(), QString("alice"));
        QCOMPARE(p.master_password_entry->text(), QString("half typed"));
    }
};

TESSARINE_TEST_MAIN(TestSessionLock)

#include "test_session_lock.moc"
