// Every screen works from the keyboard in stacking order, and a screen reader can name every control.

#include <QAccessible>
#include <QApplication>
#include <QFocusFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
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

    // The main window and an About window are frames named by their titles; a box's icon is named by
    // the kind of box; its OK and Cancel buttons carry the drawn icons.
    void windows_are_frames_and_box_icons_have_names() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(pm.master);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QString("Tessarine"));
        pm.show_about_window();
        QWidget* about = nullptr;
        for (QWidget* w : pm.master->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            about = w->isWindow() && w->windowTitle() == "About" ? w : about;
        }
        QVERIFY(about);
        QCOMPARE(QAccessible::queryAccessibleInterface(about)->role(), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(about)->text(QAccessible::Name), QString("About"));

        enter_main_menu(pm, add_profile(*pm.cipher_suite, "alice", "pw"));
        QCOMPARE(window->text(QAccessible::Name), QString("Tessarine - Main Menu"));
        QString icon_name;
        QList<QIcon> button_icons;
        ModalAnswerer answerer;
        answerer.expect_box("Logout", "Are you sure you want to logout from alice's profile?",
                            QMessageBox::Cancel, [&] {
                                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                                auto* label = box->findChild<QLabel*>("qt_msgboxex_icon_label");
                                icon_name = label ? accessible_name(label) : QString();
                                for (auto kind : {QMessageBox::Ok, QMessageBox::Cancel}) {
                                    button_icons << box->button(kind)->icon();
                                }
                            });
        QTest::mouseClick(pm.logout_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(icon_name, QString("Question"));
        // Buttons carry icons where the platform wants them (X11 does, the offscreen platform does not).
        const QStyle* style = QApplication::style();
        QCOMPARE(button_icons.size(), 2);
        const bool with_icons = style->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons) != 0;
        const QStyle::StandardPixmap kinds[] = {QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(!button_icons[i].isNull(), with_icons);
            if (with_icons) {
                QCOMPARE(button_icons[i].pixmap(QSize(16, 16), 2.0).toImage(),
                         style->standardIcon(kinds[i]).pixmap(QSize(16, 16), 2.0).toImage());
            }
        }
    }

    // The OK and Cancel icons are drawn at the pixel density asked for: at 2x they are no blown-up 1x
    // picture, and they are of the box icons' set (not Qt's bitmaps).
    void ok_and_cancel_icons_are_sharp_at_every_scale_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("OK") << int(QStyle::SP_DialogOkButton);
        QTest::newRow("Cancel") << int(QStyle::SP_DialogCancelButton);
    }

    void ok_and_cancel_icons_are_sharp_at_every_scale() {
        QFETCH(int, kind);
        const QIcon icon = QApplication::style()->standardIcon(QStyle::StandardPixmap(kind));
        const QImage one = icon.pixmap(QSize(16, 16), 1.0).toImage();
        const QImage two = icon.pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(one.size(), QSize(16, 16));
        QCOMPARE(two.size(), QSize(32, 32));
        const QImage blown_up = one.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QVERIFY2(two != blown_up.convertToFormat(two.format()), "the 2x icon is the 1x one enlarged");
        // A badge: opaque in its middle, transparent in its corners, at both scales.
        for (const QImage& image : {one, two}) {
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() / 4)) == 255);
        }
    }

    // The record list and the check box show a ring around them while they hold the focus, and not
    // otherwise; no control moves for it.
    void the_list_and_the_check_box_show_a_focus_ring() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QVERIFY(show_active_main_menu(pm));
        for (QWidget* control :
             {static_cast<QWidget*>(pm.tree), static_cast<QWidget*>(pm.show_password_checkbox)}) {
            const QRect before = control->geometry();
            control->setFocus(Qt::TabFocusReason);
            settle();
            QFocusFrame* ring = nullptr;
            for (QFocusFrame* f : pm.master->findChildren<QFocusFrame*>()) {
                ring = f->isVisible() ? f : ring;
            }
            QVERIFY(ring);
            QCOMPARE(ring->geometry(), before.adjusted(-2, -2, 2, 2));
            QCOMPARE(control->geometry(), before);
            pm.service_entry->setFocus(Qt::TabFocusReason);
            settle();
            QVERIFY(!ring->isVisible());
        }
    }

    // Space presses a focused button; Return and Enter do not, so that a key meant for a box that has
    // just closed never runs the button's action a second time.
    void focused_buttons_answer_space_alone_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("presses");
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
    }

    void focused_buttons_answer_space_alone() {
        QFETCH(int, key);
        QFETCH(bool, presses);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        enter_main_menu(pm, add_profile(*pm.cipher_suite, "alice", "pw"));
        pm.master->activateWindow();
        QApplication::setActiveWindow(pm.master);

        pm.current_profile_button->setFocus(Qt::TabFocusReason);
        ModalAnswerer answerer;  // a box nobody expects fails the test
        if (presses) {
            answerer.expect_box("Current Profile", "Current Profile: alice");
        }
        QTest::keyClick(pm.current_profile_button, Qt::Key(key));
        VERIFY_ANSWERED(answerer);

        pm.suggest_button->setFocus(Qt::TabFocusReason);  // the classic button too
        QTest::keyClick(pm.suggest_button, Qt::Key(key));
        QCOMPARE(pm.password_entry->text().size(), presses ? 12 : 0);
    }

    // Nothing holds the keyboard focus until the person clicks or tabs into a control: not at start,
    // where Qt would give it to the About button, and not after a change of screen.
    void nothing_is_focused_at_start_or_after_a_screen_change() {
        TempVault vault;
        add_profile_on_disk_first();
        RunningApp app;
        PasswordManager& pm = app.pm();
        QApplication::setActiveWindow(pm.master);
        QVERIFY(QTest::qWaitForWindowActive(pm.master));
        QCOMPARE(focused_control(pm), QString());
        QTest::keyClick(pm.master, Qt::Key_Space);
        QCOMPARE(about_windows(pm), 0);

        QTest::mouseClick(pm.username_entry, Qt::LeftButton);  // a click does focus a field
        QCOMPARE(focused_control(pm), QString("Username"));
        QTest::keyClicks(pm.username_entry, "alice");
        QTest::mouseClick(pm.master_password_entry, Qt::LeftButton);
        QTest::keyClicks(pm.master_password_entry, "pw");
        ModalAnswerer answerer;
        answerer.expect_box("Success", "Login successful as alice!");
        QTest::keyClick(pm.master_password_entry, Qt::Key_Return);
        VERIFY_ANSWERED(answerer);
        settle();
        QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Main Menu"));
        QCOMPARE(focused_control(pm), QString());
        QTest::keyClick(pm.master, Qt::Key_Space);
        QCOMPARE(about_windows(pm), 0);
    }

    // A click presses a button without focusing it; Tab still reaches it (tab_follows_the_stacking_order).
    void a_click_does_not_focus_a_button() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QVERIFY(show_active_main_menu(pm));
        QTest::mouseClick(pm.service_entry, Qt::LeftButton);
        {
            ModalAnswerer answerer;
            answerer.expect_box("Current Profile", "Current Profile: alice");
            QTest::mouseClick(pm.current_profile_button, Qt::LeftButton);
            VERIFY_ANSWERED(answerer);
        }
        QTest::mouseClick(pm.suggest_button, Qt::LeftButton);
        QCOMPARE(pm.password_entry->text().size(), 12);
        QCOMPARE(focused_control(pm), QString("Service/Website"));  // where the person left it
    }

private:
    // The main menu of a new profile, in the active window, where the focus can go.
    static bool show_active_main_menu(PasswordManager& pm) {
        enter_main_menu(pm, add_profile(*pm.cipher_suite, "alice", "pw"));
        QApplication::setActiveWindow(pm.master);
        return QTest::qWaitForWindowActive(pm.master);
    }
    // A stored profile, so that the program starts on the login screen.
    static void add_profile_on_disk_first() {
        RunningApp first;
        add_profile(*first.pm().cipher_suite, "alice", "pw");
    }
    // The accessible name of the control that holds the focus, empty when none does.
    static QString focused_control(PasswordManager& pm) {
        QWidget* focused = pm.master->focusWidget();
        return focused && focused != pm.master ? accessible_name(focused) : QString();
    }
    static int about_windows(PasswordManager& pm) {
        settle();
        int n = 0;
        for (QWidget* w : pm.master->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            n += w->isWindow() && w->windowTitle() == "About" ? 1 : 0;
        }
        return n;
    }
};

TESSARINE_TEST_MAIN(TestKeyboardAndAccessibility)

#include "test_keyboard_and_accessibility.moc"
