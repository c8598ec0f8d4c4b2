// The key folder and key file under a fresh home folder: creation with owner-only modes, reading an
// existing file untrimmed and unvalidated, never replacing it, and the failures (a folder, an
// unreadable file, a dangling link, a missing key folder).
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/exfat_mount.h"
#include "support/vault_fixture.h"
#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/key_file.h"
#include "vault/token_cipher.h"

namespace fs = std::filesystem;
using vault::TokenCipher;
using vault::VaultError;

namespace {

const QByteArray kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

unsigned mode_of(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

// The file's bytes, or a marker that no key file holds when it cannot be read.
QByteArray read_or_mark(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write_with_mode(const QString& path, const QByteArray& data, unsigned mode = 0600) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

struct FileId {
    ino_t ino = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileId id_of(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return {st.st_ino, st.st_mtim};
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets an environment variable for one scope, or unsets it (value nullptr), and puts it back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Bytes this process has read with read() and its kin so far.
qint64 bytes_read_so_far() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

}  // namespace

class TestKeyFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ::umask(022); }

    void paths_follow_home() {
        TempVault v;
        QCOMPARE(QString::fromStdString(vault::home_folder().string()), v.home());
        QCOMPARE(QString::fromStdString(vault::key_folder_path().string()), v.home() + "/.vault-key");
        QCOMPARE(QString::fromStdString(vault::key_file_path().string()), v.key_file());
    }

    void first_start_creates_folder_and_key_data() {
        QTest::addColumn<int>("umask_value");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 077") << 077;
    }
    void first_start_creates_folder_and_key() {
        QFETCH(int, umask_value);
        TempVault v;
        const mode_t old = ::umask(mode_t(umask_value));
        const QString folder = v.home() + "/.vault-key";
        QVERIFY(!QFileInfo::exists(folder));
        vault::create_vault_folder();
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(mode_of(folder), 0700u);
        QVERIFY(!QFileInfo::exists(v.key_file()));

        const std::string key = vault::load_or_generate_key();
        ::umask(old);
        QCOMPARE(key.size(), std::size_t(44));
        QCOMPARE(key.back(), '=');
        QVERIFY(key.find('\n') == std::string::npos);
        QCOMPARE(mode_of(v.key_file()), 0600u);
        QCOMPARE(read_or_mark(v.key_file()), QByteArray::fromStdString(key));
        QCOMPARE(vault::base64_url_decode(key)->size(), std::size_t(32));
        const TokenCipher c(key);
        QCOMPARE(vault::to_string(c.decrypt(c.encrypt(vault::as_bytes("k")))), std::string("k"));
        // the key file and nothing else: no temporary file left beside it
        QCOMPARE(entries(folder), QStringList{"encryption_key.key"});
    }

    void second_start_reads_same_key() {
        TempVault v;
        vault::create_vault_folder();
        const std::string first = vault::load_or_generate_key();
        const FileId before = id_of(v.key_file());
        const TokenCipher c1(first);
        const std::string token = c1.encrypt(vault::as_bytes("written before"));
        vault::create_vault_folder();  // runs at every start; changes nothing now
        const std::string second = vault::load_or_generate_key();
        QCOMPARE(second, first);
        QVERIFY(id_of(v.key_file()) == before);
        QCOMPARE(vault::to_string(TokenCipher(second).decrypt(token)), std::string("written before"));
    }

    void different_homes_get_different_keys() {
        std::string a, b;
        {
            TempVault v;
            vault::create_vault_folder();
            a = vault::load_or_generate_key();
        }
        {
            TempVault v;
            vault::create_vault_folder();
            b = vault::load_or_generate_key();
        }
        QVERIFY(a != b);
    }

    void existing_files_returned_as_they_are_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid_key");
        QTest::newRow("valid") << kKey << true;
        QTest::newRow("trailing newline") << kKey + "\n" << true;
        QTest::newRow("trailing crlf") << kKey + "\r\n" << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("missing pad") << kKey.left(43) << false;
        QTest::newRow("missing pad and newline") << kKey.left(43) + "\n" << false;
        const QByteArray raw = QByteArray::fromBase64(kKey, QByteArray::Base64UrlEncoding);
        QTest::newRow("31 bytes") << raw.left(31).toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("33 bytes") << (raw + "!").toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe", 4) << false;
        QTest::newRow("large") << QByteArray(100000, 'A') << false;
    }
    void existing_files_returned_as_they_are() {
        QFETCH(QByteArray, content);
        QFETCH(bool, valid_key);
        TempVault v;
        vault::create_vault_folder();
        write_with_mode(v.key_file(), content, 0644);  // a mode the program would not choose: kept
        const FileId before = id_of(v.key_file());
        const std::string key = vault::load_or_generate_key();
        QCOMPARE(QByteArray::fromStdString(key), content);  // untrimmed, unvalidated
        if (valid_key) {
            const TokenCipher c(key);
            const TokenCipher reference(kKey.toStdString());
            QCOMPARE(vault::to_string(c.decrypt(reference.encrypt(vault::as_bytes("same key")))),
                     std::string("same key"));
        } else {
            QVERIFY_THROWS_EXCEPTION(VaultError, TokenCipher c(key));
        }
        // the file stays exactly as it was, however invalid, and nothing new appears
        QVERIFY(id_of(v.key_file()) == before);
        QCOMPARE(read_or_mark(v.key_file()), content);
        QCOMPARE(mode_of(v.key_file()), 0644u);
        QCOMPARE(entries(v.home() + "/.vault-key"), QStringList{"encryption_key.key"});
        // and reading again gives the same
        QCOMPARE(QByteArray::fromStdString(vault::load_or_generate_key()), content);
    }

    // However large the file, no more than 64 MiB of it is read: a larger one fails at once.
    void key_file_read_to_64_mib_at_most_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("64 MiB, read whole") << (qint64{64} << 20);
        QTest::newRow("64 MiB and one byte") << (qint64{64} << 20) + 1;
        QTest::newRow("300 MiB") << (qint64{300} << 20);
    }
    void key_file_read_to_64_mib_at_most() {
        QFETCH(qint64, size);
        constexpr qint64 kCap = qint64{64} << 20;
        TempVault v;
        vault::create_vault_folder();
        QFile file(v.key_file());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));  // sparse: NUL bytes
        file.close();
        const qint64 before = bytes_read_so_far();
        QVERIFY(before >= 0);
        if (size <= kCap) {
            QCOMPARE(qint64(vault::load_or_generate_key().size()), size);
        } else {
            QVERIFY_THROWS_EXCEPTION(VaultError, vault::load_or_generate_key());
        }
        const qint64 read = bytes_read_so_far() - before;
        QVERIFY2(read <= kCap + (64 << 10), qPrintable(QString("%1 bytes read").arg(read)));
        QCOMPARE(QFileInfo(v.key_file()).size(), size);  // left as it was
    }

    // exFAT has no hard links, so the new key cannot be linked into place: the key file is then
    // created itself, exclusively, and an existing one is still never replaced.
    void key_file_on_a_filesystem_without_hard_links() {
        ExfatMount mount;
        if (mount.path().isEmpty())
            QSKIP(qPrintable("no exFAT filesystem to test on: " + mount.why_not()));
        write_with_mode(mount.path() + "/probe", "x");
        QVERIFY2(::link(QFile::encodeName(mount.path() + "/probe").constData(),
                        QFile::encodeName(mount.path() + "/probe-link").constData()) != 0,
                 "this filesystem has hard links: the test would prove nothing");
        EnvGuard home("HOME", QFile::encodeName(mount.path()).constData());
        vault::create_vault_folder();
        const std::string key = vault::load_or_generate_key();
        QCOMPARE(key.size(), std::size_t(44));
        QCOMPARE(vault::base64_url_decode(key)->size(), std::size_t(32));
        const QString key_file = mount.path() + "/.vault-key/encryption_key.key";
        QCOMPARE(read_or_mark(key_file), QByteArray::fromStdString(key));
        QCOMPARE(entries(mount.path() + "/.vault-key"), QStringList{"encryption_key.key"});
        QCOMPARE(vault::load_or_generate_key(), key);

        QVERIFY(QFile::remove(key_file));
        write_with_mode(key_file, kKey + "\n");
        QCOMPARE(QByteArray::fromStdString(vault::load_or_generate_key()), kKey + "\n");
    }

    void key_path_is_a_folder() {
        TempVault v;
        vault::create_vault_folder();
        QVERIFY(QDir().mkdir(v.key_file()));
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::load_or_generate_key());
        QVERIFY(QFileInfo(v.key_file()).isDir());
        QCOMPARE(entries(v.home() + "/.vault-key"), QStringList{"encryption_key.key"});
    }

    void unreadable_key_file() {
        TempVault v;
        vault::create_vault_folder();
        write_with_mode(v.key_file(), kKey, 0000);
        const FileId before = id_of(v.key_file());
        if (::geteuid() != 0) {
            QVERIFY_THROWS_EXCEPTION(VaultError, vault::load_or_generate_key());
        } else {
            // root reads any file: check it in a child that drops to an unprivileged account, with
            // the folders opened to it so that only the file's own mode stops the read
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody)
                QSKIP("running as root and there is no 'nobody' account to drop to");
            QCOMPARE(::chmod(QFile::encodeName(v.home()).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(v.home() + "/.vault-key").constData(), 0755), 0);
            const uid_t uid = nobody->pw_uid;
            const gid_t gid = nobody->pw_gid;
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                int code = 3;
                if (::setgid(gid) == 0 && ::setuid(uid) == 0) {
                    try {
                        (void)vault::load_or_generate_key();
                        code = 1;  // read it: the test failed
                    } catch (const VaultError&) {
                        code = 0;
                    } catch (...) {
                        code = 2;
                    }
                }
                ::_exit(code);
            }
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        QVERIFY(id_of(v.key_file()) == before);
        QCOMPARE(mode_of(v.key_file()), 0000u);
        QCOMPARE(read_or_mark(v.key_file()), kKey);  // as root; harmless otherwise (gives <unreadable>)
    }

    void dangling_link_is_not_replaced() {
        TempVault v;
        vault::create_vault_folder();
        const QString target = v.home() + "/elsewhere.key";
        QVERIFY(QFile::link(target, v.key_file()));
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::load_or_generate_key());
        QVERIFY(QFileInfo(v.key_file()).isSymLink());
        QCOMPARE(QFileInfo(v.key_file()).symLinkTarget(), target);
        QVERIFY(!QFileInfo::exists(target));  // nothing written through the link
        QCOMPARE(entries(v.home() + "/.vault-key"), QStringList{"encryption_key.key"});
    }

    void link_to_existing_key_is_read() {
        TempVault v;
        vault::create_vault_folder();
        const QString target = v.home() + "/elsewhere.key";
        write_with_mode(target, kKey);
        QVERIFY(QFile::link(target, v.key_file()));
        QCOMPARE(QByteArray::fromStdString(vault::load_or_generate_key()), kKey);
        QVERIFY(QFileInfo(v.key_file()).isSymLink());
    }

    void missing_key_folder_fails() {
        TempVault v;  // create_vault_folder not run: load_or_generate_key does not make the folder
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::load_or_generate_key());
        QVERIFY(!QFileInfo::exists(v.home() + "/.vault-key"));
        QCOMPARE(entries(v.home()), QStringList{});
    }

    void key_folder_is_a_file() {
        TempVault v;
        write_with_mode(v.home() + "/.vault-key", "not a folder");
        vault::create_vault_folder();  // leaves it alone
        QVERIFY(QFileInfo(v.home() + "/.vault-key").isFile());
        QCOMPARE(read_or_mark(v.home() + "/.vault-key"), QByteArray("not a folder"));
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::load_or_generate_key());
        QCOMPARE(read_or_mark(v.home() + "/.vault-key"), QByteArray("not a folder"));
    }

    void existing_folder_left_alone() {
        TempVault v;
        const QString folder = v.home() + "/.vault-key";
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        write_with_mode(folder + "/other", "x");
        vault::create_vault_folder();
        QCOMPARE(mode_of(folder), 0755u);
        QCOMPARE(entries(folder), QStringList{"other"});
        // and a new key in it still gets the owner-only mode
        const std::string key = vault::load_or_generate_key();
        QCOMPARE(key.size(), std::size_t(44));
        QCOMPARE(mode_of(v.key_file()), 0600u);
    }

    void dangling_link_as_folder_left_alone() {
        TempVault v;
        const QString folder = v.home() + "/.vault-key";
        QVERIFY(QFile::link(v.home() + "/nowhere", folder));
        vault::create_vault_folder();
        QVERIFY(QFileInfo(folder).isSymLink());
        QVERIFY(!QFileInfo::exists(v.home() + "/nowhere"));
    }

    void creates_missing_parents() {
        TempVault v;
        const QString home = v.home() + "/a/b/c";
        EnvGuard guard("HOME", QFile::encodeName(home).constData());
        QCOMPARE(QString::fromStdString(vault::home_folder().string()), home);
        vault::create_vault_folder();
        QVERIFY(QFileInfo(home + "/.vault-key").isDir());
        QCOMPARE(mode_of(home + "/.vault-key"), 0700u);
        const std::string key = vault::load_or_generate_key();
        QCOMPARE(read_or_mark(home + "/.vault-key/encryption_key.key"), QByteArray::fromStdString(key));
    }

    void home_fallback_data() {
        QTest::addColumn<bool>("unset");
        QTest::newRow("HOME unset") << true;
        QTest::newRow("HOME empty") << false;
    }
    void home_fallback() {
        QFETCH(bool, unset);
        const passwd* pw = ::getpwuid(::getuid());
        QVERIFY(pw && pw->pw_dir);
        const std::string account_home = pw->pw_dir;
        EnvGuard guard("HOME", unset ? nullptr : "");
        QCOMPARE(vault::home_folder().string(), account_home);
        QCOMPARE(vault::key_file_path().string(),
                 (fs::path(account_home) / ".vault-key" / "encryption_key.key").string());
    }
};

QTEST_APPLESS_MAIN(TestKeyFile)
#include "test_key_file.moc"
