// Two copies of the program on one vault: a write lock held by the other makes an action wait for it,
// then fail with nothing written; afterwards each sees what the other committed.

#include <QApplication>
#include <QtTest>

#include "app/theme.h"
#include "support/main_menu_session.h"

class TwoCopies : public QObject {
    Q_OBJECT

private slots:
    void a_held_lock_fails_the_save_and_commits_are_shared() {
        TempVault vault;
        RunningApp first;
        RunningApp second;
        const auto alice = add_profile(*first.pm().cipher_suite, "alice", "pw");
        enter_main_menu(first.pm(), alice);
        enter_main_menu(second.pm(), alice);

        {
            // The other copy in the middle of a write: it holds the lock for longer than we wait.
            SQLite::Database other(".data/vault.db", SQLite::OPEN_READWRITE);
            other.exec("BEGIN IMMEDIATE");
            type_fields(first.pm(), {"locked.example", "u", "p"});
            StderrCapture err;
            ModalAnswerer answerer;  // no box
            QElapsedTimer waited;
            waited.start();
            QTest::mouseClick(first.pm().save_button, Qt::LeftButton);
            const qint64 ms = waited.elapsed();
            settle();
            QVERIFY2(answerer.ok(), qPrintable(answerer.report()));
            const QString diagnostics = err.text();
            QVERIFY2(diagnostics.startsWith("tessarine: save_record failed: database is locked"),
                     qPrintable(diagnostics));
            QVERIFY2(ms >= 4500, "the save gave up before the lock timeout");
            QCOMPARE(fields_of(first.pm()), (Fields{"locked.example", "u", "p"}));
            other.exec("ROLLBACK");
        }
        QCOMPARE(stored_rows(vault).size(), std::size_t(0));

        // Once the lock is gone both copies write, and each sees the other's record at its next reload.
        auto save = [](PasswordManager& pm, const Fields& f) {
            type_fields(pm, f);
            ModalAnswerer answerer;
            answerer.expect_box("Success", "You're credentials has been stored for " + f.service);
            QTest::mouseClick(pm.save_button, Qt::LeftButton);
            QVERIFY2(answerer.ok(), qPrintable(answerer.report()));
        };
        save(first.pm(), {"one.example", "u1", "p1"});
        save(second.pm(), {"two.example", "u2", "p2"});
        QCOMPARE(first.pm().tree->row_count(), 1);  // no reload since the other saved
        QCOMPARE(second.pm().tree->row_count(), 2);
        first.pm().load_records();
        const auto rows = rows_of(first.pm().tree);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[1].service, QString("two.example"));
        QCOMPARE(rows[1].password, QString("p2"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    apply_theme(app);
    TwoCopies tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_two_copies.moc"
