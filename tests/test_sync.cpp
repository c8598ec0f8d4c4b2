// tessarine-cli sync: machines sharing one vault key, each with its own home and working folder and
// its own copy of the sync folder, their snapshots carried between them in changing orders, until
// every vault lists the same records; the cases that a merge of bases got wrong (missed, late and
// replayed snapshots), as scripts. Snapshots that cannot be merged, hostile files in the folder,
// sync tools' conflict copies, refused folders, the upgrade from the older snapshot format, the dry
// run, and a window open on a vault while it is synced. (The join itself and random schedules
// against a reference model: test_sync_model.)

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "support/main_menu_session.h"
#include "support/sync_ids.h"
#include "support/sync_machines.h"
#include "support/test_main.h"
#include "sync/snapshot_file.h"
#include "sync/snapshot_names.h"
#include "sync/sync_files.h"

namespace {

// A machine's own copy of the sync folder, as a sync tool keeps it.
struct Folder {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
};

// What a sync tool does: every snapshot of `from` that `to` lacks or holds in an older version,
// copied over with its time of modification.
void carry(const Folder& from, const Folder& to) {
    for (const QFileInfo& file : QDir(from.path()).entryInfoList({"tessarine-*"}, QDir::Files)) {
        const QFileInfo there(to.path() + "/" + file.fileName());
        if (!there.exists() || there.lastModified() < file.lastModified()) {
            write_file(there.filePath(), read_file(file.filePath()));
            QFile copy(there.filePath());
            QVERIFY(copy.open(QIODevice::ReadWrite) &&
                    copy.setFileTime(file.lastModified(), QFileDevice::FileModificationTime));
        }
    }
}

// The snapshot `m` writes into `f`.
QString snapshot_of(const Machine& m, const Folder& f) {
    const QString id = vault_id_of(m);
    return id.isEmpty() ? QString() : f.path() + "/tessarine-" + id + ".snapshot";
}

// A run that went through without a word on standard error.
#define VERIFY_CLEAN(run)                                                                     \
    do {                                                                                      \
        const CliRun r_ = (run);                                                              \
        QVERIFY2(r_.exit_code == 0 && r_.err.isEmpty(),                                       \
                 qPrintable(QString("exit %1\n%2%3").arg(r_.exit_code).arg(r_.out, r_.err))); \
    } while (false)

#define VERIFY_SYNC(run, status)          \
    QVERIFY2((run).exit_code == (status), \
             qPrintable(QString("exit %1\n%2%3").arg((run).exit_code).arg((run).out, (run).err)))

}  // namespace

class TestSync : public QObject {
    Q_OBJECT

    std::string key_ = vault::TokenCipher::generate_key_text();
    FoldersKept kept_;

    // Two machines that have met: A's alice and its records reached B, and each has merged the other.
    struct Pair {
        Machine a, b;
        Folder fa, fb;
        explicit Pair(const std::string& key) : a(key), b(key) {
            a.add_profile("alice", "pw");
            a.add("alice", "github", "al", "g1");
            a.add("alice", "mail", "al", "m1");
        }
        void round() {
            a.sync(fa.path());
            carry(fa, fb);
            b.sync(fb.path());
            carry(fb, fa);
            a.sync(fa.path());
        }
    };

private slots:
    // What a name in the sync folder is taken for: a vault's snapshot, a sync tool's conflict copy of
    // one, or nothing of ours (temporary files of the tools and of our own writes among them).
    void snapshot_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        const QString id = "0123456789abcdef0123456789abcdef";
        const int snapshot = folder_sync::NameKind::Snapshot, copy = folder_sync::NameKind::ConflictCopy,
                  ours = folder_sync::NameKind::OwnTemporary, other = folder_sync::NameKind::Other;
        QTest::newRow("snapshot") << "tessarine-" + id + ".snapshot" << snapshot;
        QTest::newRow("Syncthing conflict")
            << "tessarine-" + id + ".sync-conflict-20261221-101010-ABCDEFG.snapshot" << copy;
        QTest::newRow("Dropbox conflict")
            << "tessarine-" + id + " (Bob's conflicted copy 2026-12-21).snapshot" << copy;
        QTest::newRow("case conflict") << "tessarine-" + id + " (Case Conflict 1).snapshot" << copy;
        QTest::newRow("Syncthing temporary") << ".syncthing.tessarine-" + id + ".snapshot.tmp" << other;
        QTest::newRow("Syncthing temporary, Windows")
            << "~syncthing~tessarine-" + id + ".snapshot.tmp" << other;
        QTest::newRow("our temporary") << ".tessarine-" + id + ".snapshot.tmp-Ab12Cd" << ours;
        QTest::newRow("our temporary, renamed") << ".tessarine-" + id + ".snapshot.tmp-Ab12Cd.old" << other;
        QTest::newRow("our temporary, odd letters") << ".tessarine-" + id + ".snapshot.tmp-Ab/2Cd" << other;
        QTest::newRow("not hidden") << "tessarine-" + id + ".snapshot.tmp-Ab12Cd" << other;
        QTest::newRow("id in capitals") << "tessarine-" + id.toUpper() + ".snapshot" << other;
        QTest::newRow("id too short") << "tessarine-" + id.left(31) + ".snapshot" << other;
        QTest::newRow("other ending") << "tessarine-" + id + ".snapshot.bak" << other;
        QTest::newRow("something else") << "tessarine-" + id + "-old.snapshot" << other;
    }
    void snapshot_names() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const folder_sync::NameKind found = folder_sync::classify_name(name.toStdString());
        QCOMPARE(int(found.kind), kind);
        QCOMPARE(QString::fromStdString(found.vault_id), kind == folder_sync::NameKind::Other
                                                             ? QString()
                                                             : QString("0123456789abcdef0123456789abcdef"));
    }

    // A snapshot written a piece at a time reads back as its payload, whatever the pieces and wherever
    // the payload ends against the chunks it is cut in (256 KiB each).
    void snapshot_in_pieces_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece");
        const int chunk = 256 * 1024;
        QTest::newRow("empty") << 0 << 1000;
        QTest::newRow("one byte") << 1 << 1000;
        QTest::newRow("a chunk less one") << chunk - 1 << 4093;
        QTest::newRow("a chunk, whole") << chunk << chunk;
        QTest::newRow("a chunk and one byte") << chunk + 1 << 65536;
        QTest::newRow("three chunks, in odd pieces") << 3 * chunk << 77777;
        QTest::newRow("pieces longer than a chunk") << 2 * chunk + 5 << chunk + 3;
    }
    void snapshot_in_pieces() {
        QFETCH(int, size);
        QFETCH(int, piece);
        QTemporaryDir dir;
        const std::filesystem::path file = dir.filePath("tessarine-snapshot").toStdString();
        const vault::TokenCipher cipher(key_);
        const std::string id = folder_sync::key_id(key_);
        std::string payload(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<char>((i * 131) % 251);
        }
        vault::DurableFile out(file);
        folder_sync::SnapshotWriter writer(out, cipher, id, payload.size());
        for (std::size_t at = 0; at < payload.size(); at += static_cast<std::size_t>(piece)) {
            writer.add(std::string_view(payload).substr(at, static_cast<std::size_t>(piece)));
        }
        writer.finish();
        out.commit();
        const vault::Bytes back = folder_sync::open_snapshot(file, cipher, id);
        QCOMPARE(std::string(back.begin(), back.end()), payload);
        // A writer handed more or fewer bytes than it announced refuses, rather than write a snapshot
        // that no reader accepts.
        vault::DurableFile other(dir.filePath("other").toStdString());
        folder_sync::SnapshotWriter longer(other, cipher, id, payload.size());
        longer.add(payload);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, longer.add("x"));
        if (size > 0) {
            folder_sync::SnapshotWriter shorter(other, cipher, id, payload.size());
            shorter.add(std::string_view(payload).substr(1));
            QVERIFY_THROWS_EXCEPTION(std::logic_error, shorter.finish());
        }
    }

    // Three machines, one key. A starts alice; B has bob alone; C has its own alice under another
    // master password. They meet, then each changes alice apart: the same record edited on A and B, a
    // record edited on B and removed on C, additions and removals. Two rounds in changing orders later
    // every vault lists the same records, and a third changes nothing.
    void three_machines_converge() {
        Machine a(key_), b(key_), c(key_);
        Folder fa, fb, fc;
        const Machine* machines[] = {&a, &b, &c};
        const Folder* folders[] = {&fa, &fb, &fc};
        auto sync = [&](int m) {
            for (int other = 0; other < 3; ++other) {
                if (other != m) {
                    carry(*folders[other], *folders[m]);
                }
            }
            return machines[m]->sync(folders[m]->path());
        };
        a.add_profile("alice", "pw");
        for (const char* s : {"github", "mail", "bank", "shop"}) {
            a.add("alice", s, "al", QString(s) + "-1");
        }
        b.add_profile("bob", "pw-bob");
        b.add("bob", "forum", "bo", "f1");
        c.add_profile("alice", "another");
        c.add("alice", "news", "al", "n1");

        VERIFY_CLEAN(sync(0));
        const CliRun b_meets = sync(1);
        VERIFY_CLEAN(b_meets);
        QVERIFY2(
            b_meets.out.contains(QRegularExpression("^alice: 4 added, 0 removed, 0 conflicts kept; profile "
                                                    "created from another machine",
                                                    QRegularExpression::MultilineOption)),
            qPrintable(b_meets.out));
        const CliRun c_meets = sync(2);
        VERIFY_CLEAN(c_meets);
        QVERIFY2(
            c_meets.out.contains("alice: 4 added, 0 removed, 0 conflicts kept; its master password differs "
                                 "on another machine; this machine's is kept"),
            qPrintable(c_meets.out));
        QVERIFY2(c_meets.out.contains("bob: 1 added"), qPrintable(c_meets.out));
        for (int m : {0, 1, 2, 0, 1}) {
            VERIFY_CLEAN(sync(m));
        }
        QCOMPARE(a.listing(), c.listing());
        QCOMPARE(b.listing(), c.listing());
        QCOMPARE(a.listing()["alice"].size(), 5);
        QVERIFY(c.master_hash("alice") != a.master_hash("alice"));  // each keeps its own
        QCOMPARE(b.master_hash("alice"), a.master_hash("alice"));

        // Apart: A and B edit github otherwise; B edits bank, which C removes; A removes shop; C adds.
        QVERIFY(a.edit("alice", "github", "al", "github-1", "github-A"));
        QVERIFY(b.edit("alice", "github", "al", "github-1", "github-B"));
        QVERIFY(b.edit("alice", "bank", "al", "bank-1", "bank-B"));
        QVERIFY(c.remove("alice", "bank", "al", "bank-1"));
        QVERIFY(a.remove("alice", "shop", "al", "shop-1"));
        c.add("alice", "wiki", "al", "w1");
        b.add("bob", "forum", "bo", "f1");  // the same record twice

        VERIFY_CLEAN(sync(0));
        const CliRun b_first = sync(1);
        VERIFY_CLEAN(b_first);
        QVERIFY2(b_first.out.contains("alice: 1 added, 1 removed, 1 conflict kept\n"),
                 qPrintable(b_first.out));
        for (int m : {2, 0, 1, 2}) {
            VERIFY_CLEAN(sync(m));
        }
        const QMap<QString, QStringList> expected{
            {"alice",
             {"bank / al / bank-B", "github / al / github-A", "github / al / github-B", "mail / al / mail-1",
              "news / al / n1", "wiki / al / w1"}},
            {"bob", {"forum / bo / f1", "forum / bo / f1"}}};
        for (const Machine* m : machines) {
            QCOMPARE(m->listing(), expected);
        }
        for (int m = 0; m < 3; ++m) {
            const QByteArray written = read_file(snapshot_of(*machines[m], *folders[m]));
            const CliRun again = sync(m);
            VERIFY_CLEAN(again);
            QCOMPARE(again.out, QString("alice: 0 added, 0 removed, 0 conflicts kept\n"
                                        "bob: 0 added, 0 removed, 0 conflicts kept\n"));
            QVERIFY2(read_file(snapshot_of(*machines[m], *folders[m])) == written,
                     "an unchanged vault wrote anew");
        }
        QCOMPARE(a.listing(), expected);
    }

    // A machine set up from A's snapshot removes what it was given, and A removes it too. An older
    // snapshot of B put back in the folder (a restored copy) changes nothing.
    void a_new_machine_removes_what_it_was_given() {
        Machine a(key_), b(key_);
        Folder fa, fb;
        a.add_profile("alice", "pw");
        a.add("alice", "github", "al", "g1");
        a.add("alice", "mail", "al", "m1");
        VERIFY_CLEAN(a.sync(fa.path()));
        carry(fa, fb);
        VERIFY_CLEAN(b.sync(fb.path()));
        const QByteArray b_first = read_file(snapshot_of(b, fb));
        QVERIFY(b.remove("alice", "mail", "al", "m1"));
        b.add("alice", "news", "al", "n1");
        VERIFY_CLEAN(b.sync(fb.path()));
        carry(fb, fa);
        const CliRun a_meets = a.sync(fa.path());
        VERIFY_CLEAN(a_meets);
        QCOMPARE(a_meets.out, QString("alice: 1 added, 1 removed, 0 conflicts kept\n"));
        QCOMPARE(a.listing(), b.listing());

        write_file(snapshot_of(b, fa), b_first);
        const CliRun restored = a.sync(fa.path());
        VERIFY_CLEAN(restored);
        QCOMPARE(restored.out, QString("alice: 0 added, 0 removed, 0 conflicts kept\n"));
        QCOMPARE(a.listing(), b.listing());
    }

    // Two runs on one vault at once (the timer's and one by hand): the second waits for the first,
    // finds nothing more to do, and both end without a word on standard error.
    void two_runs_at_once() {
        Pair p(key_);
        p.round();
        p.a.add("alice", "news", "al", "n1");
        VERIFY_CLEAN(p.a.sync(p.fa.path()));
        carry(p.fa, p.fb);
        QProcess runs[2];
        for (QProcess& run : runs) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", p.b.home());
            run.setProcessEnvironment(env);
            run.setWorkingDirectory(p.b.work());
            run.start(TESSARINE_CLI, {"sync", p.fb.path()});
        }
        QStringList outs;
        for (QProcess& run : runs) {
            QVERIFY(run.waitForFinished(60000));
            QCOMPARE(run.exitCode(), 0);
            QCOMPARE(QString::fromUtf8(run.readAllStandardError()), QString());
            outs << QString::fromUtf8(run.readAllStandardOutput());
        }
        outs.sort();
        QCOMPARE(outs, (QStringList{"alice: 0 added, 0 removed, 0 conflicts kept\n",
                                    "alice: 1 added, 0 removed, 0 conflicts kept\n"}));
        QCOMPARE(p.b.listing(), p.a.listing());
    }

    // A machine set up by copying the whole data folder: its first sync sees that its state was
    // committed elsewhere and takes a new id before it names any change, so the two never give one
    // name to two changes, and the records they shared stay single.
    void a_copied_data_folder_takes_a_new_id() {
        Machine a(key_), c(key_);
        Folder fa, fc;
        a.add_profile("alice", "pw");
        a.add("alice", "github", "al", "g1");
        VERIFY_CLEAN(a.sync(fa.path()));
        QProcess copy;
        copy.start("cp", {"-a", a.work() + "/.data", c.work() + "/"});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        carry(fa, fc);
        c.add("alice", "from-c", "cc", "c1");
        const QString before = vault_id_of(c);
        QVERIFY(!before.isEmpty());
        const CliRun moved = c.sync(fc.path());
        VERIFY_SYNC(moved, 0);
        QVERIFY2(moved.err.contains("the data folder was copied or moved; this vault syncs under a new id"),
                 qPrintable(moved.err));
        QVERIFY(vault_id_of(c) != before && vault_id_of(a) == before);
        carry(fc, fa);
        const CliRun noticed = a.sync(fa.path());
        VERIFY_CLEAN(noticed);
        QCOMPARE(noticed.out, QString("alice: 1 added, 0 removed, 0 conflicts kept\n"));
        a.add("alice", "from-a", "aa", "a1");
        VERIFY_CLEAN(a.sync(fa.path()));
        carry(fa, fc);
        VERIFY_CLEAN(c.sync(fc.path()));
        QCOMPARE(c.listing(), a.listing());
        QCOMPARE(c.listing()["alice"].size(), 3);
    }

    // Scripts of three machines, A, B and C, that a merge against one base per peer got wrong: each
    // ends with two rounds in which every machine receives every snapshot and syncs, after which
    // every vault lists the records given. "A+ s p" adds record s with password p on A, "A- s p"
    // removes it, "A~ s p q" changes its password to q in place (Modify), "A sync", "A<B" carries
    // B's folder into A's, "keep A" keeps A's snapshot as it is now and "A!B" puts B's kept snapshot
    // back into A's folder.
    void scripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a late joiner and an edit")
            << "A+ mail m1; A sync; B<A; B sync; B~ mail m1 m2; B sync; "
               "C<A; C<B; C sync"
            << QStringList{"mail / al / m2"};
        QTest::newRow("a snapshot missed")
            << "A sync; B<A; B sync; B+ forum f1; B+ shop s1; B sync; A<B; A sync; "
               "A- forum f1; A~ shop s1 s2; A sync; A sync"
            << QStringList{"shop / al / s2"};
        QTest::newRow("a late first snapshot")
            << "A+ bank b1; A sync; C<A; C sync; A- bank b1; A sync; A<C; A sync" << QStringList{};
        QTest::newRow("a copy added while others change the original")
            << "A+ r x; A sync; B<A; C<A; B sync; C sync; C+ r x; B- r x; A~ r x y; C sync; B sync; A sync"
            << QStringList{"r / al / x", "r / al / y"};
        QTest::newRow("its own older snapshot put back")
            << "A+ k k1; A+ j j1; A sync; keep A; A- k k1; A~ j j1 j2; A sync; B<A; B sync; A!A; A sync; "
               "B!A; B sync"
            << QStringList{"j / al / j2"};
        QTest::newRow("its snapshot's renames failed twice")
            << "A+ k k1; A sync; B<A; B sync; keep A; A- k k1; A sync; A+ n n1; A sync; A!A; B<A; B sync"
            << QStringList{"n / al / n1"};
        QTest::newRow("removed on one, edited on another")
            << "A+ g g1; A sync; B<A; B sync; A- g g1; B~ g g1 g2; A sync; B sync; A<B; A sync"
            << QStringList{"g / al / g2"};
        QTest::newRow("edited on two at once")
            << "A+ g g1; A sync; B<A; B sync; A~ g g1 gA; B~ g g1 gB; A sync; B sync"
            << QStringList{"g / al / gA", "g / al / gB"};
    }
    void scripts() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        Machine a(key_), b(key_), c(key_);
        Folder fa, fb, fc;
        Machine* machines[] = {&a, &b, &c};
        Folder* folders[] = {&fa, &fb, &fc};
        a.add_profile("alice", "pw");
        QMap<int, QByteArray> kept;
        const auto at = [](QChar name) { return name.unicode() - 'A'; };
        for (const QString& step : script.split("; ")) {
            const QStringList w = step.split(' ');
            if (w[0] == "keep") {
                const int m = at(w[1][0]);
                kept[m] = read_file(snapshot_of(*machines[m], *folders[m]));
                continue;
            }
            const QChar op = w[0].size() > 1 ? w[0][1] : QChar(' ');
            const int m = at(w[0][0]), other = w[0].size() == 3 ? at(w[0][2]) : m;
            QVERIFY2(m >= 0 && m < 3 && other >= 0 && other < 3, qPrintable("not understood: " + step));
            Machine& here = *machines[m];
            if (op == '+') {
                here.add("alice", w[1], "al", w[2]);
            } else if (op == '-') {
                QVERIFY2(here.remove("alice", w[1], "al", w[2]), qPrintable(step));
            } else if (op == '~') {
                QVERIFY2(here.edit("alice", w[1], "al", w[2], w[3]), qPrintable(step));
            } else if (w.size() == 2 && w[1] == "sync") {
                VERIFY_CLEAN(here.sync(folders[m]->path()));
            } else if (op == '<') {
                carry(*folders[other], *folders[m]);
            } else if (op == '!') {
                write_file(snapshot_of(*machines[other], *folders[m]), kept[other]);
            } else {
                QFAIL(qPrintable("not understood: " + step));
            }
        }
        for (int round = 0; round < 2; ++round) {
            for (int m = 0; m < 3; ++m) {
                for (int other = 0; other < 3; ++other) {
                    carry(*folders[other], *folders[m]);
                }
                VERIFY_CLEAN(machines[m]->sync(folders[m]->path()));
            }
        }
        for (const Machine* m : machines) {
            QCOMPARE(m->listing().value("alice"), expected);
        }
    }

    // A conflict is said once, by the machine that first holds both versions.
    void a_conflict_is_reported() {
        Pair p(key_);
        p.round();
        QVERIFY(p.a.edit("alice", "github", "al", "g1", "gA"));
        QVERIFY(p.b.edit("alice", "github", "al", "g1", "gB"));
        VERIFY_CLEAN(p.a.sync(p.fa.path()));
        carry(p.fa, p.fb);
        const CliRun met = p.b.sync(p.fb.path());
        VERIFY_CLEAN(met);
        QCOMPARE(met.out, QString("alice: 1 added, 0 removed, 1 conflict kept\n"));
        const CliRun again = p.b.sync(p.fb.path());
        QCOMPARE(again.out, QString("alice: 0 added, 0 removed, 0 conflicts kept\n"));
    }

    // What may stand in the folder under a snapshot's name: a link to a device that never ends, a
    // FIFO that never answers, a file far larger than any snapshot, a folder. Each is skipped with a
    // line naming it, the run ends on its own (status 1) and the vault keeps what it had; in place of
    // this vault's own name, the run writes its snapshot as a regular file.
    void hostile_files_in_the_folder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("reason");
        for (bool own : {false, true}) {
            const QString whose = own ? "own, " : "another's, ";
            QTest::newRow(qPrintable(whose + "a link to /dev/zero"))
                << "link" << own << "a symbolic link, not a file";
            QTest::newRow(qPrintable(whose + "a FIFO")) << "fifo" << own << "not a regular file";
            QTest::newRow(qPrintable(whose + "a folder")) << "folder" << own << "not a regular file";
        }
        QTest::newRow("another's, 2 GiB without a line break")
            << "huge" << false << "not a Tessarine snapshot";
        QTest::newRow("another's, a header announcing 2 GiB")
            << "announce" << false << "more than any snapshot";
    }
    void hostile_files_in_the_folder() {
        QFETCH(QString, kind);
        QFETCH(bool, own);
        QFETCH(QString, reason);
        Pair p(key_);
        p.round();
        const QString file = own ? snapshot_of(p.b, p.fb) : snapshot_of(p.a, p.fb);
        QFile::remove(file);
        if (kind == "link") {
            QVERIFY(QFile::link("/dev/zero", file));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "huge") {
            QFile huge(file);
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64{2} << 30));  // sparse: no disk
        } else {
            write_file(file, QByteArray::fromStdString("tessarine-sync 2\nkey " + folder_sync::key_id(key_) +
                                                       "\nlength 2147483648\n\n"));
        }
        const auto before = p.b.listing();
        const CliRun run = p.b.sync(p.fb.path());  // a run that never ends fails here after its wait
        VERIFY_SYNC(run, 1);
        QVERIFY2(run.err.contains(file + ": ") && run.err.contains(reason + "; skipped"),
                 qPrintable(run.err));
        QCOMPARE(p.b.listing(), before);
        if (own && kind != "folder") {
            const QFileInfo written(file);
            QVERIFY(written.isFile() && !written.isSymLink());
            QVERIFY(read_file(file).startsWith("tessarine-sync 2\n"));
        }
    }

    // The temporary file of a write cut short is removed once it is an hour old, and only ours: a
    // younger one may be a write in progress, and names of any other shape are another program's.
    void stale_temporary_files_are_removed() {
        Machine m(key_);
        Folder f;
        m.add_profile("alice", "pw");
        const QString id = "0123456789abcdef0123456789abcdef";
        const QString old_ours = ".tessarine-" + id + ".snapshot.tmp-Ab12Cd",
                      young_ours = ".tessarine-" + id + ".snapshot.tmp-Xy34Zw",
                      old_theirs = ".syncthing.tessarine-" + id + ".snapshot.tmp",
                      old_link = ".tessarine-" + id + ".snapshot.tmp-Li12Nk";
        for (const QString& name : {old_ours, young_ours, old_theirs}) {
            write_file(f.path() + "/" + name, "part of a snapshot");
        }
        QVERIFY(QFile::link(f.path() + "/" + old_theirs, f.path() + "/" + old_link));
        for (const QString& name : {old_ours, old_theirs, old_link}) {
            const QByteArray path = QFile::encodeName(f.path() + "/" + name);
            const struct timespec times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        VERIFY_CLEAN(m.sync(f.path()));
        QVERIFY(!QFile::exists(f.path() + "/" + old_ours));
        for (const QString& name : {young_ours, old_theirs}) {
            QVERIFY2(QFile::exists(f.path() + "/" + name), qPrintable(name));
        }
        QVERIFY(QFileInfo(f.path() + "/" + old_link).isSymLink());
    }

    // A run that finds another run holding the vault's sync lock waits a bounded time, then gives up
    // with a line saying so, rather than waiting for ever behind a run that hangs.
    void a_held_lock_is_waited_for_a_bounded_time() {
        Machine m(key_);
        m.add_profile("alice", "pw");
        m.enter();
        folder_sync::create_state_folder();
        std::optional<folder_sync::StateLock> first;
        first.emplace(1);
        try {
            folder_sync::StateLock second(1);
            QFAIL("a second lock was granted while the first was held");
        } catch (const std::exception& e) {
            QVERIFY2(QString(e.what()).contains("another sync of this vault has held") &&
                         QString(e.what()).contains("giving up"),
                     e.what());
        }
        first.reset();
        folder_sync::StateLock again(1);  // free again once the first is gone
    }

    // A vault synced by an older Tessarine: its first sync keeps every record and its id (so that its
    // new snapshot replaces its old one in the folder), and removes the files the older one kept. Two
    // vaults that held the same records before they upgraded do not double them: records found at a
    // first sync are named by their contents.
    void upgrading_from_the_older_format() {
        Machine a(key_), b(key_);
        Folder fa, fb;
        const QString legacy = "00112233445566778899aabbccddeeff";
        for (Machine* m : {&a, &b}) {
            m->add_profile("alice", "pw");
            m->add("alice", "github", "al", "g1");
            m->add("alice", "github", "al", "g1");  // held twice, on both
            m->add("alice", "mail", "al", "m1");
        }
        b.add("alice", "news", "al", "n1");
        QDir(a.work()).mkpath(".data/sync");
        write_file(a.work() + "/.data/sync/state", ("id " + legacy + "\ngeneration 3\n").toUtf8());
        write_file(a.work() + "/.data/sync/base-ffeeddccbbaa99887766554433221100.snapshot", "an old base");
        write_file(fa.path() + "/tessarine-" + legacy + ".snapshot", "tessarine-sync 1\nkey x\nlength 0\n\n");
        VERIFY_CLEAN(a.sync(fa.path()));
        QCOMPARE(vault_id_of(a), legacy);
        QCOMPARE(QDir(a.work() + "/.data/sync").entryList(QDir::Files), (QStringList{"lock", "state.db"}));
        QVERIFY(read_file(fa.path() + "/tessarine-" + legacy + ".snapshot").startsWith("tessarine-sync 2\n"));
        VERIFY_CLEAN(b.sync(fb.path()));
        for (int round = 0; round < 2; ++round) {
            carry(fa, fb);
            VERIFY_CLEAN(b.sync(fb.path()));
            carry(fb, fa);
            VERIFY_CLEAN(a.sync(fa.path()));
        }
        const QStringList expected{"github / al / g1", "github / al / g1", "mail / al / m1",
                                   "news / al / n1"};
        QCOMPARE(a.listing().value("alice"), expected);
        QCOMPARE(b.listing().value("alice"), expected);
    }

    // Whatever cannot be merged is skipped with a line naming its file, the run ends with status 1 and
    // the vault keeps what it had; once a whole snapshot is there, it is merged.
    void unusable_snapshot_is_skipped_data() {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << "flip"
                                 << "damaged: it does not open under the vault key";
        QTest::newRow("half copied") << "half"
                                     << "incomplete: ";
        QTest::newRow("empty") << "empty"
                               << "incomplete: it ends within its first line";
        QTest::newRow("another key") << "key"
                                     << "made under another vault key";
        QTest::newRow("newer format") << "newer"
                                      << "written by a newer Tessarine (snapshot format 3)";
        QTest::newRow("older format") << "older"
                                      << "written by an older Tessarine (snapshot format 1); that machine "
                                         "needs this version to sync";
        QTest::newRow("not a snapshot") << "text"
                                        << "not a Tessarine snapshot";
        QTest::newRow("chunks swapped") << "swap"
                                        << "damaged: its chunks are not of one snapshot, or out of order";
        QTest::newRow("a chunk dropped") << "drop"
                                         << "damaged: its chunks do not add up";
    }
    void unusable_snapshot_is_skipped() {
        QFETCH(QString, spoil);
        QFETCH(QString, reason);
        Pair p(key_);
        p.round();
        p.a.add("alice", "late", "al", "l1");
        p.a.add("alice", "big", "al", QString(700000, 'x'));  // a snapshot of several chunks
        VERIFY_SYNC(p.a.sync(p.fa.path()), 0);
        const QString name = QFileInfo(snapshot_of(p.a, p.fa)).fileName();
        const QByteArray good = read_file(p.fa.path() + "/" + name);
        QByteArray bad = good;
        if (spoil == "flip") {
            bad[bad.size() / 2] = bad[bad.size() / 2] == 'A' ? 'B' : 'A';
        } else if (spoil == "half") {
            bad.truncate(bad.size() / 2);
        } else if (spoil == "empty") {
            bad.clear();
        } else if (spoil == "key") {
            Machine stranger(vault::TokenCipher::generate_key_text());
            stranger.add_profile("alice", "pw");
            Folder fs;
            VERIFY_SYNC(stranger.sync(fs.path()), 0);
            bad = read_file(snapshot_of(stranger, fs));
        } else if (spoil == "swap" || spoil == "drop") {
            QList<QByteArray> lines = bad.split('\n');  // four lines of header, then a token a line
            QVERIFY(lines.size() > 7);
            if (spoil == "swap") {
                std::swap(lines[4], lines[5]);
            } else {
                const qsizetype dropped = lines[lines.size() - 2].size() + 1;  // the last chunk
                lines.removeAt(lines.size() - 2);
                lines[2] = "length " + QByteArray::number(lines[2].mid(7).toLongLong() - dropped);
            }
            bad = lines.join('\n');
        } else if (spoil == "newer" || spoil == "older") {
            bad.replace("tessarine-sync 2\n", spoil == "newer" ? "tessarine-sync 3\n" : "tessarine-sync 1\n");
        } else {
            bad = "some text\n";
        }
        const auto before = p.b.listing();
        write_file(p.fb.path() + "/" + name, bad);
        const CliRun skipped = p.b.sync(p.fb.path());
        VERIFY_SYNC(skipped, 1);
        QVERIFY2(skipped.err.contains(p.fb.path() + "/" + name + ": " + reason), qPrintable(skipped.err));
        QVERIFY2(skipped.err.contains("; skipped\n"), qPrintable(skipped.err));
        QCOMPARE(p.b.listing(), before);
        QVERIFY2(skipped.out.contains("alice: 0 added, 0 removed"), qPrintable(skipped.out));

        write_file(p.fb.path() + "/" + name, good);
        const CliRun merged = p.b.sync(p.fb.path());
        VERIFY_SYNC(merged, 0);
        QCOMPARE(p.b.listing(), p.a.listing());
    }

    // A sync tool that saw two versions of one file keeps both, renaming one: such copies are never
    // merged and never an error.
    void conflict_copies_are_left_alone_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("Syncthing") << "%1.sync-conflict-20261221-101010-ABCDEFG.snapshot";
        QTest::newRow("Dropbox") << "%1 (Alice's conflicted copy 2026-12-21).snapshot";
        QTest::newRow("Nextcloud") << "%1 (conflicted copy 2026-12-21 101010).snapshot";
        QTest::newRow("case conflict") << "%1 (Case Conflict).snapshot";
    }
    void conflict_copies_are_left_alone() {
        QFETCH(QString, pattern);
        Pair p(key_);
        p.round();
        const QString name = QFileInfo(snapshot_of(p.a, p.fa)).completeBaseName();
        p.a.add("alice", "only-in-the-copy", "al", "c1");
        VERIFY_SYNC(p.a.sync(p.fa.path()), 0);
        const QString copy = p.fb.path() + "/" + pattern.arg(name);
        write_file(copy, read_file(p.fa.path() + "/" + name + ".snapshot"));
        const auto before = p.b.listing();
        const CliRun run = p.b.sync(p.fb.path());
        VERIFY_SYNC(run, 0);
        QVERIFY2(run.err.contains(copy + ": a sync tool's conflict copy of a snapshot, not merged"),
                 qPrintable(run.err));
        QCOMPARE(p.b.listing(), before);
    }

    // The sync folder must be a folder of its own: not inside the data folder, not holding the live
    // vault or the key. Nothing is written then.
    void unsafe_folders_are_refused_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the data folder") << ".data"
                                         << "is inside the vault's data folder";
        QTest::newRow("inside it") << ".data/shared"
                                   << "is inside the vault's data folder";
        QTest::newRow("the working folder") << "."
                                            << "holds the live vault";
        QTest::newRow("the home folder") << "HOME"
                                         << "holds the vault key";
        QTest::newRow("a missing folder") << "missing"
                                          << "is not a folder";
    }
    void unsafe_folders_are_refused() {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        Machine m(key_);
        m.add_profile("alice", "pw");
        QDir(m.work()).mkpath(".data/shared");
        const QString given = folder == "HOME" ? m.home() : folder;
        const CliRun run = m.sync(given);
        VERIFY_SYNC(run, 1);
        QVERIFY2(run.err.startsWith("tessarine-cli: the sync folder " + given + " " + reason),
                 qPrintable(run.err));
        QDirIterator written(m.work(), {"*.snapshot"}, QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
        QVERIFY(!written.hasNext());
        QVERIFY(!QFile::exists(m.work() + "/.data/sync"));
    }

    // A dry run prints what a run would change and writes nothing: neither the vault, nor the folder,
    // nor the state.
    void dry_run_changes_nothing() {
        Pair p(key_);
        Machine fresh(key_);
        carry(p.fa, p.fb);
        p.a.sync(p.fa.path());
        carry(p.fa, p.fb);
        const QStringList before = QDir(p.fb.path()).entryList(QDir::Files);
        const CliRun run = fresh.sync(p.fb.path(), {"--dry-run"});
        VERIFY_SYNC(run, 0);
        QCOMPARE(run.out, QString("alice: 2 added, 0 removed, 0 conflicts kept; profile created from another "
                                  "machine, with its master password\ndry run: nothing was changed\n"));
        QCOMPARE(QDir(p.fb.path()).entryList(QDir::Files), before);
        QVERIFY(!QFile::exists(fresh.work() + "/.data"));
        const CliRun real = fresh.sync(p.fb.path());
        VERIFY_SYNC(real, 0);
        QCOMPARE(real.out, run.out.section('\n', 0, 0) + "\n");
        QCOMPARE(fresh.listing(), p.a.listing());
    }

    // A dry run takes no lock, so another sync may commit while it reads the folder: it then says so
    // and changes nothing, where it would otherwise report a merge decided on the state it read
    // before. A debugger holds it at the folder's reading while the other run commits.
    void a_dry_run_meets_a_sync_committed_meanwhile() {
        if (QStandardPaths::findExecutable("gdb").isEmpty())
            QFAIL("gdb is not installed (Debian's gdb)");
        Pair p(key_);
        p.round();
        p.a.add("alice", "news", "al", "n1");
        const QString cli = TESSARINE_CLI;
        const QString other_run = QString("shell '%1' sync '%2'").arg(cli, p.fa.path());
        QProcess gdb;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", p.a.home());
        // LeakSanitizer cannot run under a debugger (the sanitizer build); the rest of it can.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        gdb.setProcessEnvironment(env);
        gdb.setWorkingDirectory(p.a.work());
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start("gdb", {"-nx", "-batch", "-ex", "break folder_sync::read_folder", "-ex", "run", "-ex",
                          other_run, "-ex", "continue", "--args", cli, "sync", "--dry-run", p.fa.path()});
        QVERIFY(gdb.waitForFinished(120000));
        const QString out = QString::fromUtf8(gdb.readAll());
        QVERIFY2(out.contains("Breakpoint 1, folder_sync::read_folder") &&
                     out.contains("alice: 0 added, 0 removed, 0 conflicts kept\n") &&
                     out.contains("tessarine-cli: another sync committed while this one read the folder; "
                                  "run it again\n") &&
                     out.contains("exited with code 01") && !out.contains("dry run: nothing was changed"),
                 qPrintable(out));
        // What the other run committed stands, and a dry run now finds nothing left to do.
        const CliRun again = p.a.sync(p.fa.path(), {"--dry-run"});
        VERIFY_SYNC(again, 0);
        QCOMPARE(again.out,
                 QString("alice: 0 added, 0 removed, 0 conflicts kept\ndry run: nothing was changed\n"));
        carry(p.fa, p.fb);
        VERIFY_CLEAN(p.b.sync(p.fb.path()));
        QCOMPARE(p.b.listing(), p.a.listing());
        QVERIFY(p.a.listing().value("alice").join('\n').contains("news"));
    }

    // The folder holds no profile, service, username or password in clear, nor does the state folder.
    void snapshots_hold_no_name_in_clear() {
        Machine m(key_);
        Folder f;
        m.add_profile("zebraprofile", "pw");
        m.add("zebraprofile", "quaggaservice", "okapiuser", "tapirpassword");
        VERIFY_SYNC(m.sync(f.path()), 0);
        QDirIterator files(f.path(), QDir::Files | QDir::Hidden);
        QVERIFY(files.hasNext());
        while (files.hasNext()) {
            const QByteArray bytes = read_file(files.next());
            for (const char* clear :
                 {"zebraprofile", "quaggaservice", "okapiuser", "tapirpassword", "SQLite"}) {
                QVERIFY2(!bytes.contains(clear), clear);
            }
        }
    }

    // The systemd user units the package ships: systemd reads them without a complaint, and the
    // service's command, with the folder and the vault from its environment file, syncs the vault
    // from any working folder.
    void systemd_units_run_the_sync() {
        if (QStandardPaths::findExecutable("systemd-analyze").isEmpty()) {
            QSKIP("systemd-analyze is not installed (./dev test installs systemd)");
        }
        Machine m(key_);
        Folder f;
        m.add_profile("alice", "pw");
        m.add("alice", "github", "al", "g1");
        const QString env_file = m.home() + "/.config/tessarine/sync.env";
        write_file(
            env_file,
            QString("TESSARINE_VAULT=%1\nTESSARINE_SYNC_FOLDER=%2\n").arg(m.work(), f.path()).toUtf8());
        QTemporaryDir units;
        const QString service =
            QString::fromUtf8(read_file(TESSARINE_SOURCE_DIR "/data/tessarine-sync.service"));
        QVERIFY(service.contains("\nEnvironmentFile=%h/.config/tessarine/sync.env\n"));
        QVERIFY(service.contains("\nTimeoutStartSec=10min\n"));  // a stuck run is stopped
        const QString exec = QRegularExpression("^ExecStart=(.*)$", QRegularExpression::MultilineOption)
                                 .match(service)
                                 .captured(1);
        QVERIFY2(exec.startsWith("tessarine-cli "), qPrintable(exec));
        write_file(
            units.path() + "/tessarine-sync.service",
            QString(service).replace("ExecStart=tessarine-cli ", "ExecStart=" TESSARINE_CLI " ").toUtf8());
        write_file(units.path() + "/tessarine-sync.timer",
                   read_file(TESSARINE_SOURCE_DIR "/data/tessarine-sync.timer"));
        QDir().mkpath(m.home() + "/run");
        QFile::setPermissions(m.home() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess verify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m.home());
        env.insert("XDG_RUNTIME_DIR", m.home() + "/run");
        verify.setProcessEnvironment(env);
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start("systemd-analyze",
                     {"verify", "--user", "--man=no", units.path() + "/tessarine-sync.service",
                      units.path() + "/tessarine-sync.timer"});
        QVERIFY(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        QVERIFY2(verify.exitCode() == 0 && said.isEmpty(), qPrintable(said));

        // The command as systemd runs it: ${NAME} is the value from the environment file, one argument.
        QStringList args = exec.split(' ').mid(1);
        for (QString& arg : args) {
            arg.replace("${TESSARINE_VAULT}", m.work()).replace("${TESSARINE_SYNC_FOLDER}", f.path());
        }
        QProcess sync;
        sync.setProcessEnvironment(env);
        sync.setWorkingDirectory("/");
        sync.start(TESSARINE_CLI, args);
        QVERIFY(sync.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(sync.readAllStandardOutput()),
                 QString("alice: 0 added, 0 removed, 0 conflicts kept\n"));
        QCOMPARE(sync.exitCode(), 0);
        QVERIFY(QFile::exists(snapshot_of(m, f)));
        const QString timer = QString::fromUtf8(read_file(TESSARINE_SOURCE_DIR "/data/tessarine-sync.timer"));
        QVERIFY(timer.contains("\nWantedBy=timers.target\n") && timer.contains("\nOnUnitActiveSec="));
    }

    // A window open on B's vault while B syncs: the sync waits for the window's write to end, and the
    // window's Delete of a record the sync removed meanwhile writes nothing and reloads the list, which
    // then shows what the sync merged.
    void window_open_during_sync() {
        Pair p(key_);
        p.round();
        p.b.enter();
        RunningApp window;
        const auto alice = vault::VaultDatabase().lookup_profile_credentials("alice")->id;
        enter_main_menu(window.pm(), alice);
        QCOMPARE(window.pm().tree->row_count(), 2);

        QVERIFY(p.a.remove("alice", "mail", "al", "m1"));
        p.a.add("alice", "news", "al", "n1");
        VERIFY_SYNC(p.a.sync(p.fa.path()), 0);
        carry(p.fa, p.fb);
        p.b.enter();
        QProcess sync;
        {
            SQLite::Database writer(".data/vault.db", SQLite::OPEN_READWRITE);
            writer.exec("BEGIN IMMEDIATE");  // as a save of the window holds it
            sync.setWorkingDirectory(p.b.work());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", p.b.home());
            sync.setProcessEnvironment(env);
            sync.start(TESSARINE_CLI, {"sync", p.fb.path()});
            QVERIFY(sync.waitForStarted());
            QTest::qWait(1000);
            QCOMPARE(sync.state(), QProcess::Running);
            writer.exec("COMMIT");
        }
        QVERIFY(sync.waitForFinished(60000));
        QCOMPARE(sync.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(sync.readAllStandardOutput()),
                 QString("alice: 1 added, 1 removed, 0 conflicts kept\n"));

        const auto rows = rows_of(window.pm().tree);  // not reloaded yet: mail still listed
        const auto mail =
            std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.service == "mail"; });
        QVERIFY(mail != rows.end());
        click_row(window.pm().tree, static_cast<int>(mail - rows.begin()));
        StderrCapture err;
        ModalAnswerer answerer;
        answerer.expect_box("Delete Record", "Are you sure you want to delete this record?");
        QTest::mouseClick(window.pm().delete_button, Qt::LeftButton);
        VERIFY_ANSWERED(answerer);
        QVERIFY2(err.text().contains("no longer as the list showed it"), qPrintable(err.text()));
        QStringList listed;
        for (const auto& r : rows_of(window.pm().tree)) {
            listed << r.service + " / " + r.username + " / " + r.password;
        }
        listed.sort();
        QCOMPARE(listed, p.a.listing()["alice"]);
        QCOMPARE(p.b.listing(), p.a.listing());
    }
};

TESSARINE_TEST_MAIN(TestSync)
#include "test_sync.moc"
