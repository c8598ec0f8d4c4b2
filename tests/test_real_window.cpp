// The real program in a real X window (Xvfb), driven by the keyboard alone as a person would, and the
// vault it leaves read back with Python's independent Fernet and bcrypt.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/private_bus_run.h"
#include "support/screenshot.h"
#include "support/vault_fixture.h"
#include "support/x_input.h"
#include "support/x_server.h"

class TestRealWindow : public QObject {
    Q_OBJECT

    QProcessEnvironment env_;

    XInput input_{QProcessEnvironment()};

    // Columns of the 600 px wide window that cross the modern buttons just inside their left edge, and
    // the text fields inside their left padding, clear of any text.
    static constexpr int kButtonColumn = 300 - 75;
    static constexpr int kFieldColumn = 300 - 112;

    QString window_id(const QString& title) { return input_.window(title); }
    // The pointer away from every control, so that no hover shade is in the picture.
    void park_pointer() {
        input_.xdo({"mousemove", "1270", "1090"});
        QTest::qWait(300);
    }
    void click_at(const QString& window, int x, int y) {
        input_.xdo({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
        QTest::qWait(400);
    }
    bool window_exists(const QString& title) { return input_.shown(title); }
    // The first row of the record list, found by the list's white area at the bottom of the window:
    // up from there to the heading row, then just below it.
    static QPoint first_row(const QImage& shot) {
        const int y = shot.height() - 30;
        const auto white = [](QColor c) { return c == Qt::white; };
        const int left = find_x(shot, y, 0, 1, white).value_or(-1);
        const int heading = find_y(shot, left + 3, y, -1, [&](QColor c) { return !white(c); }).value_or(-1);
        return {shot.width() / 2, heading + 8};
    }
    void start_openbox(QProcess& wm) {
        wm.setProcessEnvironment(env_);
        wm.start("openbox", {});
        QVERIFY(wm.waitForStarted());
        QTest::qWait(1000);
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xdotool", "xclip", "dbus-run-session"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                QFAIL(qPrintable(QString("%1 is not installed").arg(tool)));
            }
        }
    }

    void profile_login_record_and_clipboard_by_keyboard() {
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        QTemporaryDir home, work, runtime;
        env_ = real_window_environment(x.display(), home.path(), runtime.path());
        input_ = XInput(env_);

        PrivateBusRun program(TESSARINE_BINARY, {}, env_, work.path());
        QProcess& app = program.process();
        QVERIFY(app.waitForStarted());

        const QString username = "alice";
        const QString master_password = "Correct horse 9!";
        const QString service = "example.org";
        const QString record_user = "alice@example.org";
        const QString record_password = "s3cr3t-P@ss";

        QVERIFY(submit_profile_screen(input_, "Tessarine", username, master_password));  // created
        QVERIFY(submit_profile_screen(input_, "Tessarine - Login", username, master_password));

        // Main menu: past About, Current Profile and Logout to the three fields, then Save.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.keys({"Tab", "Tab", "Tab", "Tab"});
        input_.type(service);
        input_.keys({"Tab"});
        input_.type(record_user);
        input_.keys({"Tab"});
        input_.type(record_password);
        input_.keys({"Tab", "Tab", "space"});  // past Show Password to Save
        QVERIFY(input_.answer_box("Success"));

        // The fields are empty again; type the password once more and copy it.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.keys({"shift+Tab", "shift+Tab"});  // from Save back to the password field
        input_.type(record_password);
        input_.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // to Copy Password
        QVERIFY(input_.answer_box("Copy Password"));
        QCOMPARE(run_tool("xclip", {"-o", "-selection", "clipboard"}, env_), record_password);
        const QString targets = run_tool("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, env_);
        QVERIFY2(targets.contains("x-kde-passwordManagerHint"), qPrintable(targets));

        // Close through Logout and then Close on the login screen.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        for (int i = 0; i < 9; ++i)
            input_.key("shift+Tab");  // from Copy Password back to Logout
        input_.key("space");
        QVERIFY(input_.answer_box("Logout"));
        QVERIFY(input_.focus("Tessarine - Login"));
        input_.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // to Close
        QVERIFY(input_.answer_box("Close Application"));
        QVERIFY(program.wait_for_exit(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QString errors = program.standard_error();
        QVERIFY2(!errors.contains("tessarine:"), qPrintable(errors));

        // What is on disk, read by independent implementations.
        const QByteArray report =
            run_python(R"(
import sqlite3, sys, bcrypt
from cryptography.fernet import Fernet
key_file, db_file, master, user, password, service = sys.argv[1:7]
key = open(key_file, 'rb').read()
f = Fernet(key)
db = sqlite3.connect(db_file)
(name, token, kind), = db.execute('SELECT username, master_password, typeof(master_password) FROM users')
hashed = f.decrypt(token)
assert kind == 'blob' and len(token) == 164, (kind, len(token))
assert hashed.startswith(b'$2b$12$') and len(hashed) == 60, hashed[:7]
assert bcrypt.checkpw(master.encode(), hashed)
assert not bcrypt.checkpw(b'wrong', hashed)
(s, u, p, ku, kp), = db.execute('SELECT service, username, password, typeof(username), typeof(password) FROM records')
assert (s, ku, kp) == (service, 'blob', 'blob'), (s, ku, kp)
assert f.decrypt(u).decode() == user and f.decrypt(p).decode() == password
print('ok', name)
)",
                       {home.path() + "/.vault-key/encryption_key.key", work.path() + "/.data/vault.db",
                        master_password, record_user, record_password, service});
        QCOMPARE(report.trimmed(), QByteArray("ok alice"));
    }

    // A person on a laptop under a window manager: Qt's own options on the command line change nothing;
    // nothing has the focus at first; a mouse press on Save, then Return and Return, stores exactly one
    // record; a row's long value shows its beginning; texts, the focus ring and the field outline read
    // at WCAG AA contrast; and in a 600 x 700 window the wheel brings the list into view, where a
    // clicked row fills the fields.
    void laptop_desktop_under_a_window_manager() {
        QVERIFY2(!QStandardPaths::findExecutable("openbox").isEmpty(), "openbox is not installed");
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        QTemporaryDir home, work, runtime;
        env_ = real_window_environment(x.display(), home.path(), runtime.path());
        input_ = XInput(env_);
        QProcess wm;
        start_openbox(wm);
        const QString sheet = work.filePath("red.qss");
        write_file(sheet, "* { background: red; color: red; }");

        PrivateBusRun program(TESSARINE_BINARY, {"-reverse", "-stylesheet", sheet, "-style", "Windows"}, env_,
                              work.path());
        QVERIFY(program.process().waitForStarted());
        QVERIFY(input_.focus("Tessarine"));
        park_pointer();
        const QImage start = screenshot(env_, window_id("Tessarine"));
        QVERIFY(!start.isNull());
        const QColor window_colour = start.pixelColor(5, start.height() - 5);
        QVERIFY2(contrast(window_colour, Qt::red) > 2, "the -stylesheet option was applied");
        QVERIFY2(contrast(start.pixelColor(start.width() - 30, 23), window_colour) > 3,
                 "the About button is not at the right: -reverse was applied");
        QCOMPARE(start.pixelColor(30, 23), window_colour);

        // Nothing has the focus: a first Space opens no About window.
        input_.key("space");
        QTest::qWait(800);
        QVERIFY(!window_exists("About"));

        QVERIFY(submit_profile_screen(input_, "Tessarine", "alice", "pw"));  // created
        QVERIFY(submit_profile_screen(input_, "Tessarine - Login", "alice", "pw"));

        const QString service = "https://accounts.example.org/signin/v2/challenge?service=sync&continue=x";
        const QString user = "someone.with.a.long.name@mozilla-community.example.org";
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        const QString menu = window_id("Tessarine - Main Menu");
        input_.keys({"Tab", "Tab", "Tab", "Tab"});
        input_.type(service);
        input_.keys({"Tab"});
        input_.type(user);
        input_.keys({"Tab"});
        input_.type("pw");

        // The modern buttons, fields and labels down the column just inside the buttons' left edge.
        park_pointer();
        const QImage shot = screenshot(env_, menu);
        std::vector<Band> buttons, fields;
        for (const Band& b : flat_bands(shot, kButtonColumn, 15)) {
            if (b.colour != window_colour && b.colour != Qt::white) {
                buttons.push_back(b);
            }
        }
        for (const Band& b : flat_bands(shot, kFieldColumn, 15)) {
            if (b.colour == Qt::white) {
                fields.push_back(b);
            }
        }
        QVERIFY2(buttons.size() == 7 && fields.size() >= 2, qPrintable(QString::number(buttons.size())));
        const Band& save = buttons[2];
        QVERIFY2(save.colour.green() > save.colour.red(), "the third button is not the green Save");

        // Mouse press on Save, Return for the box, and one Return more: one record, no second box.
        click_at(menu, shot.width() / 2, (save.top + save.bottom) / 2);
        QVERIFY(input_.answer_box("Success"));
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.key("Return");
        QTest::qWait(800);
        QVERIFY(!window_exists("Success"));
        QCOMPARE(
            run_python(
                "import sqlite3, sys\n"
                "print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM records').fetchone()[0])",
                {work.path() + "/.data/vault.db"})
                .trimmed(),
            QByteArray("1"));

        check_contrast(shot, window_colour, buttons, fields.front(), menu);
        check_long_value_shows_its_beginning(menu, fields.front(), service);

        // 600 x 700: the wheel over the window's controls scrolls the screen down to the list, where a
        // clicked row fills the fields again (the username field emptied first).
        const Band username_field = fields[1];
        click_at(menu, shot.width() / 2, (username_field.top + username_field.bottom) / 2);
        input_.keys({"ctrl+a", "BackSpace"});
        input_.xdo({"windowsize", menu, "600", "700"});
        QTest::qWait(800);
        input_.xdo({"mousemove", "--window", menu, "40", "300"});
        input_.xdo({"click", "--repeat", "15", "--delay", "40", "5"});
        park_pointer();
        const QImage short_window = screenshot(env_, menu);
        QCOMPARE(short_window.size(), QSize(600, 700));
        const QPoint row = first_row(short_window);
        QVERIFY2(row.y() > 300, qPrintable(QString("the list's first row is at y %1").arg(row.y())));
        click_at(menu, row.x(), row.y());
        input_.keys({"shift+Tab", "shift+Tab", "shift+Tab", "space"});  // from the list back to Copy Username
        QVERIFY(input_.answer_box("Copy Username"));
        QCOMPARE(run_tool("xclip", {"-o", "-selection", "clipboard"}, env_), user);

        input_.key("alt+F4");  // closed through the window manager
        QVERIFY(program.wait_for_exit(30000));
        QCOMPARE(program.process().exitCode(), 0);
        wm.terminate();
        wm.waitForFinished();
    }

private:
    // Every text on a fill, the labels, the focus ring of a modern button and the outline of an empty
    // modern field, measured on the screenshot against what surrounds them.
    void check_contrast(const QImage& shot, QColor window_colour, const std::vector<Band>& buttons,
                        const Band& field, const QString& menu) {
        const int left = shot.width() / 2 - 82;
        for (const Band& b : buttons) {
            const QColor text = lightest(shot, QRect(left, b.top, 164, b.bottom - b.top + 1));
            const double ratio = contrast(text, b.colour);
            qInfo("text %s on fill %s: %.2f:1", qPrintable(text.name()), qPrintable(b.colour.name()), ratio);
            QVERIFY(ratio >= 4.5);
        }
        const QColor label =
            darkest(shot, QRect(left, buttons[1].bottom + 2, 164, field.top - buttons[1].bottom - 4));
        qInfo("label text %s on the window %s: %.2f:1", qPrintable(label.name()),
              qPrintable(window_colour.name()), contrast(label, window_colour));
        QVERIFY(contrast(label, window_colour) >= 4.5);
        const QColor outline = shot.pixelColor(kFieldColumn, field.top - 1);
        qInfo("field outline %s: %.2f:1 on the window, %.2f:1 on the field", qPrintable(outline.name()),
              contrast(outline, window_colour), contrast(outline, Qt::white));
        QVERIFY(contrast(outline, window_colour) >= 3 && contrast(outline, Qt::white) >= 3);

        // Tab from the focused password field, past Show Password, to Save.
        input_.keys({"Tab", "Tab"});
        park_pointer();
        const QImage focused = screenshot(env_, menu);
        const Band& save = buttons[2];
        const QColor ring = darkest(focused, QRect(shot.width() / 2 - 10, save.top - 2, 20, 4));
        qInfo("focus ring %s: %.2f:1 on the window, %.2f:1 on the fill", qPrintable(ring.name()),
              contrast(ring, window_colour), contrast(ring, save.colour));
        QVERIFY(contrast(ring, window_colour) >= 3 && contrast(ring, save.colour) >= 3);
        input_.keys({"shift+Tab", "shift+Tab"});  // back to the password field
    }

    // The service field with the row's long value looks exactly as it does with the value's first
    // twenty characters typed: the beginning is in view.
    void check_long_value_shows_its_beginning(const QString& menu, const Band& field, const QString& value) {
        const int centre = 300;
        click_at(menu, centre, (field.top + field.bottom) / 2);
        input_.type(value.left(20));
        input_.keys({"shift+Tab"});  // the cursor off the field
        park_pointer();
        const QRect text_area(centre - 121 + 4, field.top + 2, 100, field.bottom - field.top - 3);
        const QImage typed = screenshot(env_, menu).copy(text_area);
        click_at(menu, centre, first_row(screenshot(env_, menu)).y());
        park_pointer();
        const QImage shown = screenshot(env_, menu).copy(text_area);
        QVERIFY2(shown == typed, "the field does not show the beginning of the row's value");
    }
};

QTEST_GUILESS_MAIN(TestRealWindow)
#include "test_real_window.moc"
