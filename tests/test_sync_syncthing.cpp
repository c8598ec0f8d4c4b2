// tessarine-cli sync through the sync tool people run: two real Syncthing instances on this machine,
// each with its own home, listening on localhost only, with global and local discovery, relays, NAT
// traversal, usage and crash reporting and upgrades off, sharing one folder. Records added on each
// side reach the other vault after a sync on each side, and two machines that edit and sync while
// Syncthing carries their snapshots whenever it will end with the same records.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <tuple>

#include "support/sync_ids.h"
#include "support/sync_machines.h"
#include "support/vault_fixture.h"

namespace {

// A port nobody listens on now.
quint16 free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

const char kConfig[] = R"(<configuration version="36">
    <folder id="tessarine-vault" label="vault" path="%1" type="sendreceive" rescanIntervalS="2"
            fsWatcherEnabled="true" fsWatcherDelayS="1">
        <device id="%2"></device>
        <device id="%3"></device>
    </folder>
    <device id="%2" name="this"><address>dynamic</address></device>
    <device id="%3" name="other"><address>tcp://127.0.0.1:%5</address></device>
    <gui enabled="false"></gui>
    <options>
        <listenAddress>tcp://127.0.0.1:%4</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <urAccepted>-1</urAccepted>
        <crashReportingEnabled>false</crashReportingEnabled>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <startBrowser>false</startBrowser>
        <reconnectionIntervalS>1</reconnectionIntervalS>
    </options>
</configuration>
)";

// One Syncthing instance: its home, its device id, its folder, and the running program.
class Syncthing {
public:
    Syncthing() {
        QDir(folder()).mkpath(".stfolder");  // the marker Syncthing wants in a folder it shares
        QProcess generate;
        generate.start("syncthing", {"generate", "--home=" + home_.path(), "--no-default-folder"});
        generate.waitForFinished(60000);
        const QString said = generate.readAllStandardOutput() + generate.readAllStandardError();
        id_ = QRegularExpression("Device ID: ([A-Z0-9-]+)").match(said).captured(1);
        if (id_.isEmpty()) {
            qWarning("syncthing generate said: %s", qPrintable(said));
        }
    }
    ~Syncthing() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    QString id() const { return id_; }
    QString folder() const { return folder_.path(); }
    QString log() { return log_ += QString::fromUtf8(process_.readAll()); }

    void start(const Syncthing& other, quint16 port, quint16 other_port) {
        write_file(home_.path() + "/config.xml",
                   QString(kConfig).arg(folder(), id_, other.id_).arg(port).arg(other_port).toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        env.insert("STNODEFAULTFOLDER", "1");
        env.insert("STNOUPGRADE", "1");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("syncthing", {"serve", "--home=" + home_.path(), "--no-browser", "--no-restart",
                                     "--no-upgrade", "--skip-port-probing"});
        process_.waitForStarted();
    }

private:
    QTemporaryDir home_;
    QTemporaryDir folder_;
    QString id_;
    QProcess process_;
    QString log_;
};

// Waits, up to two minutes, until `folder` holds `name` with exactly these bytes.
bool arrives(const QString& folder, const QString& name, const QByteArray& bytes) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes) {
            return true;
        }
        QTest::qWait(200);
    }
    return false;
}

// The snapshot a machine writes into its folder.
QString own_snapshot(const Machine& m) {
    return "tessarine-" + vault_id_of(m) + ".snapshot";
}

// Two machines, each with its Syncthing, sharing one folder.
struct Pair {
    const std::string key = vault::TokenCipher::generate_key_text();
    Machine a{key}, b{key};
    Syncthing sa, sb;
    Pair() {
        const quint16 pa = free_port(), pb = free_port();
        sa.start(sb, pa, pb);
        sb.start(sa, pb, pa);
    }
    QString logs() { return sa.log() + sb.log(); }
};

}  // namespace

class TestSyncSyncthing : public QObject {
    Q_OBJECT

    FoldersKept kept_;

private slots:
    void records_cross_through_syncthing() {
        if (QStandardPaths::findExecutable("syncthing").isEmpty()) {
            QSKIP("syncthing is not installed (./dev test installs Debian's syncthing)");
        }
        Pair pair;
        Machine &a = pair.a, &b = pair.b;
        Syncthing &sa = pair.sa, &sb = pair.sb;
        QVERIFY(!sa.id().isEmpty() && !sb.id().isEmpty());

        a.add_profile("alice", "pw");
        a.add("alice", "from-a", "al", "pa");
        QCOMPARE(a.sync(sa.folder()).exit_code, 0);
        const QString a_file = own_snapshot(a);
        QVERIFY2(arrives(sb.folder(), a_file, read_file(sa.folder() + "/" + a_file)),
                 qPrintable(sa.log() + sb.log()));

        const CliRun b_gets = b.sync(sb.folder());
        QCOMPARE(b_gets.exit_code, 0);
        QVERIFY2(b_gets.out.startsWith("alice: 1 added"), qPrintable(b_gets.out + b_gets.err));
        b.add("alice", "from-b", "bo", "pb");
        QCOMPARE(b.sync(sb.folder()).exit_code, 0);
        const QString b_file = own_snapshot(b);
        QVERIFY2(arrives(sa.folder(), b_file, read_file(sb.folder() + "/" + b_file)),
                 qPrintable(sa.log() + sb.log()));

        const CliRun a_gets = a.sync(sa.folder());
        QCOMPARE(a_gets.exit_code, 0);
        QCOMPARE(a_gets.out, QString("alice: 1 added, 0 removed, 0 conflicts kept\n"));
        QCOMPARE(a.listing(), b.listing());
        QCOMPARE(a.listing()["alice"], (QStringList{"from-a / al / pa", "from-b / bo / pb"}));
        // Nothing but the two snapshots and Syncthing's marker went through the folder. (a's merge
        // rewrote its snapshot, so Syncthing may still be carrying it across in a temporary file of
        // its own: the folder is looked at until that transfer is over.)
        QStringList expected{".stfolder", a_file, b_file};
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(sb.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected,
            30000);
    }

    // Both machines change their records and sync, round after round, while Syncthing carries each
    // snapshot across whenever it gets to it: some runs see the other's latest, some an older one,
    // some none. Each machine adds a record a round, edits the one of the round before and removes
    // the one of two rounds before; once both have synced after the last snapshots crossed, both
    // list exactly what the two did.
    void both_edit_while_syncthing_delivers() {
        if (QStandardPaths::findExecutable("syncthing").isEmpty()) {
            QSKIP("syncthing is not installed (./dev test installs Debian's syncthing)");
        }
        Pair pair;
        pair.a.add_profile("alice", "pw");
        QCOMPARE(pair.a.sync(pair.sa.folder()).exit_code, 0);
        QVERIFY2(arrives(pair.sb.folder(), own_snapshot(pair.a),
                         read_file(pair.sa.folder() + "/" + own_snapshot(pair.a))),
                 qPrintable(pair.logs()));
        QCOMPARE(pair.b.sync(pair.sb.folder()).exit_code, 0);
        constexpr int kRounds = 8;
        const auto name = [](const char* who, int round) { return QString("%1-%2").arg(who).arg(round); };
        for (int round = 0; round < kRounds; ++round) {
            for (auto [who, m, folder] :
                 {std::tuple{"a", &pair.a, pair.sa.folder()}, std::tuple{"b", &pair.b, pair.sb.folder()}}) {
                m->add("alice", name(who, round), "u", "new");
                if (round >= 1) {
                    QVERIFY(m->edit("alice", name(who, round - 1), "u", "new", "edited"));
                }
                if (round >= 2) {
                    QVERIFY(m->remove("alice", name(who, round - 2), "u", "edited"));
                }
                const CliRun run = m->sync(folder);
                QVERIFY2(run.exit_code == 0 || run.err.contains("incomplete"), qPrintable(run.err));
                QTest::qWait(150 + 100 * (round % 3));
            }
        }
        for (int settle = 0; settle < 2; ++settle) {
            QCOMPARE(pair.a.sync(pair.sa.folder()).exit_code, 0);
            const QString a_file = own_snapshot(pair.a);
            QVERIFY2(arrives(pair.sb.folder(), a_file, read_file(pair.sa.folder() + "/" + a_file)),
                     qPrintable(pair.logs()));
            QCOMPARE(pair.b.sync(pair.sb.folder()).exit_code, 0);
            const QString b_file = own_snapshot(pair.b);
            QVERIFY2(arrives(pair.sa.folder(), b_file, read_file(pair.sb.folder() + "/" + b_file)),
                     qPrintable(pair.logs()));
        }
        QCOMPARE(pair.a.sync(pair.sa.folder()).exit_code, 0);
        QStringList expected;
        for (const char* who : {"a", "b"}) {
            expected << name(who, kRounds - 2) + " / u / edited" << name(who, kRounds - 1) + " / u / new";
        }
        expected.sort();
        QCOMPARE(pair.a.listing().value("alice"), expected);
        QCOMPARE(pair.b.listing().value("alice"), expected);
    }
};

QTEST_GUILESS_MAIN(TestSyncSyncthing)
#include "test_sync_syncthing.moc"
