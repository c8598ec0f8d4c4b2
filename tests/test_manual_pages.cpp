// The manual pages as man and lintian read them: groff finds nothing to warn about, man's own
// warnings (what lintian reports as groff-message) are none, lexgrog reads the NAME line (lintian's
// whatis check), and every line as rendered keeps its brackets together: a tag that breaks across
// .TP, or options run together by .BI, shows as a line with a bracket left open or as "][".

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

struct Run {
    int exit_code = -1;
    QString out, err;
};

Run run(const QString& program, const QStringList& args, const QStringList& env = {}) {
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        qFatal("%s is missing: ./dev installs groff, man-db and lintian", qPrintable(program));
    }
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env) {
        e.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString page(const QString& name) {
    return QStringLiteral(TESSARINE_SOURCE_DIR "/data/") + name;
}

}  // namespace

class TestManualPages : public QObject {
    Q_OBJECT

private slots:
    void render_without_warnings_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("tessarine") << "tessarine.1";
        QTest::newRow("tessarine-cli") << "tessarine-cli.1";
        QTest::newRow("tessarine-browser-host") << "tessarine-browser-host.1";
    }
    void render_without_warnings() {
        QFETCH(QString, name);
        const Run groff = run("groff", {"-ww", "-z", "-man", page(name)});
        QCOMPARE(groff.err, QString());
        QCOMPARE(groff.exit_code, 0);

        // The command lintian's manual-page check runs; anything on its standard error is a tag.
        const Run man = run("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page(name)},
                            {"LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80"});
        QCOMPARE(man.err, QString());
        QCOMPARE(man.exit_code, 0);

        const Run whatis = run("lexgrog", {page(name)});
        QVERIFY2(whatis.exit_code == 0 && whatis.out.contains(" - "), qPrintable(whatis.out + whatis.err));
    }

    void render_data() { render_without_warnings_data(); }
    // Wide enough that no line is wrapped, so every tag stands whole on its line.
    void render() {
        QFETCH(QString, name);
        const Run man =
            run("man", {"-l", page(name)}, {"LC_ALL=C.UTF-8", "MANWIDTH=250", "MAN_KEEP_FORMATTING="});
        QCOMPARE(man.exit_code, 0);
        for (const QString& line : man.out.split('\n')) {
            QVERIFY2(line.count('[') == line.count(']') && !line.contains("]["), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(TestManualPages)

#include "test_manual_pages.moc"
