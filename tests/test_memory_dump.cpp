// What an attacker finds in a memory image of the running program. A person types a master
// password and a record's password key by key into the real window (Xvfb, xdotool), logs in, saves
// the record, clicks its row, changes the password through the Modify prompts and logs out; a core
// image of the process (gdb's gcore) is searched for each secret in UTF-8 and UTF-16 at each step.
// Once logged in the master password is gone; after logout no password is anywhere in the
// process's memory. So on every allocator the program may run on: glibc's own, glibc's debugging
// allocator with its checks on, Debian's jemalloc and tcmalloc put first with LD_PRELOAD.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/allocators.h"
#include "support/core_image.h"
#include "support/main_menu_session.h"
#include "support/private_bus_run.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"
#include "support/x_input.h"
#include "support/x_server.h"
#include "vault/database.h"
#include "vault/token_cipher.h"

namespace {

const QString kUsername = "alice";
const QString kMasterPassword = "Zq7#master-Xv81";
const QString kService = "example.org";
const QString kRecordUser = "bob";
const QString kRecordPassword = "Pw-4hT9!kLm2";
const QString kNewPassword = "Nw-8pQ2@zRt5";

// The program's own process under dbus-run-session: the child whose executable is the program.
qint64 program_pid(qint64 parent) {
    const QString binary = QFileInfo(TESSARINE_BINARY).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent &&
            QFileInfo(QString("/proc/%1/exe").arg(pid)).canonicalFilePath() == binary) {
            return pid;
        }
    }
    return -1;
}

}  // namespace

class TestMemoryDump : public QObject {
    Q_OBJECT

    QTemporaryDir dumps_;
    qint64 pid_ = -1;
    CoreImage image_;

    XInput input_{QProcessEnvironment()};

    // A fresh core image of the program, once what the last input started has run.
    bool take_image() {
        wait_until_idle(pid_);
        return image_.take(pid_, dumps_.path());
    }
    Found find(const QString& secret) const { return image_.find(secret); }

    // Where the first record's row and the Modify and Logout buttons stand in the 600 x 1000
    // window: the same program, laid out in-process on the same fonts and style.
    struct Points {
        QPoint row;
        QPoint modify;
        QPoint logout;
    };
    static Points main_menu_points() {
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        const vault::ProfileId id = add_profile(*pm.cipher_suite, kUsername, kMasterPassword);
        add_record(pm, id, kService, kRecordUser, kRecordPassword);
        enter_main_menu(pm, id);
        const QRect row = pm.tree->visualRect(pm.tree->model()->index(0, 2));
        const auto centre = [&pm](QWidget* w) { return w->mapTo(pm.master, w->rect().center()); };
        return {pm.tree->viewport()->mapTo(pm.master, row.center()), centre(pm.modify_button),
                centre(pm.logout_button)};
    }

    // The record's password as the vault file now holds it.
    static QString stored_password(const QString& home, const QString& work) {
        const vault::TokenCipher cipher(read_file(home + "/.vault-key/encryption_key.key").toStdString());
        vault::VaultDatabase db((work + "/.data/vault.db").toStdString());
        const auto record = db.lookup_record(1, 1);
        return record ? from_utf8(vault::to_string(cipher.decrypt(record->password_token))) : QString();
    }

private slots:
    void initTestCase() {
#ifdef TESSARINE_SANITIZED
        QSKIP("the sanitizers keep freed memory in quarantine, unwiped: this test runs on the plain build");
#endif
        for (const char* tool : {"Xvfb", "xdotool", "gcore", "dbus-run-session"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(QString("%1 is not installed").arg(tool)));
        }
        if (!may_trace_undumpable())
            QSKIP("gcore needs root or CAP_SYS_PTRACE to read the memory of the undumpable program");
    }

    void no_secret_survives_in_memory_data() {
        add_allocator_rows();
    }
    void no_secret_survives_in_memory() {
        QFETCH(QString, preload);
        if (!preload.isEmpty() && !QFileInfo(preload).isFile())
            QFAIL(qPrintable(preload + " is not installed"));
        const Points at = main_menu_points();
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        QTemporaryDir home, work, runtime;
        QProcessEnvironment env = real_window_environment(x.display(), home.path(), runtime.path());
        if (!preload.isEmpty())
            env.insert("LD_PRELOAD", preload);
        env.insert("MALLOC_CHECK_", "3");
        input_ = XInput(env);
        PrivateBusRun program(TESSARINE_BINARY, {}, env, work.path());
        QVERIFY(program.process().waitForStarted());

        QVERIFY2(submit_profile_screen(input_, "Tessarine", kUsername, kMasterPassword),  // created
                 qPrintable("the program did not come up: " + program.standard_error()));
        QVERIFY(submit_profile_screen(input_, "Tessarine - Login", kUsername, kMasterPassword));
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        pid_ = program_pid(program.process().processId());
        QVERIFY(pid_ > 0);

        QVERIFY(take_image());
        QVERIFY2(find("Tessarine - Main Menu").utf16 > 0, "the image does not hold the window's title");
        const Found master_logged_in = find(kMasterPassword);
        qInfo("logged in: master password %s", qPrintable(master_logged_in.text()));

        input_.keys({"Tab", "Tab", "Tab", "Tab"});  // past About, Current Profile and Logout
        input_.type(kService);
        input_.key("Tab");
        input_.type(kRecordUser);
        input_.key("Tab");
        input_.type(kRecordPassword);
        input_.keys({"Tab", "Tab", "space"});  // past Show Password to Save
        QVERIFY(input_.answer_box("Success"));
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.click(at.row);
        QVERIFY(take_image());
        // The row's password is in its field now: proof that the click landed and that a secret
        // in memory is found.
        const Found record_shown = find(kRecordPassword);
        qInfo("row shown: record password %s", qPrintable(record_shown.text()));
        QVERIFY2(record_shown.utf16 > 0, "the record's password is not in its field after the click");

        // Modify: the service and username prompts kept, a new password typed into the third.
        input_.click(at.modify);
        for (int prompt = 0; prompt < 3; ++prompt) {
            QVERIFY(input_.focus("Modify Record"));
            if (prompt == 2)
                input_.type(kNewPassword);
            input_.key("Return");
            wait_until_idle(pid_);
        }
        QVERIFY(input_.answer_box("Success"));
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.click(at.row);

        input_.click(at.logout);
        QVERIFY(input_.answer_box("Logout"));
        QVERIFY(input_.focus("Tessarine - Login"));
        QVERIFY(take_image());
        const Found master_out = find(kMasterPassword);
        const Found record_out = find(kRecordPassword);
        const Found new_out = find(kNewPassword);
        qInfo("logged out: master password %s; record password %s; its new password %s",
              qPrintable(master_out.text()), qPrintable(record_out.text()), qPrintable(new_out.text()));
        QCOMPARE(stored_password(home.path(), work.path()), kNewPassword);  // the prompts did their part

        QVERIFY2(!master_logged_in.any(),
                 qPrintable("master password once logged in: " + master_logged_in.text()));
        QVERIFY2(!master_out.any(), qPrintable("master password after logout: " + master_out.text()));
        QVERIFY2(!record_out.any(), qPrintable("record password after logout: " + record_out.text()));
        QVERIFY2(!new_out.any(), qPrintable("new record password after logout: " + new_out.text()));
        QVERIFY2(!program.standard_error().contains("tessarine:"), qPrintable(program.standard_error()));
    }
};

TESSARINE_TEST_MAIN(TestMemoryDump)

#include "test_memory_dump.moc"
