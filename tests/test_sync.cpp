// tessarine-cli sync: the three-way merge as a table of cases, then machines sharing one vault key,
// each with its own home and working folder and its own copy of the sync folder, their snapshots
// carried between them in changing orders, until every vault lists the same records. Snapshots that
// cannot be merged, sync tools' conflict copies, refused folders, the dry run, and a window open on a
// vault while it is synced.

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "cli/sync/merge.h"
#include "cli/sync/snapshot_file.h"
#include "support/main_menu_session.h"
#include "support/sync_machines.h"
#include "support/test_main.h"

namespace {

using cli::sync::Counts;
using cli::sync::Credential;

// Records written "service|username|password"; a record named twice is held twice.
Counts counts(const QStringList& records) {
    Counts out;
    for (const QString& r : records) {
        const QStringList parts = r.split('|');
        ++out[{parts[0].toStdString(), parts[1].toStdString(), parts[2].toStdString()}];
    }
    return out;
}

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

// The snapshot `m` writes into `f`, named by the id in its state file.
QString snapshot_of(const Machine& m, const Folder& f) {
    const QString state = QString::fromUtf8(read_file(m.work() + "/.data/sync/state"));
    const QString id = QRegularExpression("^id ([0-9a-f]{32})$", QRegularExpression::MultilineOption)
                           .match(state)
                           .captured(1);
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
    void merge_data() {
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("here");
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("conflicts");
        const QString a = "s|u|p", a1 = "s|u|p1", a2 = "s|u|p2", x = "x|u|p", y = "y|v|q";
        using L = QStringList;
        QTest::newRow("added there") << L{} << L{x} << L{x, a} << L{a} << L{} << 0;
        QTest::newRow("added on both alike") << L{} << L{a} << L{a} << L{} << L{} << 0;
        QTest::newRow("first meeting adds only") << L{} << L{a, x} << L{x, y} << L{y} << L{} << 0;
        QTest::newRow("removed there, unchanged here") << L{a, x} << L{a, x} << L{x} << L{} << L{a} << 0;
        QTest::newRow("removed there, edited here") << L{a} << L{a1} << L{} << L{} << L{} << 0;
        QTest::newRow("edited there, removed here") << L{a} << L{} << L{a1} << L{a1} << L{} << 0;
        QTest::newRow("edited there") << L{a, x} << L{a, x} << L{a1, x} << L{a1} << L{a} << 0;
        QTest::newRow("edited on both alike") << L{a} << L{a1} << L{a1} << L{} << L{} << 0;
        QTest::newRow("edited on both otherwise") << L{a} << L{a1} << L{a2} << L{a2} << L{} << 1;
        QTest::newRow("added on both otherwise") << L{} << L{a1} << L{a2} << L{a2} << L{} << 1;
        QTest::newRow("removed on both") << L{a} << L{} << L{} << L{} << L{} << 0;
        QTest::newRow("changed here only") << L{a} << L{y} << L{a} << L{} << L{} << 0;
        QTest::newRow("one of two copies removed there") << L{a, a} << L{a, a} << L{a} << L{} << L{a} << 0;
        QTest::newRow("a second copy added there") << L{a} << L{a} << L{a, a} << L{a} << L{} << 0;
        QTest::newRow("a copy added on both") << L{a} << L{a, a} << L{a, a} << L{} << L{} << 0;
        QTest::newRow("service renamed there") << L{a, y} << L{a, y} << L{x, y} << L{x} << L{a} << 0;
        QTest::newRow("other accounts left alone") << L{a, y} << L{a, x, y} << L{a} << L{} << L{y} << 0;
    }
    void merge() {
        QFETCH(QStringList, base);
        QFETCH(QStringList, here);
        QFETCH(QStringList, there);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        QFETCH(int, conflicts);
        const cli::sync::Changes changes = cli::sync::merge(counts(base), counts(here), counts(there));
        QVERIFY(changes.added == counts(added));
        QVERIFY(changes.removed == counts(removed));
        QCOMPARE(changes.conflicts, conflicts);
        // Merging the result again changes nothing more.
        Counts merged = counts(here);
        for (const auto& [c, n] : changes.added) {
            merged[c] += n;
        }
        for (const auto& [c, n] : changes.removed) {
            if ((merged[c] -= n) == 0) {
                merged.erase(c);
            }
        }
        const auto again = cli::sync::merge(counts(base), merged, counts(there));
        QVERIFY(again.added.empty() && again.removed.empty());
    }

    // What a name in the sync folder is taken for: a vault's snapshot, a sync tool's conflict copy of
    // one, or nothing of ours (temporary files of the tools and of our own writes among them).
    void snapshot_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        const QString id = "0123456789abcdef0123456789abcdef";
        const int snapshot = cli::sync::NameKind::Snapshot, copy = cli::sync::NameKind::ConflictCopy,
                  other = cli::sync::NameKind::Other;
        QTest::newRow("snapshot") << "tessarine-" + id + ".snapshot" << snapshot;
        QTest::newRow("Syncthing conflict")
            << "tessarine-" + id + ".sync-conflict-20261221-101010-ABCDEFG.snapshot" << copy;
        QTest::newRow("Dropbox conflict")
            << "tessarine-" + id + " (Bob's conflicted copy 2026-12-21).snapshot" << copy;
        QTest::newRow("case conflict") << "tessarine-" + id + " (Case Conflict 1).snapshot" << copy;
        QTest::newRow("Syncthing temporary") << ".syncthing.tessarine-" + id + ".snapshot.tmp" << other;
        QTest::newRow("Syncthing temporary, Windows")
            << "~syncthing~tessarine-" + id + ".snapshot.tmp" << other;
        QTest::newRow("our temporary") << ".tessarine-" + id + ".snapshot.tmp-Ab12Cd" << other;
        QTest::newRow("id in capitals") << "tessarine-" + id.toUpper() + ".snapshot" << other;
        QTest::newRow("id too short") << "tessarine-" + id.left(31) + ".snapshot" << other;
        QTest::newRow("other ending") << "tessarine-" + id + ".snapshot.bak" << other;
        QTest::newRow("something else") << "tessarine-" + id + "-old.snapshot" << other;
    }
    void snapshot_names() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const cli::sync::NameKind found = cli::sync::classify_name(name.toStdString());
        QCOMPARE(int(found.kind), kind);
        QCOMPARE(QString::fromStdString(found.vault_id), kind == cli::sync::NameKind::Other
                                                             ? QString()
                                                             : QString("0123456789abcdef0123456789abcdef"));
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
        QVERIFY(a.remove("alice", "github", "al", "github-1"));
        a.add("alice", "github", "al", "github-A");
        QVERIFY(b.remove("alice", "github", "al", "github-1"));
        b.add("alice", "github", "al", "github-B");
        QVERIFY(b.remove("alice", "bank", "al", "bank-1"));
        b.add("alice", "bank", "al", "bank-B");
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

    // A machine set up from A's snapshot removes what it was given: when A first meets it, A takes
    // its own snapshot that B merged as their common ancestor, and removes the record too. A restored
    // older snapshot of B is then refused.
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
        VERIFY_SYNC(restored, 1);
        QVERIFY2(restored.err.contains("older than the snapshot of its vault merged last"),
                 qPrintable(restored.err));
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

    // A machine set up by copying the whole data folder shares the first one's id: once the two have
    // written different snapshots under it, the one that finds the other's there takes a new id and
    // merges the other as another vault.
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
        VERIFY_CLEAN(c.sync(fc.path()));
        carry(fc, fa);
        const CliRun noticed = a.sync(fa.path());
        VERIFY_SYNC(noticed, 0);
        QVERIFY2(noticed.err.contains(" was not written by this vault: another vault has its id"),
                 qPrintable(noticed.err));
        QCOMPARE(noticed.out, QString("alice: 1 added, 0 removed, 0 conflicts kept\n"));
        QVERIFY(snapshot_of(a, fa) != snapshot_of(c, fa));
        a.add("alice", "from-a", "aa", "a1");
        VERIFY_CLEAN(a.sync(fa.path()));
        carry(fa, fc);
        VERIFY_CLEAN(c.sync(fc.path()));
        QCOMPARE(c.listing(), a.listing());
        QCOMPARE(c.listing()["alice"].size(), 3);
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
                                      << "written by a newer Tessarine (snapshot format 2)";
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
        } else if (spoil == "newer") {
            bad.replace("tessarine-sync 1\n", "tessarine-sync 2\n");
        } else {
            bad = "some text\n";
        }
        const auto before = p.b.listing();
        write_file(p.fb.path() + "/" + name, bad);
        const CliRun skipped = p.b.sync(p.fb.path());
        VERIFY_SYNC(skipped, 1);
        QVERIFY2(skipped.err.contains(p.fb.path() + "/" + name + ": " + reason), qPrintable(skipped.err));
        QVERIFY2(skipped.err.contains("; skipped\n"), qPrintable(skipped.err));
        QVERIFY(QDir(p.b.work() + "/.data/sync").entryList({"incoming-*"}, QDir::Files).isEmpty());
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
