// What a screen reader reads of the real program over AT-SPI, screen by screen, while it fills the
// fields and presses the buttons through the same accessibility interfaces.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/private_bus_run.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

// "role name" for each control the reader met on a screen.
QStringList controls_of(const QJsonArray& screen) {
    QStringList out;
    for (const QJsonValue& v : screen) {
        out << v["role"].toString() + " " + v["name"].toString();
    }
    return out;
}

}  // namespace

class TestScreenReader : public QObject {
    Q_OBJECT

private slots:
    void every_screen_reads_in_order() {
        for (const char* tool : {"Xvfb", "dbus-run-session"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        QTemporaryDir home, work, runtime;
        const QString output = work.filePath("read.json");
        // Its own runtime folder keeps the accessibility bus inside the test.
        QProcessEnvironment env = real_window_environment(x.display(), home.path(), runtime.path());
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The reader starts the program, so both share the private bus and its standard error.
        PrivateBusRun reader(
            "/usr/bin/python3",
            {QString(TESSARINE_SOURCE_DIR) + "/tests/fixtures/screen_reader.py", TESSARINE_BINARY, output},
            env, work.path());
        QVERIFY(reader.wait_for_exit(120000));
        QFile file(output);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(reader.standard_error()));
        const QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();

        const QJsonObject screens = seen["screens"].toObject();
        const QStringList profile_fields = {"push button About",      "image Tessarine logo",
                                            "label Username:",        "text Username",
                                            "label Master Password:", "password text Master Password",
                                            "check box Show Password"};
        const QStringList profile_creation =
            profile_fields + QStringList{"push button Create Profile", "push button Close"};
        const QStringList login =
            profile_fields +
            QStringList{"push button Login", "push button Save New Profile", "push button Close"};
        QCOMPARE(controls_of(screens["profile creation"].toArray()), profile_creation);
        QCOMPARE(controls_of(screens["login"].toArray()), login);
        const QStringList menu = controls_of(screens["main menu"].toArray());
        const QStringList expected_menu = {"push button About",
                                           "image Tessarine logo",
                                           "push button Current Profile",
                                           "push button Logout",
                                           "label Service/Website:",
                                           "text Service/Website",
                                           "label Username:",
                                           "text Username",
                                           "label Password:",
                                           "password text Password",
                                           "check box Show Password",
                                           "push button Save",
                                           "push button Modify",
                                           "push button Delete",
                                           "push button Copy Username",
                                           "push button Copy Password",
                                           "push button Suggest Password"};
        QCOMPARE(menu.mid(0, expected_menu.size()), expected_menu);
        QVERIFY2(menu.size() > expected_menu.size() && menu[expected_menu.size()].endsWith(" Records"),
                 qPrintable(menu.join(", ")));

        // Windows are frames, which readers announce by their titles.
        const QJsonObject windows = seen["windows"].toObject();
        QCOMPARE(windows.keys(), (QStringList{"About", "Tessarine", "Tessarine - Main Menu"}));
        for (const QString& title : windows.keys()) {
            QCOMPARE(windows[title].toString() + " " + title, "frame " + title);
        }

        QStringList boxes;
        QStringList icons;
        for (const QJsonValue& box : seen["boxes"].toArray()) {
            icons << box["icons"].toVariant().toStringList().join("+");
            boxes << box["role"].toString() + ": " + box["title"].toString() + ": " +
                         box["text"].toArray().first().toString();
        }
        QCOMPARE(boxes, (QStringList{"alert: Success: Profile for alice created successfully!",
                                     "alert: Success: Login successful as alice!",
                                     "alert: Success: You're credentials has been stored for example.org",
                                     "alert: Logout: Are you sure you want to logout from alice's profile?",
                                     "alert: Close Application: Are you sure you want to close Tessarine?"}));
        QCOMPARE(icons, (QStringList{"Information", "Information", "Information", "Question", "Question"}));

        const QJsonObject records = seen["records"].toObject();
        QCOMPARE(records["headings"].toVariant().toStringList(),
                 (QStringList{"ID", "ID", "Service", "Username"}));
        const QJsonArray rows = records["rows"].toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toVariant().toStringList(),
                 (QStringList{"", "1", "example.org", "alice@example.org"}));
        QCOMPARE(records["selected"].toVariant().toList(), (QVariantList{true, true, true, true}));
        QVERIFY2(!QString(QJsonDocument(seen).toJson()).contains("s3cret"), "a password was read out");
        QCOMPARE(seen["exit"].toInt(-1), 0);
    }
};

QTEST_GUILESS_MAIN(TestScreenReader)
#include "test_screen_reader.moc"
