// The main menu screen: its controls and their places, the record list's columns and rows, what a
// click on the list does, the password mask, damaged records, and lists longer than the window.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "app/password_manager.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_checks.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

struct Record {
    QString service, username, password;
};

}  // namespace

class TestMainMenu : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;

    std::vector<vault::RecordId> add_records(const std::vector<Record>& records) {
        std::vector<vault::RecordId> ids;
        for (const auto& r : records) {
            ids.push_back(add_record(pm(), alice_, r.service, r.username, r.password));
        }
        return ids;
    }

    void set_up() override { alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master"); }

private slots:
    void controls_stand_in_order_with_their_kinds_and_texts() {
        add_records({{"mail", "me", "secret"}});
        enter_main_menu(pm(), alice_);
        PasswordManager& p = pm();
        QCOMPARE(p.master->windowTitle(), QString("Tessarine - Main Menu"));

        struct Expected {
            QWidget* control;
            const char* kind;
            QString text;
            QString fill;
            int space;
        };
        const std::vector<Expected> expected = {
            {p.logo_label, "ClassicLabel", "", "", 10},
            {p.current_profile_button, "ModernButton", "Current Profile", "", 5},
            {p.logout_button, "ModernButton", "Logout", "red", 5},
            {p.service_label, "ModernLabel", "Service/Website:", "", 10},
            {p.service_entry, "ModernEntry", "", "", 5},
            {p.username_label, "ModernLabel", "Username:", "", 5},
            {p.username_entry, "ModernEntry", "", "", 5},
            {p.password_label, "ModernLabel", "Password:", "", 5},
            {p.password_entry, "ClassicEntry", "", "", 5},
            {p.show_password_checkbox, "ClassicCheckBox", "Show Password", "", 5},
            {p.save_button, "ModernButton", "Save", "green", 10},
            {p.modify_button, "ModernButton", "Modify", "orange", 5},
            {p.delete_button, "ModernButton", "Delete", "red", 5},
            {p.copy_username_button, "ModernButton", "Copy Username", "", 5},
            {p.copy_password_button, "ModernButton", "Copy Password", "", 5},
            {p.suggest_button, "ClassicButton", "Suggest Password", "", 10},
            {p.tree, "RecordList", "", "", 10},
        };

        std::vector<Placed> placed;
        QSet<QWidget*> screen;
        for (const auto& e : expected) {
            QVERIFY2(e.control, e.kind);
            QCOMPARE(e.control->metaObject()->className(), e.kind);
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(e.control))
                text = b->text();
            if (auto* l = qobject_cast<QLabel*>(e.control))
                text = l->text();
            if (auto* f = qobject_cast<QLineEdit*>(e.control))
                text = f->text();
            QCOMPARE(text, e.text);
            if (auto* b = qobject_cast<ModernButton*>(e.control)) {
                QCOMPARE(b->fill(), e.fill);
            }
            placed.emplace_back(e.control, e.space);
            screen.insert(e.control);
        }
        const QString stacking = check_stacking(p, placed);
        QVERIFY2(stacking.isEmpty(), qPrintable(stacking));

        // Nothing of the login screen is left beside the seventeen.
        const QList<QWidget*> shown = visible_controls(p);
        QCOMPARE(QSet<QWidget*>(shown.begin(), shown.end()), screen);

        QCOMPARE(p.logo_label->pixmap().size(), QSize(100, 100));

        // A fresh screen: unticked box bound to a zero variable, fields in clear but the password masked.
        QVERIFY(!p.show_password_checkbox->isChecked());
        QCOMPARE(p.show_password_checkbox->variable(), p.show_password_var);
        QCOMPARE(p.show_password_var->value, 0);
        QCOMPARE(p.service_entry->echoMode(), QLineEdit::Normal);
        QCOMPARE(p.username_entry->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(p.password_entry, "abc");
        QCOMPARE(p.password_entry->displayText(), QString("***"));

        // The list keeps its natural width and fits inside the 600 x 1000 window.
        QCOMPARE(p.tree->width(), 402 + 2 * p.tree->frameWidth());
        QVERIFY2(p.tree->geometry().bottom() < p.master->height(),
                 qPrintable(QString("list ends at y %1").arg(p.tree->geometry().bottom())));
        QVERIFY(!p.tree->verticalScrollBar()->isVisible());
        QVERIFY(!p.tree->horizontalScrollBar()->isVisible());
    }

    void record_list_has_fixed_unsortable_columns() {
        add_records({{"b-service", "u1", "p1"}, {"a-service", "u2", "p2"}});
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;
        QHeaderView* header = tree->header();

        QCOMPARE(tree->model()->columnCount(), 4);
        const QStringList headings = {"ID", "ID", "Service", "Username"};
        const QList<int> widths = {0, 2, 150, 250};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(tree->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
            QCOMPARE(header->sectionSize(c), widths[c]);
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Fixed);
            QCOMPARE(tree->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                         Qt::AlignHorizontal_Mask,
                     int(Qt::AlignHCenter));
        }
        QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!tree->isSortingEnabled());

        // A click on the "Service" heading leaves the rows in the order they were appended.
        click_heading(tree);
        QCOMPARE(tree->cell(0, 2).data().toString(), QString("b-service"));
        QCOMPARE(tree->cell(1, 2).data().toString(), QString("a-service"));
    }

    void rows_carry_exact_values_and_show_no_password_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("digits with leading zeros") << "007"
                                                   << "0012"
                                                   << "000123";
        QTest::newRow("emoji and accents") << "🔑 Mail"
                                           << "zoë@example.org"
                                           << "p🙂ss wörd";
        QTest::newRow("quotes, spaces, markup") << "  \"Bank\"  "
                                                << "<b>me</b>"
                                                << "' OR 1=1; --\\";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void rows_carry_exact_values_and_show_no_password() {
        QFETCH(QString, service);
        QFETCH(QString, username);
        QFETCH(QString, password);
        const auto ids = add_records({{"first", "u", "p-first"}, {service, username, password}});
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;

        QCOMPARE(tree->row_count(), 2);
        const RecordList::Row row = tree->row(1);
        QCOMPARE(row.id, ids[1]);
        QCOMPARE(row.service, service);
        QCOMPARE(row.username, username);
        QCOMPARE(row.password, password);
        QCOMPARE(tree->cell(1, 0).data().toString(), QString());
        QVERIFY(tree->cell(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(tree->cell(1, 1).data().toString(), QString::number(ids[1]));
        QCOMPARE(tree->cell(1, 2).data().toString(), service);
        QCOMPARE(tree->cell(1, 3).data().toString(), username);
        for (int c = 1; c < 4; ++c) {
            QCOMPARE(tree->cell(1, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                     int(Qt::AlignHCenter));
        }
        // No cell of any row holds a password, whatever role the view might paint.
        for (int r = 0; r < tree->row_count(); ++r) {
            const QString pw = tree->row(r).password;
            if (pw.isEmpty())
                continue;
            for (int c = 0; c < 4; ++c) {
                for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole}) {
                    QVERIFY2(!tree->cell(r, c).data(role).toString().contains(pw),
                             qPrintable(QString("row %1 column %2 shows the password").arg(r).arg(c)));
                }
            }
        }

        // A click puts the three texts into the fields unchanged; the id goes into none.
        click_row(tree, 1);
        QCOMPARE(fields_of(pm()), (Fields{service, username, password}));
    }

    void profile_without_records_shows_an_empty_list_data() {
        QTest::addColumn<bool>("other_profile_has_records");
        QTest::newRow("no record ever saved") << false;
        QTest::newRow("only another profile's records") << true;
    }
    void profile_without_records_shows_an_empty_list() {
        QFETCH(bool, other_profile_has_records);
        if (other_profile_has_records) {
            const auto bob = add_profile(*pm().cipher_suite, "bob", "bob's master");
            add_record(pm(), bob, "bob's mail", "bob", "bob-pw");
        }
        enter_main_menu(pm(), alice_);
        QCOMPARE(pm().tree->row_count(), 0);
        QCOMPARE(visible_controls(pm()).size(), 17);
        QCOMPARE(pm().tree->model()->headerData(3, Qt::Horizontal).toString(), QString("Username"));
        // Listing never creates the records table.
        SQLite::Database db(vault_->database().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(db.tableExists("records"), other_profile_has_records);
    }

    // Where the button is released, whether a row was selected before, and what the fields show then.
    void release_on_the_list_fills_fields_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("selected_before");
        QTest::addColumn<int>("expected_record");  // -1: the typed text stays
        QTest::newRow("on a row, nothing selected") << "row0" << false << 0;
        QTest::newRow("on another row") << "row0" << true << 0;
        QTest::newRow("on the selected row") << "row1" << true << 1;
        QTest::newRow("on a heading, row selected") << "heading" << true << 1;
        QTest::newRow("below the rows, row selected") << "below" << true << 1;
        QTest::newRow("on a heading, nothing selected") << "heading" << false << -1;
        QTest::newRow("below the rows, nothing selected") << "below" << false << -1;
        QTest::newRow("right button on a row") << "right-row0" << true << -1;
    }
    void release_on_the_list_fills_fields() {
        QFETCH(QString, where);
        QFETCH(bool, selected_before);
        QFETCH(int, expected_record);
        const std::vector<Record> records = {{"alpha", "ann", "pw-a"}, {"beta", "ben", "pw-b"}};
        add_records(records);
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;
        if (selected_before) {
            click_row(tree, 1);
            QCOMPARE(fields_of(pm()), (Fields{"beta", "ben", "pw-b"}));
        }
        const Fields typed{"typed service", "typed user", "typed pw"};
        type_fields(pm(), typed);

        if (where == "row0")
            click_row(tree, 0);
        if (where == "row1")
            click_row(tree, 1);
        if (where == "heading")
            click_heading(tree);
        if (where == "below")
            click_below_rows(tree);
        if (where == "right-row0") {
            QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, row_rect(tree, 0).center());
        }

        // The selection is the press's doing: only a press on a row changes it, with either button.
        const RecordList::Row* selected = selected_before ? &tree->row(1) : nullptr;
        if (where.endsWith("row0"))
            selected = &tree->row(0);
        QCOMPARE(tree->selected_row(), selected);
        if (expected_record < 0) {
            QCOMPARE(fields_of(pm()), typed);
        } else {
            const Record& r = records[static_cast<std::size_t>(expected_record)];
            QCOMPARE(fields_of(pm()), (Fields{r.service, r.username, r.password}));
        }
    }

    // Every key that moves the selection fills the fields as a click on the row does, replacing what
    // was typed there; Modify then acts on the row the fields show.
    void keys_that_select_fill_the_fields_data() {
        QTest::addColumn<int>("clicked");  // -1: no row clicked first
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("selected");
        QTest::newRow("Down twice") << 0 << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("Up") << 3 << QList<int>{Qt::Key_Up} << 2;
        QTest::newRow("End") << 0 << QList<int>{Qt::Key_End} << 3;
        QTest::newRow("Home") << 3 << QList<int>{Qt::Key_Home} << 0;
        QTest::newRow("Page Down") << 1 << QList<int>{Qt::Key_PageDown} << 3;
        QTest::newRow("Page Up") << 2 << QList<int>{Qt::Key_PageUp} << 0;
        QTest::newRow("Down, nothing selected") << -1 << QList<int>{Qt::Key_Down} << 0;
    }

    void keys_that_select_fill_the_fields() {
        QFETCH(int, clicked);
        QFETCH(QList<int>, keys);
        QFETCH(int, selected);
        const std::vector<Record> records = {{"alpha", "ann", "pw-a"},
                                             {"beta", "ben", "pw-b"},
                                             {"gamma", "gil", "pw-g"},
                                             {"delta", "dan", "pw-d"}};
        add_records(records);
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;
        if (clicked >= 0) {
            click_row(tree, clicked);
        } else {
            tree->setFocus(Qt::TabFocusReason);
        }
        pm().service_entry->setText("typed over");
        for (int key : keys) {
            QTest::keyClick(tree, Qt::Key(key));
        }
        const Record& r = records[static_cast<std::size_t>(selected)];
        QCOMPARE(tree->selected_row(), &tree->row(selected));
        QCOMPARE(fields_of(pm()), (Fields{r.service, r.username, r.password}));

        ModalAnswerer answerer;
        answerer.expect_prompt("Modify Record", "Enter new service/website:", r.service, std::nullopt);
        answerer.expect_prompt("Modify Record", "Enter new username:", r.username, std::nullopt);
        answerer.expect_prompt("Modify Record", "Enter new password:", r.password, std::nullopt);
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
    }

    // Typing selects the next row whose service starts with what was typed, in any case, and the fields
    // follow; a pause longer than the keyboard search interval starts a new search.
    void typing_finds_a_service_data() {
        QTest::addColumn<QStringList>("typed");  // one entry per burst of keys, a pause between bursts
        QTest::addColumn<QString>("found");      // empty: nothing selected
        QTest::newRow("first letter") << QStringList{"b"} << "bitbucket.org";
        QTest::newRow("upper case") << QStringList{"B"} << "bitbucket.org";
        QTest::newRow("same letter again steps on") << QStringList{"bb"} << "Bank";
        QTest::newRow("letters narrow") << QStringList{"gitl"} << "GitLab";
        QTest::newRow("letters narrow from the found row") << QStringList{"gi"} << "github.com";
        QTest::newRow("a pause starts anew") << QStringList{"g", "k"} << "Kibana";
        QTest::newRow("search wraps round") << QStringList{"k", "k"} << "Kibana";
        QTest::newRow("no such start") << QStringList{"x"} << "";
        QTest::newRow("the username is not searched") << QStringList{"ann"} << "";
    }

    void typing_finds_a_service() {
        QFETCH(QStringList, typed);
        QFETCH(QString, found);
        add_records({{"Kibana", "ann.k", "pw-k"},
                     {"bitbucket.org", "ann.b", "pw-b"},
                     {"Bank", "ann.bank", "pw-bank"},
                     {"github.com", "ann.gh", "pw-gh"},
                     {"GitLab", "ann.gl", "pw-gl"}});
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;
        tree->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < typed.size(); ++i) {
            if (i > 0) {
                QTest::qWait(QApplication::keyboardInputInterval() + 100);
            }
            QTest::keyClicks(tree, typed[i]);
        }
        const RecordList::Row* selected = tree->selected_row();
        QCOMPARE(selected ? selected->service : QString(), found);
        QCOMPARE(pm().service_entry->text(), found);
        if (selected) {
            QCOMPARE(pm().password_entry->text(), selected->password);
        }
    }

    // Far down a long list, the row found is scrolled into view.
    void typing_brings_the_row_found_into_view() {
        std::vector<Record> records;
        for (int i = 0; i < 1000; ++i) {
            records.push_back({QString("service %1").arg(i, 4, 10, QChar('0')), "user", "pw"});
        }
        records.push_back({"Zulip", "zed", "pw-z"});
        add_records(records);
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;
        tree->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(tree, "zu");
        QCOMPARE(tree->selected_row(), &tree->row(1000));
        QVERIFY(tree->viewport()->rect().contains(row_rect(tree, 1000)));
        QCOMPARE(fields_of(pm()), (Fields{"Zulip", "zed", "pw-z"}));
    }

    // Ctrl+C on the list copies nothing: copies are the Copy buttons', with their box and secret hint.
    void ctrl_c_on_the_list_copies_nothing() {
        add_records({{"alpha", "ann", "pw-a"}});
        enter_main_menu(pm(), alice_);
        QApplication::clipboard()->setText("left as it was");
        click_row(pm().tree, 0);
        QTest::keyClick(pm().tree, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(pm().tree, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("left as it was"));
    }

    void show_password_box_unmasks_only_the_password_field() {
        add_records({{"alpha", "ann", "pw-a"}});
        enter_main_menu(pm(), alice_);
        PasswordManager& p = pm();
        ClassicCheckBox* box = p.show_password_checkbox;
        const QPoint on_the_box(8, box->height() / 2);

        click_row(p.tree, 0);
        QCOMPARE(p.password_entry->displayText(), QString("****"));
        QTest::mouseClick(box, Qt::LeftButton, {}, on_the_box);
        QCOMPARE(p.show_password_var->value, 1);
        QCOMPARE(p.password_entry->displayText(), QString("pw-a"));
        QCOMPARE(p.service_entry->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(box, Qt::LeftButton, {}, on_the_box);
        QCOMPARE(p.show_password_var->value, 0);
        QCOMPARE(p.password_entry->displayText(), QString("****"));

        // Ticked, a save empties the field but leaves it unmasked and the box ticked.
        QTest::mouseClick(box, Qt::LeftButton, {}, on_the_box);
        ModalAnswerer answerer;
        answerer.expect_box("Success", "You're credentials has been stored for alpha");
        QTest::mouseClick(p.save_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QCOMPARE(p.password_entry->text(), QString());
        QVERIFY(box->isChecked());
        QCOMPARE(p.password_entry->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(p.password_entry, "xyz");
        QCOMPARE(p.password_entry->displayText(), QString("xyz"));
    }

    void record_that_fails_to_open_ends_the_listing_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("other_key");
        QTest::newRow("altered username token") << "username" << false;
        QTest::newRow("password token under another key") << "password" << true;
    }
    void record_that_fails_to_open_ends_the_listing() {
        QFETCH(QString, column);
        QFETCH(bool, other_key);
        const auto ids = add_records(
            {{"one", "u1", "p1"}, {"two", "u2", "p2"}, {"three", "u3", "p3"}, {"four", "u4", "p4"}});
        {
            std::string token;
            if (other_key) {
                const vault::TokenCipher other(vault::TokenCipher::generate_key_text());
                token = other.encrypt(vault::as_bytes("p3"));
            } else {
                token = pm().encrypt_text("u3");
                token[token.size() / 2] = token[token.size() / 2] == 'A' ? 'B' : 'A';
            }
            SQLite::Database db(vault_->database().toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement st(db, "UPDATE records SET " + column.toStdString() + " = ? WHERE id = ?");
            st.bind(1, token.data(), static_cast<int>(token.size()));
            st.bind(2, static_cast<std::int64_t>(ids[2]));
            QCOMPARE(st.exec(), 1);
        }

        StderrCapture err;
        enter_main_menu(pm(), alice_);
        const QString diagnostics = err.text();

        const auto rows = rows_of(pm().tree);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].service, QString("one"));
        QCOMPARE(rows[1].service, QString("two"));
        QCOMPARE(visible_controls(pm()).size(), 17);
        QCOMPARE(pm().master->windowTitle(), QString("Tessarine - Main Menu"));
        QCOMPARE(diagnostics.count('\n'), 1);
        QVERIFY2(diagnostics.startsWith("tessarine: "), qPrintable(diagnostics));
        QCOMPARE(open_vault_connections(), 0);
    }

    void rows_beyond_the_list_are_reached_by_keys_and_wheel() {
        std::vector<Record> records;
        for (int i = 0; i < 30; ++i) {
            records.push_back({QString("service %1").arg(i), QString("user %1").arg(i), "pw"});
        }
        add_records(records);
        enter_main_menu(pm(), alice_);
        RecordList* tree = pm().tree;
        QCOMPARE(tree->row_count(), 30);
        QVERIFY(tree->geometry().bottom() < pm().master->height());
        QVERIFY(!tree->verticalScrollBar()->isVisible());
        const QRect viewport = tree->viewport()->rect();
        const RecordList::Row* last = &tree->row(29);
        QVERIFY2(!viewport.intersects(row_rect(tree, 29)), "30 rows should overflow the list");

        // The wheel scrolls the rows.
        const QPoint centre = viewport.center();
        QWheelEvent wheel(centre, tree->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120 * 5),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree->viewport(), &wheel);
        QVERIFY(tree->verticalScrollBar()->value() > 0);

        // End selects the last row and brings it into view; a release there fills the fields.
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_End);
        QCOMPARE(tree->selected_row(), last);
        QVERIFY(viewport.contains(row_rect(tree, 29)));
        click_row(tree, 29);
        QCOMPARE(pm().service_entry->text(), QString("service 29"));
    }

    // A row's long values are shown from their beginning, which tells one account from another, and so
    // are the Modify prompts' (the answerer checks each prompt's cursor, selection and width).
    void long_values_show_their_beginning() {
        const QString service = "https://accounts.example.org/signin/v2/challenge?service=sync&continue=x";
        const QString user = "someone.with.a.long.name@mozilla-community.example.org";
        add_records({{service, user, "pw"}});
        enter_main_menu(pm(), alice_);
        click_row(pm().tree, 0);
        for (QLineEdit* field : std::initializer_list<QLineEdit*>{pm().service_entry, pm().username_entry}) {
            QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) > field->width());  // it is long
            QCOMPARE(field->cursorPosition(), 0);
            const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            QVERIFY2(cursor.left() < 20, qPrintable(field->text()));  // the text is drawn from its start
        }
        ModalAnswerer answerer;
        answerer.expect_prompt("Modify Record", "Enter new service/website:", service, std::nullopt);
        answerer.expect_prompt("Modify Record", "Enter new username:", user, std::nullopt);
        answerer.expect_prompt("Modify Record", "Enter new password:", "pw", std::nullopt);
        QTest::mouseClick(pm().modify_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
    }

    // On a laptop screen the window shrinks, and the screen below the About button scrolls as a whole,
    // with every control in reach, once the spaces between the controls have given way; at the default
    // size there is nothing to scroll.
    void a_short_window_scrolls_the_screen() {
        std::vector<Record> records;
        for (int i = 0; i < 5; ++i) {
            records.push_back({QString("service %1").arg(i), QString("user %1").arg(i), "pw"});
        }
        add_records(records);
        enter_main_menu(pm(), alice_);
        PasswordManager& p = pm();
        auto* area = p.master->findChild<QScrollArea*>();
        QVERIFY(area);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY2(p.master->minimumSizeHint().width() <= 400 && p.master->minimumSizeHint().height() <= 500,
                 qPrintable(QString("%1 x %2")
                                .arg(p.master->minimumSizeHint().width())
                                .arg(p.master->minimumSizeHint().height())));

        p.master->resize(600, 700);
        settle();
        QScrollBar* bar = area->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 0);
        QCOMPARE(p.tree->width(), 402 + 2 * p.tree->frameWidth());  // the list keeps its columns
        QVERIFY(!p.tree->verticalScrollBar()->isVisible());

        // The wheel scrolls the screen down to the list; a click on a row fills the fields. (The real
        // window test turns the wheel over the controls themselves.)
        const QPoint centre = area->viewport()->rect().center();
        QWheelEvent wheel(centre, area->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120 * 20),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
        QCOMPARE(bar->value(), bar->maximum());
        const QRect tree_in_view(p.tree->mapTo(area->viewport(), QPoint(0, 0)), p.tree->size());
        QVERIFY(area->viewport()->rect().contains(tree_in_view));
        click_row(p.tree, 3);
        QCOMPARE(fields_of(p), (Fields{"service 3", "user 3", "pw"}));

        // Tab brings a control out of view into it: back from the About button round to the list, in a
        // window short enough that the list starts below the view when it is scrolled to the top (the
        // spaces between the controls give way, so at 600 x 700 its top is in view).
        p.master->resize(600, 600);
        settle();
        QApplication::setActiveWindow(p.master);
        QVERIFY(QTest::qWaitForWindowActive(p.master));
        bar->setValue(0);
        QVERIFY(p.tree->mapTo(area->viewport(), QPoint(0, 0)).y() >= area->viewport()->height());
        p.about_button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(p.about_button, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), p.tree.data());
        const QPoint list_top = p.tree->mapTo(area->viewport(), QPoint(0, 0));
        QVERIFY(bar->value() > 0);
        QVERIFY2(area->viewport()->rect().contains(list_top), "the list is still out of view");

        // Down to 400 x 500 every part of every control can be scrolled into view: each of its corners.
        p.master->resize(400, 500);
        settle();
        for (const auto& [name, control] : live_controls(p)) {
            const QRect r = control->rect();
            for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                const QPoint at = control->mapTo(area->widget(), corner);
                area->ensureVisible(at.x(), at.y(), 1, 1);
                QVERIFY2(area->viewport()->rect().contains(control->mapTo(area->viewport(), corner)), name);
            }
        }
    }
};

TESSARINE_TEST_MAIN(TestMainMenu)

#include "test_main_menu.moc"
