// The completion scripts the build makes and the package installs, run in the real shells (bash and
// fish; zsh's read and syntax-checked), against the commands and options tessarine-cli's own --help
// lists: every one offered, none that does not exist.

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace {

using Words = QSet<QString>;

const QString kBash = TESSARINE_COMPLETION_DIR "/tessarine-cli";
const QString kZsh = TESSARINE_COMPLETION_DIR "/_tessarine-cli";
const QString kFish = TESSARINE_COMPLETION_DIR "/tessarine-cli.fish";

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(' ')),
                 p.readAllStandardError().constData());
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The names --help lists in one of its sections ("Options:", "Subcommands:").
Words help_section(const QString& help, const QString& section, bool options) {
    Words words;
    bool inside = false;
    for (const QString& line : help.split('\n')) {
        if (!line.startsWith(' ')) {
            inside = line.trimmed() == section;
            continue;
        }
        const QString first = line.trimmed().section(' ', 0, 0);
        if (!inside || first.isEmpty()) {
            continue;
        }
        for (const QString& name : first.split(',')) {
            if (!options || name.startsWith('-')) {
                words.insert(name);
            }
        }
    }
    return words;
}

Words split_words(const QString& out) {
    Words words;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        words.insert(line.section('\t', 0, 0));
    }
    return words;
}

// What bash's completion offers for the words typed so far, the last one being completed.
Words bash_offers(const QStringList& typed) {
    QStringList quoted;
    for (const QString& w : typed) {
        quoted << "'" + w + "'";
    }
    const QString script = QString(
                               "source '%1'; COMP_WORDS=(tessarine-cli %2); COMP_CWORD=%3; _tessarine_cli; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"")
                               .arg(kBash, quoted.join(' '))
                               .arg(typed.size());
    return split_words(run("bash", {"--norc", "-c", script}));
}

Words fish_offers(const QString& line) {
    return split_words(
        run("fish", {"--no-config", "-c", QString("source '%1'; complete -C '%2'").arg(kFish, line)}));
}

}  // namespace

class TestCliCompletion : public QObject {
    Q_OBJECT

    Words commands_;
    Words global_;
    QHash<QString, Words> options_;  // of each command, from its --help
    Words formats_;                  // of import --format, as its usage error lists them

private slots:
    void initTestCase() {
        for (const char* shell : {"bash", "zsh", "fish"}) {
            if (QStandardPaths::findExecutable(shell).isEmpty()) {
                QFAIL(qPrintable(QString("%1 is missing: ./dev test installs it").arg(shell)));
            }
        }
        const QString help = run(TESSARINE_CLI, {"--help"});
        commands_ = help_section(help, "Subcommands:", false);
        global_ = help_section(help, "Options:", true);
        QVERIFY2(commands_.contains("clip") && commands_.contains("search") && global_.contains("--quiet"),
                 qPrintable(help));
        QProcess bad_format;
        bad_format.start(TESSARINE_CLI, {"import", "-p", "x", "f", "--format", "none"});
        QVERIFY(bad_format.waitForFinished(10000));
        const QString listed =
            QString::fromUtf8(bad_format.readAllStandardError()).section("one of ", 1).trimmed();
        for (const QString& format : listed.split(", ")) {
            formats_.insert(format);
        }
        QVERIFY2(formats_.contains("auto") && formats_.contains("keepassxc"), qPrintable(listed));
        for (const QString& command : commands_) {
            options_[command] = help_section(run(TESSARINE_CLI, {command, "--help"}), "Options:", true);
            QVERIFY2(options_[command].contains("--help"), qPrintable(command));
        }
    }

    void bash_offers_each_command_and_its_options() {
        QCOMPARE(bash_offers({""}), commands_);
        QCOMPARE(bash_offers({"-"}), global_);
        for (const QString& command : commands_) {
            QCOMPARE(bash_offers({command, "-"}), options_[command] + global_);
            QCOMPARE(bash_offers({"-q", "-C", "/tmp", command, "-"}), options_[command] + global_);
        }
    }

    void bash_completes_values() {
        QCOMPARE(bash_offers({"import", "--format", ""}), formats_);
        QCOMPARE(bash_offers({"clip", "--timeout", ""}), Words());  // a number: nothing to offer
        QCOMPARE(bash_offers({"clip", "--username", "-"}), options_["clip"] + global_);  // a flag here
        QCOMPARE(bash_offers({"edit", "--username", "-"}), Words());                     // a value here
        QVERIFY(bash_offers({"--password-file", TESSARINE_COMPLETION_DIR "/tessarine-cli."})
                    .contains(kFish));  // files
    }

    void fish_offers_each_command_and_its_options() {
        QCOMPARE(fish_offers("tessarine-cli "), commands_);
        for (const QString& command : commands_) {
            QCOMPARE(fish_offers("tessarine-cli " + command + " -"), options_[command] + global_);
        }
        QCOMPARE(fish_offers("tessarine-cli import --format "), formats_);
    }

    // zsh cannot be driven without a terminal: its script is parsed by zsh itself, and each command's
    // _arguments block is read for its options.
    void zsh_script_names_each_command_and_its_options() {
        QProcess check;
        check.start("zsh", {"-n", kZsh});
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(check.exitCode(), 0);
        QFile file(kZsh);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(file.readAll());
        QVERIFY(script.startsWith("#compdef tessarine-cli\n"));
        const QRegularExpression option(R"('?(?:\([^)]*\))?'?\{?((?:-[-\w]+,?)+)\}?'?\[)");
        Words listed;
        for (const QString& command : commands_) {
            const qsizetype start = script.indexOf("\n        " + command + ")\n");
            QVERIFY2(start >= 0, qPrintable(command));
            const qsizetype end = script.indexOf(";;", start);
            Words found;
            auto it = option.globalMatch(script.mid(start, end - start));
            while (it.hasNext()) {
                for (const QString& name : it.next().captured(1).split(',', Qt::SkipEmptyParts)) {
                    found.insert(name);
                }
            }
            QCOMPARE(found, options_[command]);
            QVERIFY2(script.contains("'" + command + ":"), qPrintable(command));
            listed.insert(command);
        }
        QCOMPARE(listed, commands_);
    }
};

QTEST_GUILESS_MAIN(TestCliCompletion)

#include "test_cli_completion.moc"
