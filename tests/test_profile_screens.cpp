// The start of the program, the profile creation and login screens, the About window and closing.

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QtTest>
#include <set>

#include "app/text.h"
#include "support/modal_answerer.h"
#include "support/screen_checks.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"
#include "vault/master_password.h"

namespace {

// The mask 07777 drops the file type bits and keeps the permissions with setuid, setgid and
// sticky, so a plain 0600 means exactly that. The struct starts zeroed, so when stat() fails the
// result is 0, which matches none of the modes the tests expect.
int mode_of(const QString& path) {
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return st.st_mode & 07777;
}

// Calls settle() before reading, so a caller can compare right after an action. The set keeps one
// entry per name: two live controls with the same name look like one, which is why some tests also
// check the number of visible controls.
std::set<std::string> names_of_live_controls(PasswordManager& pm) {
    settle();
    std::set<std::string> names;
    for (const auto& [name, control] : live_controls(pm)) {
        names.insert(name);
    }
    return names;
}

// Compared as a whole set, so a leftover control fails a test just as a missing one does. The
// About button is on screen too but is not listed here, so live_controls() has to leave it out.
const std::set<std::string> kProfileCreationControls = {"logo_label",
                                                        "username_label",
                                                        "username_entry",
                                                        "master_password_label",
                                                        "master_password_entry",
                                                        "show_password_checkbox",
                                                        "create_profile_button",
                                                        "close_button"};
// Nine names. The tests that count visible controls on the login screen expect the same 9, so a
// control added to or removed from that screen changes this set and those counts together.
const std::set<std::string> kLoginControls = {"logo_label",
                                              "username_label",
                                              "username_entry",
                                              "master_password_label",
                                              "master_password_entry",
                                              "show_password_checkbox",
                                              "login_button",
                                              "save_profile_button",
                                              "close_button"};

// Types as key presses; text beyond ASCII, which QTest cannot press, goes in as one input event.
void type_into(QLineEdit* entry, const QString& text) {
    // One character outside ASCII sends the whole text down the other path: "zoë 山田 🔑" arrives as
    // a single event, not as a mix. Empty text stays on the ASCII path, where keyClicks() presses
    // nothing and the field is left as it is.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii) {
        QTest::keyClicks(entry, text);
    } else {
        // The line edit inserts the text carried by the event, so the key code does not matter and
        // Key_unknown will do.
        QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, text, Qt::NoModifier);
    }
}

// Adds to whatever the fields already hold, because typing does not clear them. Callers need a
// fresh screen with empty fields, or must clear them first.
void type_credentials(PasswordManager& pm, const QString& username, const QString& password) {
    type_into(pm.username_entry, username);
    type_into(pm.master_password_entry, password);
}

// How an action is set off: a button, or Return in one of the two fields.
enum class Trigger { Button, ReturnInUsername, ReturnInPassword };

// The button is used for Trigger::Button alone. The two Return cases ignore it, so they pass only
// if the field itself sets off the action of its screen.
void trigger(PasswordManager& pm, Trigger how, QAbstractButton* button) {
    switch (how) {
        case Trigger::Button:
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        case Trigger::ReturnInUsername:
            QTest::keyClick(pm.username_entry, Qt::Key_Return);
            break;
        case Trigger::ReturnInPassword:
            QTest::keyClick(pm.master_password_entry, Qt::Key_Return);
            break;
    }
}

// A profile screen as it should stand: the logo and the rows both screens share, then its buttons.
std::vector<Placed> profile_screen(PasswordManager& pm, const std::vector<Placed>& buttons) {
    std::vector<Placed> rows = {{pm.logo_label, 10},           {pm.username_label, 5},
                                {pm.username_entry, 5},        {pm.master_password_label, 5},
                                {pm.master_password_entry, 5}, {pm.show_password_checkbox, 5}};
    // The buttons and their spacing differ between the screens, so the caller supplies them: the
    // Close button, for example, is given 10 on the creation screen and 25 on the login screen.
    rows.insert(rows.end(), buttons.begin(), buttons.end());
    return rows;
}

// The path is relative, so this counts in the vault under the current working directory, unlike
// the tests that ask TempVault for the full path. SQLiteCpp opens read-only by default and throws
// if the file does not exist, so a missing vault is an error here and not a count of 0.
int count_profiles() {
    SQLite::Database db(".data/vault.db");
    return db.execAndGet("SELECT count(*) FROM users").getInt();
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the slot it is named after. In each test TempVault is declared before RunningApp, and
// locals are destroyed in reverse order, so the application is gone before its vault is.
class TestProfileScreens : public QObject {
    Q_OBJECT

private slots:
    void first_start_creates_the_vault_and_shows_profile_creation() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();

        // Both modes are octal: the directory is open to its owner alone, and the key file can be
        // read and written by its owner alone.
        QCOMPARE(mode_of(vault.home() + "/.vault-key"), 0700);
        QCOMPARE(mode_of(vault.key_file()), 0600);
        QFile key(vault.key_file());
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray key_bytes = key.readAll();
        // This is the shape of 32 bytes in padded Base64: ten groups of three bytes give 40
        // characters, and the two bytes left over give three more and one '='.
        QCOMPARE(key_bytes.size(), 44);
        QVERIFY(key_bytes.endsWith('='));
        SQLite::Database db(vault.database().toStdString());
        QVERIFY(db.tableExists("users"));
        // The first start creates the users table but not yet the records table, and it adds no
        // profile of its own.
        QVERIFY(!db.tableExists("records"));
        QCOMPARE(db.execAndGet("SELECT count(*) FROM users").getInt(), 0);

        QCOMPARE(pm.master->windowTitle(), QString("Tessarine"));
        QCOMPARE(pm.master->size(), QSize(600, 1000));
        QVERIFY(!pm.master->windowIcon().isNull());
        QCOMPARE(pm.logo_icon.size(), QSize(100, 100));
        QCOMPARE(names_of_live_controls(pm), kProfileCreationControls);

        // QCOMPARE compares C strings by content, so this checks the class the label really has at
        // run time.
        QCOMPARE(pm.logo_label->metaObject()->className(), "ClassicLabel");
        QCOMPARE(pm.logo_label->pixmap().size(), QSize(100, 100));
        QCOMPARE(pm.username_label->text(), QString("Username:"));
        QCOMPARE(pm.master_password_label->text(), QString("Master Password:"));
        QCOMPARE(pm.username_entry->echoMode(), QLineEdit::Normal);
        QCOMPARE(pm.master_password_entry->echoMode(), QLineEdit::Password);
        // Asks the style that is in effect on this very entry, so it sees the character the field
        // is masked with, '*', and not the default of the platform.
        QCOMPARE(pm.master_password_entry->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                              pm.master_password_entry),
                 int('*'));
        QCOMPARE(pm.show_password_checkbox->text(), QString("Show Password"));
        QVERIFY(!pm.show_password_checkbox->isChecked());
        // The variable holds the state of the checkbox as a number, 0 for unticked and 1 for
        // ticked, and has to agree with it from the start.
        QCOMPARE(pm.show_password_var->value, 0);
        QCOMPARE(pm.create_profile_button->text(), QString("Create Profile"));
        QCOMPARE(pm.create_profile_button->fill(), QString("green"));
        QCOMPARE(pm.close_button->text(), QString("Close"));
        QCOMPARE(pm.close_button->fill(), QString("red"));
        QCOMPARE(pm.about_button->text(), QString("About"));
        QCOMPARE(pm.about_button->fill(), QString());

        const QString layout =
            check_stacking(pm, profile_screen(pm, {{pm.create_profile_button, 25}, {pm.close_button, 10}}));
        QVERIFY2(layout.isEmpty(), qPrintable(layout));
    }

    void about_button_stays_at_the_top_right() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        // Starts at the usual width, then goes wider, then narrower than at the start, so the
        // button has to follow the edge in both directions.
        for (int width : {600, 900, 420}) {
            pm.master->resize(width, 1000);
            settle();
            const QRect about = pm.about_button->geometry();
            QCOMPARE(about.top(), 10);
            // QRect::right() is the last column inside the rectangle, hence the - 1 on the
            // window's side as well. At width 600 the last column is 599, so the button has to end
            // at column 589 to leave 10.
            QCOMPARE(pm.master->width() - 1 - about.right(), 10);
            const QString layout = check_stacking(pm, {{pm.logo_label, 10}, {pm.username_label, 5}});
            QVERIFY2(layout.isEmpty(), qPrintable(layout));
        }
    }

    void start_with_a_profile_opens_the_login_screen() {
        TempVault vault;
        {
            // The first run creates the key and the database, and its cipher encrypts the profile.
            // The block ends that run before the second one starts on the same vault and finds a
            // profile there.
            RunningApp first;
            add_profile(*first.pm().cipher_suite, "alice", "secret");
        }
        RunningApp app;
        PasswordManager& pm = app.pm();
        QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Login"));
        QCOMPARE(names_of_live_controls(pm), kLoginControls);
        // Complements the comparison of names above: a second control with a name already in the
        // set would go unnoticed there but raises this count.
        QCOMPARE(visible_controls(pm).size(), 9);
        QCOMPARE(pm.login_button->text(), QString("Login"));
        QCOMPARE(pm.login_button->fill(), QString());
        QCOMPARE(pm.save_profile_button->text(), QString("Save New Profile"));
        QCOMPARE(pm.save_profile_button->fill(), QString("green"));
        QCOMPARE(pm.close_button->fill(), QString("red"));
        const QString layout = check_stacking(
            pm,
            profile_screen(pm, {{pm.login_button, 25}, {pm.save_profile_button, 25}, {pm.close_button, 25}}));
        QVERIFY2(layout.isEmpty(), qPrintable(layout));
    }

    void creating_a_profile_data() {
        QTest::addColumn<Trigger>("how");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("button") << Trigger::Button << "alice"
                                << "correct horse";
        QTest::newRow("Return in the name") << Trigger::ReturnInUsername << "Bob Smith"
                                            << "pw";
        // Covers accents, CJK and an emoji, which takes two UTF-16 units, on the whole way from
        // the field to the database and back.
        QTest::newRow("Return in the password") << Trigger::ReturnInPassword << "zoë 山田 🔑"
                                                << "pässwörd 🔒";
        // There is no minimum length: an empty name with an empty password makes a valid profile.
        QTest::newRow("empty name and password") << Trigger::Button << ""
                                                 << "";
        // A label showing rich text would swallow the <b>, and a message built by repeated arg()
        // calls could replace the %1 inside the name. The box must show both as typed.
        QTest::newRow("markup and placeholders stay text") << Trigger::Button << "<b>%1</b> & co"
                                                           << "%2";
    }

    void creating_a_profile() {
        QFETCH(Trigger, how);
        QFETCH(QString, username);
        QFETCH(QString, password);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        type_credentials(pm, username, password);

        ModalAnswerer answerer;
        // No count can be -1, so if the callback never runs the comparison with 0 below still
        // fails.
        int shown_while_open = -1;
        answerer.expect_box("Success", "Profile for " + username + " created successfully!", QMessageBox::Ok,
                            [&] { shown_while_open = static_cast<int>(visible_controls(pm).size()); });
        // The expectation has to be registered before this call, because the message box comes up
        // during it and needs an answer for the call to return.
        trigger(pm, how, pm.create_profile_button);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(shown_while_open, 0);  // the About button alone while the box is open

        QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Login"));
        QCOMPARE(names_of_live_controls(pm), kLoginControls);
        // The entries now belong to the login screen that replaced the creation screen; the name
        // and password just typed are not carried over.
        QCOMPARE(pm.username_entry->text(), QString());
        QCOMPARE(pm.master_password_entry->text(), QString());

        SQLite::Database db(vault.database().toStdString());
        // typeof() reports how SQLite really stored each value: the name as text, the encrypted
        // password hash as a blob.
        SQLite::Statement row(
            db, "SELECT username, typeof(username), master_password, typeof(master_password) FROM users");
        QVERIFY(row.executeStep());
        QCOMPARE(from_utf8(row.getColumn(0).getString()), username);
        QCOMPARE(row.getColumn(1).getString(), std::string("text"));
        QCOMPARE(row.getColumn(3).getString(), std::string("blob"));
        const std::string token = row.getColumn(2).getString();
        // The same length holds for every row of the table, from the empty password to the one
        // with an emoji, because what gets encrypted is a bcrypt hash, which has a fixed length,
        // and not the password itself.
        QCOMPARE(token.size(), std::size_t(164));
        const std::string hash = vault::to_string(pm.cipher_suite->decrypt(token));
        // The prefix names the bcrypt variant 2b and a cost of 12. Changing the cost used for new
        // profiles changes this prefix.
        QVERIFY(hash.starts_with("$2b$12$"));
        // The check takes the token just as it is stored and decrypts it with the same cipher, so
        // this proves that the saved row is enough to log in with.
        QVERIFY(vault::check_master_password(*pm.cipher_suite, utf8(password), token));
        // A second step without a row shows that exactly one profile was written.
        QVERIFY(!row.executeStep());
    }

    // A profile name of a megabyte, pasted: every box that names the profile draws its beginning and
    // "…"; the name is stored whole and logs in whole.
    void a_huge_name_is_stored_whole_and_drawn_cut() {
        const QString name = "Huge " + QString(1'000'000, 'n');
        // "Huge " is 5 characters, and 295 more make 300, after which the ellipsis stands for the
        // rest. as_drawn() is checked on its own first, so a wrong limit shows up here and not as
        // a box that fails to match.
        const QString drawn = "Huge " + QString(295, 'n') + "…";
        QCOMPARE(as_drawn(name), drawn);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        // Set in one go, as a paste would, since a million key presses would take far too long.
        // QLineEdit cuts text at its maximum length, 32767 by default, so the whole name gets
        // through only if the entry has a higher limit.
        pm.username_entry->setText(name);
        pm.master_password_entry->setText("pw");
        ModalAnswerer answerer;
        answerer.expect_box("Success", "Profile for " + drawn + " created successfully!");
        QTest::mouseClick(pm.create_profile_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        settle();
        {
            SQLite::Database db(vault.database().toStdString());
            // Compares with the full name, not the drawn one: the cut is for display and must not
            // reach the database.
            QCOMPARE(from_utf8(db.execAndGet("SELECT username FROM users").getString()), name);
        }

        // These are the entries of the new login screen. They start empty, and the full name is
        // needed again, since the cut one would match no profile.
        pm.username_entry->setText(name);
        pm.master_password_entry->setText("pw");
        answerer.expect_box("Success", "Login successful as " + drawn + "!");
        QTest::mouseClick(pm.login_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        settle();
        answerer.expect_box("Current Profile", "Current Profile: " + drawn);
        QTest::mouseClick(pm.current_profile_button, Qt::LeftButton);
        answerer.expect_box("Logout", "Are you sure you want to logout from " + drawn + "'s profile?",
                            QMessageBox::Cancel);
        QTest::mouseClick(pm.logout_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
    }

    void a_taken_name_is_refused_and_nothing_changes() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        add_profile(*pm.cipher_suite, "bob", "first");
        // The application started on an empty vault and so shows the creation screen. The profile
        // was added behind its back, so the test changes screens by hand: first tear down the old
        // widgets, then build the login screen.
        pm.destroy_profile_widgets();
        pm.login();
        settle();

        type_credentials(pm, "bob", "second");
        // Clicks near the left edge, where the tick box is. The default is the centre of the
        // widget, which can lie beyond the clickable part when the checkbox is wider than its
        // text.
        QTest::mouseClick(pm.show_password_checkbox, Qt::LeftButton, {},
                          QPoint(8, pm.show_password_checkbox->height() / 2));
        QVERIFY(pm.show_password_checkbox->isChecked());
        // Remembers the button itself, so that a rebuilt screen is noticed: a new button would
        // differ from this one even if it looked the same.
        QPointer<ModernButton> save_button = pm.save_profile_button;
        // The second press retypes nothing. It shows that the first refusal left the screen
        // working and that the refusal is repeated.
        for (int press = 0; press < 2; ++press) {
            ModalAnswerer answerer;
            answerer.expect_box("Error", "User already exists. Please choose a different username.");
            QTest::mouseClick(pm.save_profile_button, Qt::LeftButton);
            VERIFY_ANSWERED(answerer);
            settle();
            QCOMPARE(pm.save_profile_button, save_button);  // the same screen, not a new one
            QCOMPARE(pm.username_entry->text(), QString("bob"));
            QCOMPARE(pm.master_password_entry->text(), QString("second"));
            QVERIFY(pm.show_password_checkbox->isChecked());
            QCOMPARE(pm.master_password_entry->echoMode(), QLineEdit::Normal);
        }
        QCOMPARE(count_profiles(), 1);
    }

    void names_are_compared_exactly() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        add_profile(*pm.cipher_suite, "bob", "pw");
        pm.destroy_profile_widgets();
        pm.login();
        settle();
        // Each name differs from "bob" only in case or in a space at one end. All four must be
        // accepted, so the comparison may neither fold case nor trim.
        for (const QString name : {"Bob", "bob ", " bob", "BOB"}) {
            type_credentials(pm, name, "pw");
            ModalAnswerer answerer;
            answerer.expect_box("Success", "Profile for " + name + " created successfully!");
            QTest::mouseClick(pm.save_profile_button, Qt::LeftButton);
            VERIFY_ANSWERED(answerer);
            // Lets the previous screen disappear before the controls are counted; every round ends
            // on a fresh login screen with empty fields, which the next round types into.
            settle();
            // Each new login screen stands alone, directly below the About button.
            QCOMPARE(visible_controls(pm).size(), 9);
            const QString layout = check_stacking(pm, {{pm.logo_label, 10}, {pm.username_label, 5}});
            QVERIFY2(layout.isEmpty(), qPrintable(layout));
        }
        // The original "bob" and the four variants.
        QCOMPARE(count_profiles(), 5);
    }

    void logging_in_data() {
        QTest::addColumn<Trigger>("how");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("button") << Trigger::Button << "alice"
                                << "s3cret" << true;
        QTest::newRow("Return in the name") << Trigger::ReturnInUsername << "alice"
                                            << "s3cret" << true;
        QTest::newRow("Return in the password") << Trigger::ReturnInPassword << "alice"
                                                << "s3cret" << true;
        QTest::newRow("wrong password") << Trigger::Button << "alice"
                                        << "s3cret!" << false;
        QTest::newRow("unknown name") << Trigger::Button << "mallory"
                                      << "s3cret" << false;
        QTest::newRow("name in other case") << Trigger::Button << "Alice"
                                            << "s3cret" << false;
        QTest::newRow("name with trailing space") << Trigger::ReturnInPassword << "alice "
                                                  << "s3cret" << false;
        QTest::newRow("empty name") << Trigger::Button << ""
                                    << "s3cret" << false;
        // The vault holds a profile with an empty name and an empty password, so this row logs in,
        // while the row above, with the same empty name but the password "s3cret", is refused.
        QTest::newRow("empty name of a stored profile") << Trigger::Button << ""
                                                        << "" << true;
    }

    void logging_in() {
        QFETCH(Trigger, how);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        const auto alice = add_profile(*pm.cipher_suite, "alice", "s3cret");
        // The ids of both profiles are kept so that the test can tell which one was logged in, not
        // just that one was.
        const auto nameless = add_profile(*pm.cipher_suite, "", "");
        pm.destroy_profile_widgets();
        pm.login();
        settle();
        type_credentials(pm, username, password);

        ModalAnswerer answerer;
        if (accepted) {
            // Both flags start at the value that fails, so a callback that never runs cannot pass
            // as a success.
            bool login_screen_behind_box = false;
            bool busy_cursor_over_box = true;
            answerer.expect_box("Success", "Login successful as " + username + "!", QMessageBox::Ok, [&] {
                // The login screen stays up behind its success box, whereas creating a profile
                // removes the controls before its box appears.
                login_screen_behind_box = pm.login_button && pm.login_button->isVisible();
                busy_cursor_over_box = QGuiApplication::overrideCursor() != nullptr;
            });
            trigger(pm, how, pm.login_button);
            VERIFY_ANSWERED(answerer);
            QVERIFY(login_screen_behind_box);
            QVERIFY2(!busy_cursor_over_box, "the wait cursor must be gone once the check is done");
            // Only the two stored profiles can be accepted, so an empty name stands for the
            // nameless one and any other name for alice.
            QCOMPARE(pm.current_user_id, std::optional(username.isEmpty() ? nameless : alice));
            QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Main Menu"));
            settle();
            QVERIFY(!pm.login_button && !pm.master_password_entry && !pm.save_profile_button &&
                    !pm.close_button);
            QVERIFY(pm.tree && pm.tree->isVisible());
        } else {
            bool busy_cursor_over_box = true;
            // A wrong password and an unknown name get the same text, so the message does not
            // reveal whether a profile exists.
            answerer.expect_box("Error", "Invalid login credentials", QMessageBox::Ok,
                                [&] { busy_cursor_over_box = QGuiApplication::overrideCursor() != nullptr; });
            trigger(pm, how, pm.login_button);
            QVERIFY(!busy_cursor_over_box);
            VERIFY_ANSWERED(answerer);
            QCOMPARE(pm.current_user_id, std::nullopt);
            QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Login"));
            // A refusal keeps what was typed in both fields, so the user can correct it in place.
            QCOMPARE(pm.username_entry->text(), username);
            QCOMPARE(pm.master_password_entry->text(), password);
        }
    }

    void a_refused_login_can_be_corrected() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        add_profile(*pm.cipher_suite, "alice", "right");
        pm.destroy_profile_widgets();
        pm.login();
        settle();
        type_credentials(pm, "alice", "wrong");
        {
            ModalAnswerer answerer;
            answerer.expect_box("Error", "Invalid login credentials");
            QTest::mouseClick(pm.login_button, Qt::LeftButton);
            VERIFY_ANSWERED(answerer);
        }
        // Without this the keys would be added to the old text and the field would hold
        // "wrongright".
        pm.master_password_entry->clear();
        QTest::keyClicks(pm.master_password_entry, "right");
        ModalAnswerer answerer;
        answerer.expect_box("Success", "Login successful as alice!");
        QTest::keyClick(pm.master_password_entry, Qt::Key_Return);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Main Menu"));
    }

    // Failures that are no refusal: no box, the login screen as it was, one line on standard error.
    void failed_logins_show_no_box_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("key file replaced") << "key";
        QTest::newRow("stored value not a bcrypt hash") << "hash";
        QTest::newRow("vault database replaced by garbage") << "garbage";
        QTest::newRow("users table gone") << "table";
    }

    void failed_logins_show_no_box() {
        QFETCH(QString, damage);
        TempVault vault;
        {
            RunningApp first;
            const vault::TokenCipher& cipher = *first.pm().cipher_suite;
            if (damage == "hash") {
                vault::VaultDatabase db;
                // Inserted directly, since add_profile() would store a usable hash. The value is
                // encrypted with the right key, so it decrypts without trouble and fails only when
                // it is checked as a bcrypt hash.
                db.insert_profile("alice",
                                  cipher.encrypt(vault::as_bytes("$1$abcdefgh$0123456789abcdefghijkl")));
            } else {
                add_profile(cipher, "alice", "Sup3r-Secret-Pw");
            }
        }
        // Has to happen between the two runs: the second start then writes a new key, which cannot
        // decrypt the token made with the old one.
        if (damage == "key") {
            QFile::remove(vault.key_file());
        }
        RunningApp app;
        PasswordManager& pm = app.pm();
        // This damage has to wait until the second start has opened the login screen. A start that
        // finds no profiles opens the creation screen instead, which has no login button to press.
        if (damage == "garbage") {
            QFile f(vault.database());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(4096, 'x'));
        } else if (damage == "table") {
            // Dropping a table needs write access, and SQLiteCpp opens read-only unless told
            // otherwise.
            SQLite::Database db(vault.database().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("DROP TABLE users");
        }
        type_credentials(pm, "alice", "Sup3r-Secret-Pw");
        // Capturing starts just before the click, so output from the start of the program does not
        // count towards the single line expected below.
        StderrCapture err;
        ModalAnswerer answerer;  // expects nothing
        QTest::mouseClick(pm.login_button, Qt::LeftButton);
        settle();
        VERIFY_ANSWERED(answerer);
        const QString diagnostics = err.text();
        QCOMPARE(diagnostics.count('\n'), 1);
        QVERIFY2(diagnostics.startsWith("tessarine: check_login failed: "), qPrintable(diagnostics));
        // The diagnostic may say what failed but must not repeat the password that was typed.
        QVERIFY(!diagnostics.contains("Sup3r-Secret-Pw"));
        QVERIFY2(!QGuiApplication::overrideCursor(), "the wait cursor outlived the failed action");
        QCOMPARE(pm.current_user_id, std::nullopt);
        QCOMPARE(pm.master->windowTitle(), QString("Tessarine - Login"));
        QCOMPARE(names_of_live_controls(pm), kLoginControls);
        QCOMPARE(pm.username_entry->text(), QString("alice"));
        QCOMPARE(pm.master_password_entry->text(), QString("Sup3r-Secret-Pw"));
    }

    void show_password_toggles_the_mask() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QTest::keyClicks(pm.master_password_entry, "hidden text");
        const QPoint box(8, pm.show_password_checkbox->height() / 2);
        QTest::mouseClick(pm.show_password_checkbox, Qt::LeftButton, {}, box);
        QCOMPARE(pm.show_password_var->value, 1);
        QCOMPARE(pm.master_password_entry->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(pm.show_password_checkbox, Qt::LeftButton, {}, box);
        QCOMPARE(pm.show_password_var->value, 0);
        QCOMPARE(pm.master_password_entry->echoMode(), QLineEdit::Password);
        // Toggling changes only how the text is shown; the text itself stays.
        QCOMPARE(pm.master_password_entry->text(), QString("hidden text"));
    }

    void a_new_login_screen_starts_masked() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        type_credentials(pm, "carol", "pw");
        QTest::mouseClick(pm.show_password_checkbox, Qt::LeftButton, {},
                          QPoint(8, pm.show_password_checkbox->height() / 2));
        ModalAnswerer answerer;
        answerer.expect_box("Success", "Profile for carol created successfully!");
        QTest::mouseClick(pm.create_profile_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        // The box was ticked on the creation screen. These members now refer to the login screen,
        // where checkbox, variable and echo mode must all be back at masked.
        QVERIFY(!pm.show_password_checkbox->isChecked());
        QCOMPARE(pm.show_password_var->value, 0);
        QCOMPARE(pm.master_password_entry->echoMode(), QLineEdit::Password);
    }

    void close_asks_first_data() {
        QTest::addColumn<bool>("on_login_screen");
        QTest::newRow("profile creation screen") << false;
        QTest::newRow("login screen") << true;
    }

    void close_asks_first() {
        QFETCH(bool, on_login_screen);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        if (on_login_screen) {
            pm.destroy_profile_widgets();
            pm.login();
            settle();
        }
        QTest::keyClicks(pm.username_entry, "typed");
        // Two About windows are opened as witnesses: both must survive a cancelled close and both
        // must go with a confirmed one.
        QTest::mouseClick(pm.about_button, Qt::LeftButton);
        QTest::mouseClick(pm.about_button, Qt::LeftButton);
        const auto about_windows = pm.master->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QList<QPointer<QWidget>> abouts;
        for (QWidget* w : about_windows) {
            // The direct children of the main window also include the controls embedded in it;
            // isWindow() picks out those that are windows of their own.
            if (w->isWindow())
                abouts << w;
        }
        QCOMPARE(abouts.size(), 2);

        {
            ModalAnswerer answerer;
            // Cancel must leave everything as it was: the window, the typed name and both About
            // windows.
            answerer.expect_box("Close Application", "Are you sure you want to close Tessarine?",
                                QMessageBox::Cancel);
            QTest::mouseClick(pm.close_button, Qt::LeftButton);
            VERIFY_ANSWERED(answerer);
        }
        settle();
        QVERIFY(app.window_alive());
        QCOMPARE(pm.username_entry->text(), QString("typed"));
        QVERIFY(abouts[0] && abouts[1]);

        ModalAnswerer answerer;
        answerer.expect_box("Close Application", "Are you sure you want to close Tessarine?",
                            QMessageBox::Ok);
        QTest::mouseClick(pm.close_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        settle();
        QVERIFY(!app.window_alive());
        // A QPointer turns null when its widget is deleted, so this proves that the windows were
        // destroyed and not merely hidden.
        QVERIFY(!abouts[0] && !abouts[1]);
    }

    void closing_the_window_ends_at_once_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("profile creation") << "profile creation";
        QTest::newRow("login") << "login";
        QTest::newRow("main menu") << "main menu";
    }

    void closing_the_window_ends_at_once() {
        QFETCH(QString, screen);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        // The creation screen needs no setup, because a start on an empty vault already shows it.
        if (screen != "profile creation") {
            const auto id = add_profile(*pm.cipher_suite, "alice", "pw");
            pm.destroy_profile_widgets();
            if (screen == "login") {
                pm.login();
            } else {
                // The menu is opened without going through a login, so the current user is set
                // first, as a successful login would have left it.
                pm.current_user_id = id;
                pm.main_menu();
            }
            settle();
        }
        QTest::mouseClick(pm.about_button, Qt::LeftButton);
        QPointer<QWidget> about;
        for (QWidget* w : pm.master->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow())
                about = w;
        }
        QVERIFY(about);
        ModalAnswerer answerer;  // no question
        // Closes the window itself, as its title bar does. Unlike the Close button this asks
        // nothing, and the answerer, which expects no box, would notice if it did.
        app.window()->close();
        settle();
        QVERIFY(!app.window_alive());
        QVERIFY(!about);
        VERIFY_ANSWERED(answerer);
    }

    void about_windows() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        QTest::mouseClick(pm.about_button, Qt::LeftButton);
        QTest::mouseClick(pm.about_button, Qt::LeftButton);
        settle();
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : pm.master->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow())
                windows << w;
        }
        QCOMPARE(windows.size(), 2);
        QWidget* about = windows[0];
        QCOMPARE(about->windowTitle(), QString("About"));
        QVERIFY(about->isVisible());
        // Being non-modal is what lets the second click on the About button open another window
        // while the first is still open.
        QCOMPARE(about->windowModality(), Qt::NonModal);
        const auto labels = about->findChildren<ClassicLabel*>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->pixmap().size(), QSize(100, 100));
        // Confirms that the label with the logo stands above the one with the text, so the two
        // indexes mean what the checks around them assume.
        QVERIFY(labels[0]->geometry().bottom() < labels[1]->geometry().top());
        const QStringList lines = labels[1]->text().split('\n');
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines[0], QString());
        QCOMPARE(lines[1], QString("        Welcome to Tessarine!"));
        QCOMPARE(lines[4], QString("        It helps you securely store and manage your passwords."));
        QCOMPARE(lines[6], QString("        Features:"));
        QCOMPARE(lines[7], QString("        - Secure encryption of your credentials"));
        QCOMPARE(lines[8], QString("        - Easy-to-use interface for managing passwords"));
        QCOMPARE(lines[9], QString("        - Strong password suggestion functionality"));
        QCOMPARE(lines[11], QString("        Contact:"));
        for (int blank : {0, 2, 5, 10, 13, 16, 19, 20}) {
            QCOMPARE(lines[blank], QString());
        }
        // Each line with text is indented by exactly eight spaces: the first eight must be spaces
        // and the character after them must not be.
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines[i].isEmpty()) {
                QVERIFY2(lines[i].startsWith("        ") && lines[i][8] != ' ', qPrintable(lines[i]));
            }
        }
        QVERIFY(labels[1]->alignment() & Qt::AlignLeft);

        // Closing one leaves the other; an About window outlives a change of screen.
        windows[0]->close();
        settle();
        // The closed window is deleted, not hidden, which is why its pointer reads as null after
        // settle(). The raw pointer taken from windows[0] above must not be used past this point.
        QVERIFY(!windows[0] && windows[1] && windows[1]->isVisible());
        type_credentials(pm, "dave", "pw");
        ModalAnswerer answerer;
        answerer.expect_box("Success", "Profile for dave created successfully!");
        QTest::mouseClick(pm.create_profile_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        settle();
        QVERIFY(windows[1] && windows[1]->isVisible());
    }

    void teardowns_skip_what_is_gone() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        pm.destroy_main_menu_widgets();  // nothing of it exists
        // Called while the creation screen is up and then again at once, so the second call meets
        // widgets that are already gone and must pass over them.
        pm.destroy_login_widgets();
        pm.destroy_login_widgets();
        pm.destroy_profile_widgets();
        QCOMPARE(names_of_live_controls(pm), std::set<std::string>{});
        QVERIFY(pm.about_button && pm.about_button->isVisible());
        // Tearing down does not touch the title or the About button.
        QCOMPARE(pm.master->windowTitle(), QString("Tessarine"));
        pm.login();
        settle();
        // The login screen must start directly at its usual place, with no space left over from
        // the widgets removed before.
        const QString layout = check_stacking(pm, {{pm.logo_label, 10}, {pm.username_label, 5}});
        QVERIFY2(layout.isEmpty(), qPrintable(layout));
    }
};

// The include of the .moc file that follows is needed because the class with Q_OBJECT is defined
// in this source file and not in a header.
TESSARINE_TEST_MAIN(TestProfileScreens)

#include "test_profile_screens.moc"
