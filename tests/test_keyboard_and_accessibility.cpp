// Every screen works from the keyboard in stacking order, and a screen reader can name every control.

#include <QAccessible>
#include <QApplication>
#include <QtTest>

#include "support/main_menu_session.h"
#include "support/screen_checks.h"
#include "support/test_main.h"

namespace {

// The controls Tab visits, from the About button on, until it comes back round.
QList<QWidget*> tab_order(PasswordManager& pm) {
    pm.master->activateWindow();
    QApplication::setActiveWindow(pm.master);
    pm.about_button->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited;
    for (int i = 0; i < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || (i > 0 && focused == pm.about_button))
            break;
        visited << focused;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return visited;
}

QString accessible_name(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

QString names(const QList<QWidget*>& widgets) {
    QStringList out;
    for (QWidget* w : widgets)
        out << accessible_name(w);
    return out.join(", ");
}

}  // namespace

class TestKeyboardAndAccessibility : public QObject {
    Q_OBJECT

private slots:
    void tab_follows_the_stacking_order() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QList<QWidget*> expected = {pm.about_button,          pm.username_entry,
                                    pm.master_password_entry, pm.show_password_checkbox,
                                    pm.create_profile_button, pm.close_button};
        QCOMPARE(names(tab_order(pm)), names(expected));

        show_login_screen(pm);
        expected = {
            pm.about_button, pm.username_entry,      pm.master_password_entry, pm.show_password_checkbox,
            pm.login_button, pm.save_profile_button, pm.close_button};
        QCOMPARE(names(tab_order(pm)), names(expected));

        enter_main_menu(pm, add_profile(*pm.cipher_suite, "alice", "pw"));
        expected = {pm.about_button,           pm.current_profile_button,
                    pm.logout_button,          pm.service_entry,
                    pm.username_entry,         pm.password_entry,
                    pm.show_password_checkbox, pm.save_button,
                    pm.modify_button,          pm.delete_button,
                    pm.copy_username_button,   pm.copy_password_button,
                    pm.suggest_button,         pm.tree};
        QCOMPARE(names(tab_order(pm)), names(expected));
    }

    void every_control_has_a_name() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QCOMPARE(accessible_name(pm.username_entry), QString("Username"));
        QCOMPARE(accessible_name(pm.master_password_entry), QString("Master Password"));
        QCOMPARE(accessible_name(pm.logo_label), QString("Tessarine logo"));
        enter_main_menu(pm, add_profile(*pm.cipher_suite, "alice", "pw"));
        QCOMPARE(accessible_name(pm.service_entry), QString("Service/Website"));
        QCOMPARE(accessible_name(pm.username_entry), QString("Username"));
        QCOMPARE(accessible_name(pm.password_entry), QString("Password"));
        QCOMPARE(accessible_name(pm.tree), QString("Records"));
        for (const auto& [attribute, control] : live_controls(pm)) {
            QVERIFY2(!accessible_name(control).isEmpty(), attribute);
        }
        QCOMPARE(accessible_name(pm.about_button), QString("About"));
    }

    void focused_buttons_answer_space_and_return_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void focused_buttons_answer_space_and_return() {
        QFETCH(int, key);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        enter_main_menu(pm, add_profile(*pm.cipher_suite, "alice", "pw"));
        pm.master->activateWindow();
        QApplication::setActiveWindow(pm.master);

        pm.current_profile_button->setFocus(Qt::TabFocusReason);
        ModalAnswerer answerer;
        answerer.expect_box("Current Profile", "Current Profile: alice");
        QTest::keyClick(pm.current_profile_button, Qt::Key(key));
        VERIFY_ANSWERED(answerer);

        pm.suggest_button->setFocus(Qt::TabFocusReason);  // the classic button too
        QTest::keyClick(pm.suggest_button, Qt::Key(key));
        QCOMPARE(pm.password_entry->text().size(), 12);
    }
};

TESSARINE_TEST_MAIN(TestKeyboardAndAccessibility)

#include "test_keyboard_and_accessibility.moc"
