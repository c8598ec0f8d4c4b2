// "Copy Username", "Copy Password" and "Suggest Password": what reaches the clipboard, the boxes, and
// the suggestions' length, alphabet and distribution.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <array>
#include <memory>

#include "app/password_manager.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

// The 94 printable ASCII characters other than the space.
bool in_alphabet(QChar c) {
    return c.unicode() >= 0x21 && c.unicode() <= 0x7E;
}

}  // namespace

class TestClipboardAndSuggestion : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;

    void tick_show_password() {
        ClassicCheckBox* box = pm().show_password_checkbox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(pm().show_password_var->value, 1);
    }

    void set_up() override {
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
        enter_main_menu(pm(), alice_);
        QGuiApplication::clipboard()->setText("held before");
    }

private slots:
    void copy_puts_the_field_on_the_clipboard_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("show_password");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("box_text");
        QTest::newRow("username") << "username"
                                  << "mail"
                                  << "ann"
                                  << "pw" << false << "ann"
                                  << "Username copied to Clipboard for mail";
        QTest::newRow("masked password, in clear") << "password"
                                                   << "mail"
                                                   << "ann"
                                                   << "s3cr3t \"'\\" << false << "s3cr3t \"'\\"
                                                   << "Password copied to Clipboard for mail";
        QTest::newRow("unmasked password") << "password"
                                           << "bank"
                                           << "ann"
                                           << "p🙂ss" << true << "p🙂ss"
                                           << "Password copied to Clipboard for bank";
        QTest::newRow("empty username") << "username"
                                        << "mail"
                                        << ""
                                        << "pw" << false << ""
                                        << "Username copied to Clipboard for mail";
        QTest::newRow("empty password") << "password"
                                        << "mail"
                                        << "ann"
                                        << "" << false << ""
                                        << "Password copied to Clipboard for mail";
        QTest::newRow("empty service") << "username"
                                       << ""
                                       << "ann"
                                       << "pw" << false << "ann"
                                       << "Username copied to Clipboard for ";
    }
    void copy_puts_the_field_on_the_clipboard() {
        QFETCH(QString, copy);
        QFETCH(QString, service);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, show_password);
        QFETCH(QString, clipboard);
        QFETCH(QString, box_text);
        if (show_password) {
            tick_show_password();
        }
        type_fields(pm(), {service, username, password});
        QCOMPARE(pm().password_entry->echoMode(), show_password ? QLineEdit::Normal : QLineEdit::Password);

        const bool user = copy == "username";
        ModalAnswerer answerer;
        answerer.expect_box(user ? "Copy Username" : "Copy Password", box_text, QMessageBox::Ok,
                            [&] { QCOMPARE(QGuiApplication::clipboard()->text(), clipboard); });
        QTest::mouseClick(user ? pm().copy_username_button : pm().copy_password_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);

        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasText());
        QCOMPARE(fields_of(pm()), (Fields{service, username, password}));
        // Copying never touches the vault: no records table appears.
        SQLite::Database db(vault_->database().toStdString(), SQLite::OPEN_READONLY);
        QVERIFY(!db.tableExists("records"));
    }

    void copy_takes_the_fields_not_the_stored_record() {
        add_record(pm(), alice_, "mail", "ann", "stored-pw");
        pm().load_records();
        click_row(pm().tree, 0);
        pm().username_entry->clear();
        type_text(pm().username_entry, "edited user");
        pm().password_entry->clear();
        type_text(pm().password_entry, "edited pw");

        ModalAnswerer answerer;
        answerer.expect_box("Copy Username", "Username copied to Clipboard for mail");
        QTest::mouseClick(pm().copy_username_button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("edited user"));
        answerer.expect_box("Copy Password", "Password copied to Clipboard for mail");
        QTest::mouseClick(pm().copy_password_button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("edited pw"));
        VERIFY_ANSWERED(answerer);
    }

    void suggestion_replaces_the_password_and_keeps_the_mask_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("show_password");
        QTest::newRow("empty field, masked") << "" << false;
        QTest::newRow("short password, masked") << "abc" << false;
        QTest::newRow("long password, shown") << QString(40, 'x') << true;
    }
    void suggestion_replaces_the_password_and_keeps_the_mask() {
        QFETCH(QString, before);
        QFETCH(bool, show_password);
        if (show_password) {
            tick_show_password();
        }
        type_fields(pm(), {"mail", "ann", before});

        ModalAnswerer answerer;  // expects no box
        QTest::mouseClick(pm().suggest_button, Qt::LeftButton);
        const QString first = pm().password_entry->text();
        QCOMPARE(first.size(), 12);
        for (QChar c : first) {
            QVERIFY2(in_alphabet(c), qPrintable(first));
        }
        QCOMPARE(pm().service_entry->text(), QString("mail"));
        QCOMPARE(pm().username_entry->text(), QString("ann"));
        QCOMPARE(pm().password_entry->displayText(), show_password ? first : QString(12, '*'));
        QCOMPARE(pm().show_password_var->value, show_password ? 1 : 0);

        QTest::mouseClick(pm().suggest_button, Qt::LeftButton);
        const QString second = pm().password_entry->text();
        QCOMPARE(second.size(), 12);
        QVERIFY(second != first);  // equal with chance 94^-12

        // The suggestion is what "Copy Password" copies, before anything is saved.
        answerer.expect_box("Copy Password", "Password copied to Clipboard for mail");
        QTest::mouseClick(pm().copy_password_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(QGuiApplication::clipboard()->text(), second);
        SQLite::Database db(vault_->database().toStdString(), SQLite::OPEN_READONLY);
        QVERIFY(!db.tableExists("records"));
    }

    // 2,000 suggestions, 24,000 characters: every character of the alphabet occurs, none outside it,
    // and the counts pass a chi-square test against the uniform distribution. A modulo reduction of
    // random bytes would favour 68 of the 94 characters and score about 650 here.
    void suggestions_are_uniform_over_the_alphabet() {
        constexpr int kSuggestions = 2000;
        // Chi-square with 93 degrees of freedom: P(X > 174) is about 8e-7, so a fair source fails
        // about once in a million runs.
        constexpr double kThreshold = 174.0;
        std::array<int, 128> counts{};
        int outside = 0;
        for (int i = 0; i < kSuggestions; ++i) {
            pm().suggest_button->click();
            const QString s = pm().password_entry->text();
            QCOMPARE(s.size(), 12);
            for (QChar c : s) {
                if (in_alphabet(c)) {
                    ++counts[c.unicode()];
                } else {
                    ++outside;
                }
            }
        }
        QCOMPARE(outside, 0);
        const double expected = kSuggestions * 12.0 / 94.0;
        double chi_square = 0;
        QString missing;
        for (int c = 0x21; c <= 0x7E; ++c) {
            if (counts[c] == 0)
                missing += QChar(c);
            chi_square += (counts[c] - expected) * (counts[c] - expected) / expected;
        }
        QVERIFY2(missing.isEmpty(), qPrintable("never drawn: " + missing));
        QVERIFY2(chi_square < kThreshold, qPrintable(QString("chi-square %1").arg(chi_square)));
    }
};

TESSARINE_TEST_MAIN(TestClipboardAndSuggestion)

#include "test_clipboard_and_suggestion.moc"
