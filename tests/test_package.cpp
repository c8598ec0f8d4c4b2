// The Debian package that CPack made from this tree (the package_build fixture): its control fields,
// its files and their owners and modes, lintian's verdict, the desktop metadata it ships, and a whole
// install, start and purge with the real dpkg.
//
// dpkg installs into a throwaway folder with a database of its own (--instdir, --admindir), never into
// the machine's: other work on the machine uses that database at the same time, and a test that stops
// half-way must not leave a package installed. The folder starts empty, so after the purge it must be
// empty again. Whether the dependencies resolve on this system is asked of apt, in simulation.

#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "support/child_process.h"

namespace {

const QString kAppId = TESSARINE_APP_ID;
const QString kVersion = TESSARINE_VERSION;       // the upstream version, as the project gives it
const QString kPackageVersion = kVersion + "-1";  // with the package's Debian revision

struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& args, const QString& folder = QString()) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = program + " did not finish";
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString diagnostic(const QString& what, const Run& r) {
    return QString("%1 (exit %2):\n%3%4").arg(what).arg(r.exit_code).arg(r.out, r.err);
}

// Every file and folder under root, as paths relative to it.
QStringList tree(const QString& root) {
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

// The text of the first element with this name, or of its attribute when one is named.
QString first_in_xml(const QString& file, const QString& element, const QString& attribute = QString()) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element) {
            return attribute.isEmpty() ? xml.readElementText().trimmed()
                                       : xml.attributes().value(attribute).toString();
        }
    }
    return QString();
}

}  // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QString deb_;
    QTemporaryDir unpacked_;  // the package's files, as dpkg-deb -x lays them out
    QStringList programs_;    // what the package puts in usr/bin

    QString field(const QString& name) { return run("dpkg-deb", {"--field", deb_, name}).out.trimmed(); }
    QString unpacked(const QString& path) const { return unpacked_.path() + "/" + path; }

private slots:
    void initTestCase() {
        for (const char* tool : {"dpkg-deb", "dpkg", "apt-get", "lintian", "appstreamcli",
                                 "desktop-file-validate", "readelf", "ldd", "gzip"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(QString("%1 is not installed (./dev test installs it)").arg(tool)));
        }
        const QStringList debs = QDir(TESSARINE_PACKAGE_DIR).entryList({"tessarine_*.deb"}, QDir::Files);
        QVERIFY2(debs.size() == 1,
                 qPrintable("expected one package in " TESSARINE_PACKAGE_DIR ", found " + debs.join(", ")));
        deb_ = QString(TESSARINE_PACKAGE_DIR) + "/" + debs.first();
        QVERIFY(unpacked_.isValid());
        const Run x = run("dpkg-deb", {"-x", deb_, unpacked_.path()});
        QVERIFY2(x.exit_code == 0, qPrintable(diagnostic("dpkg-deb -x", x)));
        programs_ = QDir(unpacked("usr/bin")).entryList(QDir::Files);
    }

    void control_field_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("package") << "Package"
                                 << "tessarine";
        QTest::newRow("version") << "Version" << QRegularExpression::escape(kPackageVersion);
        QTest::newRow("architecture")
            << "Architecture" << run("dpkg", {"--print-architecture"}).out.trimmed();
        QTest::newRow("section") << "Section"
                                 << "utils";
        QTest::newRow("priority") << "Priority"
                                  << "optional";
        QTest::newRow("maintainer") << "Maintainer"
                                    << "[^<>]+ <[^@<>\\s]+@[^@<>\\s]+\\.[a-z]+>";
        QTest::newRow("homepage") << "Homepage"
                                  << "https://\\S+";
        // A synopsis and an extended description of several lines, as Debian's policy wants them.
        QTest::newRow("description") << "Description"
                                     << "[a-z][^\\n]{10,79}(\\n [^\\n]{1,79}){4,}";
    }
    void control_field() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        const QString value = field(name);
        QVERIFY2(QRegularExpression("\\A(?:" + pattern + ")\\z").match(value).hasMatch(),
                 qPrintable(name + ": " + value));
    }

    // Whether every symbol the packaged programs take from `package` is, by its symbols file, in
    // every version of it: then dpkg-shlibdeps rightly names no version.
    bool in_every_version(const QString& package) {
        QFile symbols("/var/lib/dpkg/info/" + package + ":amd64.symbols");
        if (!symbols.open(QIODevice::ReadOnly)) {
            return false;
        }
        QHash<QString, QString> since;  // symbol name -> the version that brought it
        for (const QString& line : QString::fromUtf8(symbols.readAll()).split('\n')) {
            const QStringList cols = line.trimmed().split(' ');
            if (line.startsWith(' ') && cols.size() >= 2) {
                since[cols[0].section('@', 0, 0)] = cols[1];
            }
        }
        int used = 0;
        for (const QString& program : programs_) {
            const Run dynamic = run("objdump", {"-T", unpacked("usr/bin/" + program)});
            for (const QString& line : dynamic.out.split('\n')) {
                const QString name = line.section(' ', -1);
                if (line.contains("*UND*") && since.contains(name)) {
                    ++used;
                    if (since[name] != "0") {
                        return false;
                    }
                }
            }
        }
        return used > 0;
    }

    // Depends must name the package of every shared library that a packaged program links directly.
    void depends_cover_every_linked_library() {
        const QString depends = field("Depends");
        QStringList depended;
        for (const QString& clause : depends.split(',', Qt::SkipEmptyParts)) {
            depended << clause.trimmed().section(' ', 0, 0).section(':', 0, 0);
            QVERIFY2(clause.contains("(>=") || in_every_version(depended.last()),
                     qPrintable("no version from the library's symbols: " + clause));
        }
        QVERIFY(!programs_.isEmpty());
        for (const QString& program : programs_) {
            const QString binary = unpacked("usr/bin/" + program);
            const Run elf = run("readelf", {"-d", binary});
            const Run ldd = run("ldd", {binary});
            QVERIFY2(elf.exit_code == 0 && ldd.exit_code == 0, qPrintable(elf.err + ldd.err));
            const QRegularExpression needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
            int libraries = 0;
            for (const auto& m : needed.globalMatch(elf.out)) {
                const QString soname = m.captured(1);
                const auto resolved =
                    QRegularExpression(QRegularExpression::escape(soname) + R"( => (\S+))").match(ldd.out);
                QVERIFY2(resolved.hasMatch(), qPrintable(soname + " is not found on this system"));
                const QFileInfo library(resolved.captured(1));
                const QString pattern = "*/" + library.dir().dirName() + "/" + soname;
                const Run owner = run("dpkg-query", {"--search", pattern});
                QVERIFY2(owner.exit_code == 0, qPrintable(diagnostic("dpkg-query -S " + pattern, owner)));
                const QString package = owner.out.section(':', 0, 0).trimmed();
                QVERIFY2(depended.contains(package), qPrintable(program + " links " + soname + " of " +
                                                                package + "; Depends: " + depends));
                ++libraries;
            }
            // The browser host links libsodium and the C and C++ run-time alone; the others far more.
            const int fewest = program == "tessarine-browser-host" ? 4 : 5;
            QVERIFY2(libraries >= fewest, qPrintable(program + ": too few libraries read from " + elf.out));
        }
    }

    void ships_file_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "usr/bin/tessarine";
        QTest::newRow("logo") << "usr/share/tessarine/src/logo.png";
        QTest::newRow("desktop entry") << "usr/share/applications/" + kAppId + ".desktop";
        QTest::newRow("metainfo") << "usr/share/metainfo/" + kAppId + ".metainfo.xml";
        QTest::newRow("icon") << "usr/share/icons/hicolor/256x256/apps/" + kAppId + ".png";
        QTest::newRow("scalable icon") << "usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg";
        QTest::newRow("copyright") << "usr/share/doc/tessarine/copyright";
        QTest::newRow("changelog") << "usr/share/doc/tessarine/changelog.Debian.gz";
        QTest::newRow("manual page") << "usr/share/man/man1/tessarine.1.gz";
        QTest::newRow("browser host") << "usr/bin/tessarine-browser-host";
        QTest::newRow("the browser host's manual page") << "usr/share/man/man1/tessarine-browser-host.1.gz";
        if (TESSARINE_HAS_CLI) {
            QTest::newRow("command-line tool") << "usr/bin/tessarine-cli";
            QTest::newRow("its manual page") << "usr/share/man/man1/tessarine-cli.1.gz";
            QTest::newRow("sync service") << "usr/lib/systemd/user/tessarine-sync.service";
            QTest::newRow("sync timer") << "usr/lib/systemd/user/tessarine-sync.timer";
            QTest::newRow("its bash completion") << "usr/share/bash-completion/completions/tessarine-cli";
            QTest::newRow("its zsh completion") << "usr/share/zsh/vendor-completions/_tessarine-cli";
            QTest::newRow("its fish completion") << "usr/share/fish/vendor_completions.d/tessarine-cli.fish";
            QTest::newRow("its word list") << "usr/share/tessarine/eff_large_wordlist.txt";
        }
    }
    void ships_file() {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(unpacked(path)).isFile(), qPrintable(path));
    }

    // No browser's host manifest is installed for every user: the extension's host name is KeePassXC's
    // too, and only browser-setup, run by the person, points a browser at Tessarine.
    void takes_no_browser_from_another_manager() {
        const Run contents = run("dpkg-deb", {"--contents", deb_});
        QVERIFY2(contents.exit_code == 0, qPrintable(diagnostic("dpkg-deb --contents", contents)));
        QVERIFY(contents.out.contains("./usr/bin/tessarine-browser-host"));
        QVERIFY2(!contents.out.contains("native-messaging-hosts") &&
                     !contents.out.contains("NativeMessagingHosts"),
                 qPrintable(contents.out));
    }

    // The sync service starts a program of the package, by the name systemd finds in /usr/bin, with the
    // folder and the vault from the user's environment file; the timer starts the service.
    void sync_units_start_a_packaged_program() {
        if (!TESSARINE_HAS_CLI)
            QSKIP("no command-line tool in this build");
        QFile service(unpacked("usr/lib/systemd/user/tessarine-sync.service"));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        const auto exec =
            QRegularExpression("^ExecStart=(\\S+) (.*)$", QRegularExpression::MultilineOption).match(text);
        QVERIFY2(exec.hasMatch() && programs_.contains(exec.captured(1)), qPrintable(text));
        QVERIFY(exec.captured(2).contains("sync ${TESSARINE_SYNC_FOLDER}"));
        QVERIFY(text.contains("\nEnvironmentFile=%h/.config/tessarine/sync.env\n"));
        QFile timer(unpacked("usr/lib/systemd/user/tessarine-sync.timer"));
        QVERIFY(timer.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(timer.readAll()).contains("\nWantedBy=timers.target\n"));
    }

    // As dpkg-deb lists them: every entry under usr/ (beside the top folder), owned by root, programs and
    // folders 0755, the rest 0644, no links.
    void files_are_root_owned_with_standard_modes() {
        const Run contents = run("dpkg-deb", {"--contents", deb_});
        QVERIFY2(contents.exit_code == 0, qPrintable(diagnostic("dpkg-deb --contents", contents)));
        const QStringList lines = contents.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 10);
        for (const QString& line : lines) {
            const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
            QVERIFY2(cols.size() == 6, qPrintable(line));
            const QString& mode = cols[0];
            const QString& path = cols[5];
            QVERIFY2(cols[1] == "root/root", qPrintable(line));
            QVERIFY2(path == "./" || path.startsWith("./usr/"), qPrintable(line));
            const bool program = path.startsWith("./usr/bin/") && !path.endsWith('/');
            const QString want = path.endsWith('/') ? "drwxr-xr-x" : program ? "-rwxr-xr-x" : "-rw-r--r--";
            QVERIFY2(mode == want, qPrintable(line + " (want " + want + ")"));
        }
    }

    void lintian_reports_no_errors() {
        const Run lintian = run("lintian", {"--display-info", "--pedantic", deb_});
        for (const QString& tag : lintian.out.split('\n', Qt::SkipEmptyParts))
            qInfo("lintian: %s", qPrintable(tag));
        QVERIFY2(lintian.exit_code == 0, qPrintable(diagnostic("lintian", lintian)));
        QVERIFY2(
            !QRegularExpression("^E: ", QRegularExpression::MultilineOption).match(lintian.out).hasMatch(),
            qPrintable(lintian.out));
        // Its manual-page checks (groff messages, whatis entries, spelling and the like) find nothing.
        QVERIFY2(!lintian.out.contains("usr/share/man/"), qPrintable(lintian.out));
    }

    void desktop_metadata_validates() {
        const QString metainfo = unpacked("usr/share/metainfo/" + kAppId + ".metainfo.xml");
        const QString entry = unpacked("usr/share/applications/" + kAppId + ".desktop");
        const Run appstream = run("appstreamcli", {"validate", "--no-net", metainfo});
        QVERIFY2(appstream.exit_code == 0, qPrintable(diagnostic("appstreamcli validate", appstream)));
        const Run desktop = run("desktop-file-validate", {entry});
        QVERIFY2(desktop.exit_code == 0 && !desktop.out.contains("error:"),
                 qPrintable(diagnostic("desktop-file-validate", desktop)));
    }

    // The catalogue finds the desktop entry by the id, the desktop entry the icon and the program.
    void metadata_names_one_id() {
        const QString metainfo = unpacked("usr/share/metainfo/" + kAppId + ".metainfo.xml");
        QCOMPARE(first_in_xml(metainfo, "id"), kAppId);
        QCOMPARE(first_in_xml(metainfo, "launchable"), kAppId + ".desktop");
        QCOMPARE(first_in_xml(metainfo, "binary"), QString("tessarine"));
        QSettings entry(unpacked("usr/share/applications/" + kAppId + ".desktop"), QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QCOMPARE(entry.value("Icon").toString(), kAppId);
        QCOMPARE(entry.value("Exec").toString(), QString("tessarine"));
    }

    // The screenshot the catalogue shows is the one kept in the tree, at the size the metainfo states.
    void screenshot_is_in_the_tree() {
        const QString metainfo = unpacked("usr/share/metainfo/" + kAppId + ".metainfo.xml");
        const QString url = first_in_xml(metainfo, "image");
        const QString in_tree = "data/screenshots/main-menu.png";
        QVERIFY2(url.startsWith("https://") && url.endsWith("/" + in_tree), qPrintable(url));
        QImageReader image(QString(TESSARINE_SOURCE_DIR) + "/" + in_tree);
        QCOMPARE(image.format(), QByteArray("png"));
        QCOMPARE(image.size(), QSize(first_in_xml(metainfo, "image", "width").toInt(),
                                     first_in_xml(metainfo, "image", "height").toInt()));
    }

    // The newest changelog entry and the newest release of the metainfo name the version being packaged,
    // and the copyright file carries the project's licence word for word.
    void documents_match_the_package() {
        const Run changelog = run("gzip", {"-dc", unpacked("usr/share/doc/tessarine/changelog.Debian.gz")});
        QVERIFY2(changelog.exit_code == 0, qPrintable(changelog.err));
        QCOMPARE(changelog.out.section('\n', 0, 0).section(')', 0, 0), "tessarine (" + kPackageVersion);
        const QString metainfo = unpacked("usr/share/metainfo/" + kAppId + ".metainfo.xml");
        QCOMPARE(first_in_xml(metainfo, "release", "version"), kVersion);

        QFile copyright(unpacked("usr/share/doc/tessarine/copyright"));
        QFile license(QString(TESSARINE_SOURCE_DIR) + "/LICENSE");
        QVERIFY(copyright.open(QIODevice::ReadOnly) && license.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(copyright.readAll());
        QVERIFY(
            text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QStringList body = QString::fromUtf8(license.readAll()).split('\n').mid(4);  // past title, copyright
        while (!body.isEmpty() && body.last().isEmpty())
            body.removeLast();
        for (QString& line : body)
            line = line.isEmpty() ? " ." : " " + line;
        QVERIFY2(text.contains("\nLicense: Expat\n" + body.join('\n') + "\n"), qPrintable(text));
    }

    // Recommends brings Qt's Wayland platform plugin, which the Depends of the linked libraries do not:
    // a recommendation, since the window also opens through XWayland.
    void recommends_the_wayland_platform_plugin() {
        const QStringList recommends = field("Recommends").split(QRegularExpression("\\s*,\\s*"));
        QVERIFY2(recommends.contains("qt6-wayland"), qPrintable(field("Recommends")));
        QVERIFY2(!field("Depends").contains("qt6-wayland"), qPrintable(field("Depends")));
        const Run files = run("dpkg-query", {"-L", "qt6-wayland"});
        QVERIFY2(files.exit_code == 0, qPrintable(diagnostic("dpkg-query -L qt6-wayland", files)));
        QVERIFY2(files.out.contains(QRegularExpression("/qt6/plugins/platforms/libqwayland-\\w+\\.so\\n")),
                 qPrintable(files.out));
    }

    void dependencies_resolve_on_this_system() {
        // No lock: a simulation changes nothing, and others may be using apt right now.
        const Run apt = run("apt-get", {"--simulate", "-o", "Debug::NoLocking=1", "install", deb_});
        QVERIFY2(apt.exit_code == 0, qPrintable(diagnostic("apt-get --simulate install", apt)));
        QVERIFY2(apt.out.contains("Inst tessarine (" + kPackageVersion), qPrintable(apt.out));
    }

    void installs_starts_from_anywhere_and_purges_clean() {
        QTemporaryDir scratch;
        const QString root = scratch.path() + "/root";
        const QString admin = scratch.path() + "/admin";
        QVERIFY(QDir().mkpath(root) && QDir().mkpath(admin + "/info") && QDir().mkpath(admin + "/updates"));
        QFile status(admin + "/status");
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.close();
        // The libraries come from this system (checked by dependencies_resolve_on_this_system), not from
        // the empty folder: dpkg is told to go ahead without them. --force-not-root lets the same run
        // work for a user without root, whose dpkg then leaves the files to that user.
        const QStringList dpkg = {"--instdir=" + root, "--admindir=" + admin,
                                  "--log=" + scratch.path() + "/dpkg.log", "--force-not-root"};

        const Run install = run("dpkg", dpkg + QStringList{"--force-depends", "--install", deb_});
        QVERIFY2(install.exit_code == 0, qPrintable(diagnostic("dpkg --install", install)));
        QCOMPARE(
            run("dpkg-query", {"--admindir=" + admin, "-W", "-f", "${Status} ${Version}", "tessarine"}).out,
            "install ok installed " + kPackageVersion);
        const QStringList listed =
            run("dpkg-query", {"--admindir=" + admin, "-L", "tessarine"}).out.split('\n');
        QVERIFY(listed.contains("/usr/bin/tessarine"));
        for (const QString& path : listed) {
            if (!path.isEmpty() && path != "/.")
                QVERIFY2(QFileInfo::exists(root + path), qPrintable(path));
        }

        start_installed_program(root);
        if (QTest::currentTestFailed())
            return;

        const Run purge = run("dpkg", dpkg + QStringList{"--purge", "tessarine"});
        QVERIFY2(purge.exit_code == 0, qPrintable(diagnostic("dpkg --purge", purge)));
        QVERIFY2(tree(root).isEmpty(), qPrintable("left behind: " + tree(root).join(", ")));
        const Run gone = run("dpkg-query", {"--admindir=" + admin, "-W", "tessarine"});
        QVERIFY2(gone.exit_code != 0, qPrintable(gone.out));
    }

private:
    // The installed program, started from a folder of its own, finds its logo in the package's data
    // folder and gets past it to the vault; with that one file set aside it does not start.
    void start_installed_program(const QString& root) {
        QTemporaryDir home, work, runtime;
        const QProcessEnvironment env = offscreen_environment(home.path(), runtime.path());
        const ShortRun app = run_briefly(root + "/usr/bin/tessarine", env, work.path());
        QVERIFY(app.started);
        const QString& errors = app.standard_error;
        QVERIFY2(app.stayed_up, qPrintable("the installed program did not stay up: " + errors));
        QVERIFY2(!errors.contains("tessarine:"), qPrintable(errors));
        QVERIFY(QFileInfo(work.path() + "/.data/vault.db").isFile());
        QVERIFY(QFileInfo(home.path() + "/.vault-key/encryption_key.key").isFile());

        const QString logo = root + "/usr/share/tessarine/src/logo.png";
        QVERIFY(QFile::rename(logo, logo + ".aside"));
        QProcess without_logo;
        without_logo.setProcessEnvironment(env);
        without_logo.setWorkingDirectory(work.path());
        without_logo.start(root + "/usr/bin/tessarine", {});
        const bool stopped = without_logo.waitForFinished(30000);
        if (!stopped) {
            without_logo.kill();
            without_logo.waitForFinished();
        }
        QVERIFY(QFile::rename(logo + ".aside", logo));
        QVERIFY2(stopped, "the installed program started without its logo");
        QCOMPARE(without_logo.exitStatus(), QProcess::NormalExit);
        QVERIFY(without_logo.exitCode() != 0);
        const QString said = QString::fromUtf8(without_logo.readAllStandardError());
        QVERIFY2(said.contains("cannot read the logo image"), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
