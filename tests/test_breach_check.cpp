// The breach check's lookups in Pwned Passwords lists made here: the single sorted file in each line
// form (hits on its first and last lines, absent hashes next to present ones), the folder of range
// files, and files of other forms or out of order, which must give an error and never a wrong "absent".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <random>

#include "breach/breach_list.h"

namespace {

using breach::Sha1;

struct Listed {
    Sha1 hash;
    std::uint64_t count;
};

std::string hex(const Sha1& h, std::size_t from = 0) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t b : h) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out.substr(from);
}

// The hash `delta` (1 or -1) away, as a 160-bit number.
Sha1 beside(Sha1 h, int delta) {
    for (std::size_t i = h.size(); i-- > 0;) {
        const std::uint8_t before = h[i];
        h[i] = static_cast<std::uint8_t>(before + delta);
        if ((delta > 0 && h[i] != 0) || (delta < 0 && before != 0)) {
            break;
        }
    }
    return h;
}

// n random hashes in order, no two within 1 of each other; counts 7i + 1.
std::vector<Listed> sorted_list(std::size_t n) {
    std::mt19937_64 random(22);
    std::vector<Sha1> hashes(n);
    for (Sha1& h : hashes) {
        for (std::uint8_t& b : h) {
            b = static_cast<std::uint8_t>(random());
        }
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<Listed> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back({hashes[i], 7 * i + 1});
    }
    return out;
}

std::string list_text(const std::vector<Listed>& list, const std::string& eol, bool last_eol = true) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += hex(list[i].hash) + ":" + std::to_string(list[i].count);
        text += i + 1 < list.size() || last_eol ? eol : "";
    }
    return text;
}

void write(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Range files as the API serves them, with the first and last ranges always there.
void write_folder(const QString& dir, const std::vector<Listed>& list, const std::string& eol) {
    std::map<std::string, std::string> ranges{{"00000", ""}, {"FFFFF", ""}};
    for (const Listed& l : list) {
        std::string& r = ranges[hex(l.hash).substr(0, 5)];
        r += (r.empty() ? "" : eol) + hex(l.hash, 5) + ":" + std::to_string(l.count);
    }
    for (auto& [range, text] : ranges) {
        // The padding the API adds where asked: count 0 means not seen.
        write(dir + "/" + QString::fromStdString(range) + ".txt",
              text.empty() ? std::string(35, '0') + ":0" : text);
    }
}

// The same lines with their hashes moved to the two ends of the hash space, the first hashes' to
// 0000..., the others' to FFFF..., the jump between in the middle of two of the places the search
// samples when it opens: the place a hash's value points to is far from its line there.
std::vector<Listed> clustered(std::vector<Listed> list) {
    const std::size_t low = list.size() / 2 + list.size() / 512;
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].hash[0] = list[i].hash[1] = i < low ? 0x00 : 0xFF;
    }
    std::sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) { return a.hash < b.hash; });
    return list;
}

// Queries around the first, the middle and the last line, the widest step between two lines and seven
// lines spread between: each present hash and those next to it, the lowest and the highest hash, in a
// shuffled order; with the expected counts.
std::pair<std::vector<Sha1>, std::vector<std::uint64_t>> queries(const std::vector<Listed>& list) {
    std::vector<std::pair<Sha1, std::uint64_t>> q{{Sha1{}, 0}, {beside(Sha1{}, -1), 0}};
    const auto leading = [&](std::size_t i) {
        return std::stoull(hex(list[i].hash).substr(0, 16), nullptr, 16);
    };
    std::size_t widest = 0;  // the line after the widest step
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (widest == 0 || leading(i) - leading(i - 1) > leading(widest) - leading(widest - 1)) {
            widest = i;
        }
    }
    std::vector<std::size_t> lines{0, list.size() / 2, list.size() - 1, widest - (widest > 0), widest};
    for (std::size_t i = 1; i < 8; ++i) {
        lines.push_back(list.size() * i / 8);
    }
    for (const std::size_t i : lines) {
        q.push_back({list[i].hash, list[i].count});
        q.push_back({beside(list[i].hash, 1), 0});
        q.push_back({beside(list[i].hash, -1), 0});
    }
    std::shuffle(q.begin(), q.end(), std::mt19937(7));
    std::pair<std::vector<Sha1>, std::vector<std::uint64_t>> out;
    for (const auto& [h, c] : q) {
        out.first.push_back(h);
        out.second.push_back(c);
    }
    return out;
}

QString error_of(const QString& path, const std::vector<Sha1>& hashes) {
    try {
        breach::open_breach_list(path.toStdString())->counts(hashes);
    } catch (const breach::BreachError& e) {
        return e.what();
    }
    return "no error";
}

// As error_of, for a list with a named pipe in it: a check still waiting on the pipe after a few
// seconds is a fault, reported as such once the pipe has been opened for writing to let it go.
QString error_of_piped(const QString& path, const QString& pipe, const std::vector<Sha1>& hashes) {
    auto check = std::async(std::launch::async, [&] { return error_of(path, hashes); });
    if (check.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return check.get();
    }
    const int writer = ::open(pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        ::close(writer);
    }
    check.wait();
    return "waited for a writer to " + pipe;
}

}  // namespace

class TestBreachCheck : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void hashes_as_the_lists_write_them() {
        QCOMPARE(QString::fromStdString(hex(breach::sha1_of("password"))),
                 QString("5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8"));
        QCOMPARE(QString::fromStdString(hex(breach::sha1_of(""))),
                 QString("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
    }

    void finds_what_is_listed_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("lines");
        for (const int n : {1, 2, 5000}) {
            for (const char* form : {"LF", "CRLF", "LF, no last line end", "CRLF, no last line end",
                                     "lower-case hex", "range folder, LF", "range folder, CRLF"}) {
                QTest::newRow(qPrintable(QString("%1, %2 lines").arg(form).arg(n))) << QString(form) << n;
            }
        }
        // Large enough (some 17 MB) that two of the places sampled are further apart than a search
        // reads whole: each search reads windows aimed between the lines known about it, of which some
        // miss their lines and are aimed again; clustered, they miss until bisection takes over.
        QTest::newRow("LF, 360000 lines") << "LF" << 360000;
        QTest::newRow("hashes at both ends of their range, LF, 360000 lines") << "clustered, LF" << 360000;
        QTest::newRow("hashes at both ends of their range, CRLF, 360000 lines")
            << "clustered, CRLF" << 360000;
    }
    void finds_what_is_listed() {
        QFETCH(QString, form);
        QFETCH(int, lines);
        const std::vector<Listed> uniform = sorted_list(std::size_t(lines));
        const std::vector<Listed> list = form.startsWith("clustered") ? clustered(uniform) : uniform;
        const std::string eol = form.contains("CRLF") ? "\r\n" : "\n";
        const QString where = path(QString(QTest::currentDataTag()).replace(' ', '_'));
        if (form.startsWith("range folder")) {
            QDir().mkpath(where);
            write_folder(where, list, eol);
        } else {
            std::string text = list_text(list, eol, !form.contains("no last"));
            if (form.contains("lower")) {
                std::transform(text.begin(), text.end(), text.begin(),
                               [](char c) { return char(std::tolower(c)); });
            }
            write(where, text);
        }
        const auto [hashes, expected] = queries(list);
        QCOMPARE(breach::open_breach_list(where.toStdString())->counts(hashes), expected);
    }

    // A list rewritten in place while it is read (its pages gone from the mapping) ends the check with
    // an error naming it, not the program with SIGBUS; a list read afresh afterwards is read whole.
    void a_list_cut_short_while_it_is_read_is_an_error() {
        const std::vector<Listed> list = sorted_list(5000);
        const QString where = path("cut.txt");
        write(where, list_text(list, "\n"));
        const auto [hashes, expected] = queries(list);
        const std::unique_ptr<breach::BreachList> opened = breach::open_breach_list(where.toStdString());
        QVERIFY(QFile::resize(where, 0));
        try {
            opened->counts(hashes);
            QFAIL("the check went on over a list cut short");
        } catch (const breach::BreachError& e) {
            QCOMPARE(QString(e.what()),
                     where + " was cut short while it was read; check again once it is whole");
        }
        write(where, list_text(list, "\n"));
        QCOMPARE(breach::open_breach_list(where.toStdString())->counts(hashes), expected);
    }

    // Damage to the single file, each seen whatever is looked up.
    void files_of_another_form_are_refused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        const std::vector<Listed> list = sorted_list(3000);
        const std::string good = list_text(list, "\r\n");
        QTest::newRow("empty") << QByteArray() << "it is empty";
        QTest::newRow("NTLM hashes") << QByteArray("8846F7EAEE8FB117AD06BDD830B7586C:10\n")
                                     << "the line at byte 0 is not SHA1:COUNT";
        QTest::newRow("no count") << QByteArray::fromStdString(hex(list[0].hash) + ":\n")
                                  << "the line at byte 0 is not SHA1:COUNT";
        QTest::newRow("no colon") << QByteArray::fromStdString(hex(list[0].hash) + "\n")
                                  << "the line at byte 0 is not SHA1:COUNT";
        QTest::newRow("count past 64 bits")
            << QByteArray::fromStdString(hex(list[0].hash) + ":18446744073709551616\n")
            << "the line at byte 0 is not SHA1:COUNT";
        QTest::newRow("a CSV export") << QByteArray("service,username,password\nmail,me,secret\n")
                                      << "the line at byte 0 is not SHA1:COUNT";
        QTest::newRow("a blank last line")
            << QByteArray::fromStdString(good + "\r\n")
            << QString("the line at byte %1 is not SHA1:COUNT").arg(good.size());
        QTest::newRow("a long first line") << QByteArray::fromStdString(std::string(300, 'A') + "\n" + good)
                                           << "the line at byte 0 is longer";
        QTest::newRow("a cut last line")
            << QByteArray::fromStdString(good.substr(0, good.size() - 30)) << "is not SHA1:COUNT";
        std::string spaced = good;
        for (std::size_t at = spaced.find("\r\n"); at != std::string::npos;
             at = spaced.find("\r\n", at + 3)) {
            spaced.insert(at, " ");
        }
        QTest::newRow("a space after every count")
            << QByteArray::fromStdString(spaced) << "is not SHA1:COUNT";
        std::mt19937 random(3);
        std::string noise(100000, '\0');
        for (char& c : noise) {
            c = static_cast<char>(random());
        }
        QTest::newRow("random bytes")
            << QByteArray::fromStdString(noise) << "it is not a Pwned Passwords list";
    }
    void files_of_another_form_are_refused() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        write(path("damaged.txt"), text.toStdString());
        const QString error = error_of(path("damaged.txt"), {sorted_list(3000)[1500].hash});
        QVERIFY2(error.startsWith(path("damaged.txt") + ": ") && error.contains(message), qPrintable(error));
    }

    // Files out of order: every listed hash is then either found with its count or the disorder is
    // reported; where the disorder is everywhere, it is always reported.
    void files_out_of_order_never_say_absent_data() {
        QTest::addColumn<QString>("disorder");
        QTest::addColumn<bool>("always_seen");
        QTest::newRow("ordered by count, as older downloads were") << "shuffled" << true;
        QTest::newRow("reversed") << "reversed" << true;
        QTest::newRow("each line twice") << "twice" << false;
        QTest::newRow("two lines swapped") << "swap" << false;
        QTest::newRow("a line moved eight down") << "move" << false;
    }
    void files_out_of_order_never_say_absent() {
        QFETCH(QString, disorder);
        QFETCH(bool, always_seen);
        const std::vector<Listed> sorted = sorted_list(4000);
        std::vector<Listed> list = sorted;
        const std::size_t middle = 1237;  // where neither the first probes nor the samples read
        if (disorder == "shuffled") {
            std::shuffle(list.begin(), list.end(), std::mt19937(5));
        } else if (disorder == "reversed") {
            std::reverse(list.begin(), list.end());
        } else if (disorder == "twice") {
            list.clear();
            for (const Listed& l : sorted) {
                list.insert(list.end(), {l, l});
            }
        } else if (disorder == "swap") {
            std::swap(list[middle], list[middle + 1]);
        } else {
            std::rotate(list.begin() + long(middle), list.begin() + long(middle) + 1,
                        list.begin() + long(middle) + 9);
        }
        write(path("unsorted.txt"), list_text(list, "\n"));
        // The hashes about the disorder, each alone as a profile of one record asks, then all together.
        std::vector<std::vector<std::size_t>> asks{{}};
        for (std::size_t i = middle - 3; i < middle + 12; ++i) {
            asks.front().push_back(i);
            asks.push_back({i});
        }
        for (const std::vector<std::size_t>& ask : asks) {
            std::vector<Sha1> hashes;
            std::vector<std::uint64_t> expected;
            for (const std::size_t i : ask) {
                hashes.push_back(sorted[i].hash);
                expected.push_back(sorted[i].count);
            }
            try {
                const std::vector<std::uint64_t> counts =
                    breach::open_breach_list(path("unsorted.txt").toStdString())->counts(hashes);
                QVERIFY2(!always_seen, "disorder not seen");
                QCOMPARE(counts, expected);
            } catch (const breach::BreachError& e) {
                QVERIFY2(QString(e.what()).contains("is not ordered by hash: the line at byte "), e.what());
            }
        }
    }

    // A named pipe given as the list, or standing for a range file, is refused at once: opening it
    // for reading would wait for a writer that never comes.
    void a_pipe_is_refused_at_once_data() {
        QTest::addColumn<bool>("in_folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("as the list") << false << "%1 is neither a file nor a folder of range files";
        QTest::newRow("as a range file of a folder") << true << "%1 is not a regular file";
    }
    void a_pipe_is_refused_at_once() {
        QFETCH(bool, in_folder);
        QFETCH(QString, message);
        const std::vector<Listed> list = sorted_list(50);
        const QString folder = path(in_folder ? "ranges-with-a-pipe" : "pipe-list");
        QString pipe = folder;
        if (in_folder) {
            QDir().mkpath(folder);
            write_folder(folder, list, "\n");
            pipe = folder + "/" + QString::fromStdString(hex(list[20].hash).substr(0, 5)) + ".txt";
            QFile::remove(pipe);
        }
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        const QString error = error_of_piped(folder, pipe, {list[20].hash});
        QVERIFY2(error.startsWith(QString(message).arg(pipe)), qPrintable(error));
    }

    void folders_of_another_form_are_refused_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("a range missing") << "missing"
                                         << "cannot read %1/%2.txt: No such file or directory";
        QTest::newRow("first range missing") << "no first"
                                             << "cannot read %1/00000.txt";
        QTest::newRow("whole hashes in a range") << "whole"
                                                 << "%1/%2.txt: line 1 is not a 35-digit hash suffix";
        QTest::newRow("a range out of order") << "unsorted"
                                              << "%1/%2.txt is not ordered by hash at line 2";
        QTest::newRow("an empty range") << "empty"
                                        << "%1/%2.txt: it is empty";
        QTest::newRow("no folder") << "no folder"
                                   << "cannot open %1";
    }
    void folders_of_another_form_are_refused() {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString folder = path("ranges-" + QString(damage).replace(' ', '-'));
        std::vector<Listed> list = sorted_list(50);
        const Listed asked = list[20];
        list.push_back({beside(asked.hash, 1), 9});  // a second line in its range
        std::sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) { return a.hash < b.hash; });
        if (damage != "no folder") {
            QDir().mkpath(folder);
            write_folder(folder, list, "\n");
        }
        const QString range = QString::fromStdString(hex(asked.hash).substr(0, 5));
        const QString file = folder + "/" + range + ".txt";
        if (damage == "missing") {
            QFile::remove(file);
        } else if (damage == "no first") {
            QFile::remove(folder + "/00000.txt");
        } else if (damage == "whole") {
            write(file, hex(asked.hash) + ":1\n");
        } else if (damage == "unsorted") {
            write(file, hex(beside(asked.hash, 1), 5) + ":9\n" + hex(asked.hash, 5) + ":1\n");
        } else if (damage == "empty") {
            write(file, "");
        }
        const QString error = error_of(folder, {asked.hash});
        QVERIFY2(error.startsWith(QString(message).replace("%1", folder).replace("%2", range)),
                 qPrintable(error));
    }
};

QTEST_APPLESS_MAIN(TestBreachCheck)
#include "test_breach_check.moc"
