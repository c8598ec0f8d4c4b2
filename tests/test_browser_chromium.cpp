// Chromium's side of browser filling: Debian's chromium finds the host manifest that tessarine-cli
// browser-setup --chromium wrote, lets the KeePassXC-Browser extension's id through it, starts
// tessarine-browser-host, and the host passes the extension's message to the window in this process
// and its answer back. Debian's own package of the extension is of the older manifest version, which
// this Chromium no longer loads; the extension here is a probe of the newer kind under the same id
// (the public key of the installed package's manifest), which sends the protocol's first message
// (change-public-keys) and posts what comes back to a listener of this test. Skipped, saying why,
// when Chromium or the extension's package is not installed.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/cli_process.h"
#include "support/main_menu_session.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

const QString kPackagedManifest = "/usr/share/webext/keepassxc-browser/manifest.json";

// The POST bodies the probe sends, each read whole.
class Listener : public QObject {
public:
    Listener() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QJsonObject> bodies;

private:
    void read(QTcpSocket* socket) {
        buffers_[socket] += socket->readAll();
        const QByteArray& request = buffers_[socket];
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        qsizetype length = 0;
        for (const QByteArray& line : request.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (request.size() < end + 4 + length) {
            return;
        }
        bodies << QJsonDocument::fromJson(request.mid(end + 4, length)).object();
        socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        buffers_.remove(socket);
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace

class TestBrowserChromium : public ScreenTest {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> runtime_;

    void set_up() override {
        runtime_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
        const auto alice = add_profile(*pm().cipher_suite, "alice", "alice's master");
        enter_main_menu(pm(), alice);
    }
    void tear_down() override {
        qunsetenv("XDG_RUNTIME_DIR");
        runtime_.reset();
    }

private slots:
    void chromium_reaches_the_window_through_the_host() {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty() || !QFileInfo::exists(kPackagedManifest)) {
            QSKIP("chromium or webext-keepassxc-browser is not installed (./dev test installs both)");
        }
        QFile packaged(kPackagedManifest);
        QVERIFY(packaged.open(QIODevice::ReadOnly));
        const QString key = QJsonDocument::fromJson(packaged.readAll()).object().value("key").toString();
        QVERIFY2(!key.isEmpty(), "the packaged extension's manifest has no key");

        // browser-setup as a person runs it, the configuration folder pinned: Chromium's profile is in it.
        QTemporaryDir config;
        QProcessEnvironment env = cli_environment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_RUNTIME_DIR", runtime_->path());
        const CliRun setup = run_cli(TESSARINE_CLI, {"browser-setup", "--chromium"}, {}, env);
        QVERIFY2(setup.exit_code == 0, qPrintable(setup.err));

        Listener listener;
        QVERIFY(listener.port() != 0);
        QTemporaryDir probe;
        const QJsonObject manifest{{"manifest_version", 3},
                                   {"name", "KeePassXC-Browser protocol probe"},
                                   {"version", "1.0"},
                                   {"key", key},
                                   {"permissions", QJsonArray{"nativeMessaging"}},
                                   {"host_permissions", QJsonArray{"http://127.0.0.1/*"}},
                                   {"background", QJsonObject{{"service_worker", "worker.js"}}}};
        write_file(probe.path() + "/manifest.json", QJsonDocument(manifest).toJson());
        // The probe's service worker (fixtures/chromium_probe_worker.js) posts to this listener.
        write_file(probe.path() + "/worker.js", read_file(TESSARINE_FIXTURES_DIR "/chromium_probe_worker.js")
                                                    .replace("PORT", QByteArray::number(listener.port())));

        QProcess browser;
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        browser.setProcessEnvironment(env);
        browser.setProcessChannelMode(QProcess::MergedChannels);
        // Chromium's own sandbox needs user namespaces, which a container or root may not give it.
        browser.start(chromium, {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--user-data-dir=" + config.path() + "/chromium",
                                 "--load-extension=" + probe.path(), "about:blank"});
        QVERIFY(browser.waitForStarted());
        // The window answers from this event loop while the probe waits.
        const bool answered = QTest::qWaitFor([&] { return !listener.bodies.isEmpty(); }, 60000);
        browser.terminate();
        if (!browser.waitForFinished(10000)) {
            browser.kill();
            browser.waitForFinished();
        }
        const QString log = QString::fromUtf8(browser.readAll()).right(4000);
        QVERIFY2(answered, qPrintable("no word from the probe; Chromium wrote:\n" + log));

        // The window's answer: its own public key, and the nonce the probe sent, incremented.
        const QJsonObject body = listener.bodies.first();
        qInfo("the probe got: %s", QJsonDocument(body).toJson(QJsonDocument::Compact).constData());
        const QJsonObject answer = body.value("answer").toObject();
        QVERIFY2(!answer.isEmpty(), QJsonDocument(body).toJson().constData());
        QCOMPARE(answer.value("action").toString(), QString("change-public-keys"));
        QCOMPARE(answer.value("success").toString(), QString("true"));
        QCOMPARE(QByteArray::fromBase64(answer.value("publicKey").toString().toLatin1()).size(), 32);
        QByteArray nonce = QByteArray::fromBase64(body.value("sent_nonce").toString().toLatin1());
        QCOMPARE(nonce.size(), 24);
        for (char& byte : nonce) {  // little-endian, as libsodium's sodium_increment
            if (++byte != 0) {
                break;
            }
        }
        QCOMPARE(answer.value("nonce").toString(), QString::fromLatin1(nonce.toBase64()));
    }
};

TESSARINE_TEST_MAIN(TestBrowserChromium)

#include "test_browser_chromium.moc"
