// The import's readers on hostile shapes of export, each parsed in a child process whose address
// space may grow by four times the file's size and 64 MB at most (RLIMIT_AS): every shape is either
// read within that or refused with a message naming its line, never an allocation failure.
// Under a sanitizer, whose shadow is terabytes of address space mapped already, the ceiling is no
// ceiling: there the rows check the readers' messages and their memory safety alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <fstream>

#include "import/formats.h"
#include "import/import_error.h"

// Builds files whose shape strains a parser, such as endless commas, deep nesting or references to
// references, and checks what the import says of them. The data function pairs a file and a format
// with the exact text expected. The test function hands each pair to parse_under_ceiling, which
// forks, limits the child's address space, parses there and sends the verdict back through a pipe.
// Running out of memory thus shows up as a mismatched text, not as a crash of the test program.
// Registering Format as a metatype lets it travel in a test data column.
Q_DECLARE_METATYPE(importer::Format)

namespace {

// 24 MiB is above the 16 MiB at which the readers refuse a record or a text, so a file made of one
// field passes that limit. It also sets the room: 4 x 24 + 64 = 160 MiB more than the process has
// mapped.
constexpr std::size_t kShapeBytes = 24 << 20;

// Joins head, all the units, as many closes, then tail. The count divides the size by unit and
// close together, so "[" with "]" gives 12582912 pairs and 24 MiB of both. Head and tail come on
// top of that size, and unit must not be empty when close is.
QByteArray repeated(const char* head, const char* unit, const char* tail, const char* close = "") {
    QByteArray text(head);
    const std::size_t count = kShapeBytes / (std::strlen(unit) + std::strlen(close));
    text.reserve(int(kShapeBytes + 1024));
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    for (std::size_t i = 0; i < count; ++i) {
        text += close;
    }
    return text + tail;
}

// The bytes of address space this process has mapped now.
std::size_t mapped_bytes() {
    // The first number in statm is the total size of the address space in pages, the same quantity
    // RLIMIT_AS limits.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * std::size_t(::sysconf(_SC_PAGESIZE));
}

// What parse_export says of `file` in a child that may map 4x its size and 64 MB more than this
// process has: the message of its ImportError, "read N rows", or how the child failed.
QString parse_under_ceiling(const QByteArray& file, importer::Format format) {
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    // Measured before the fork, because the child starts with the parent's mappings, the file's
    // own bytes among them. The limit therefore leaves the allowance for what parsing adds.
    const rlim_t ceiling = mapped_bytes() + 4 * std::size_t(file.size()) + (std::size_t(64) << 20);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The limit is set in the child alone, so the parent and the rows after this one keep
        // their full address space.
        const rlimit limit{ceiling, ceiling};
        std::string said;
        try {
            ::setrlimit(RLIMIT_AS, &limit);
            std::size_t rows = 0;
            // The rows go to a callback that just counts them, so what the child maps is the
            // reader's own need and not a list of results.
            importer::parse_export({file.constData(), std::size_t(file.size())}, format,
                                   [&rows](importer::ImportRow&&) { ++rows; });
            said = "read " + std::to_string(rows) + " rows";
        } catch (const importer::ImportError& e) {
            said = e.what();
        } catch (const std::bad_alloc&) {
            said = "out of memory";
        }
        // The verdict goes out by a plain write and the child ends by _exit, which runs none of
        // the exit handlers and flushes none of the buffers copied from the test program. A short
        // write gives exit code 1, which the parent reports as a death.
        const ssize_t written = ::write(out[1], said.data(), said.size());
        ::_exit(written == ssize_t(said.size()) ? 0 : 1);
    }
    ::close(out[1]);
    QByteArray said;
    char buffer[4096];
    // Reading ends when no process holds the write end any more, which is why the parent closes
    // its own copy first. The pipe is drained before waitpid, so a long message cannot leave the
    // child blocked on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, int(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, for instance after an exception of another type than the two
    // caught, is reported by its status, which matches no expected text.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? QString::fromUtf8(said)
               : "the child died: status " + QString::number(status);
}

}  // namespace

class TestImportBounds : public QObject {
    Q_OBJECT

private slots:
    // A skip here skips the whole class: where TESSARINE_SANITIZED is defined no shape is parsed
    // and no message is compared.
    void initTestCase() {
#ifdef TESSARINE_SANITIZED
        QSKIP(
            "a sanitizer reserves terabytes of address space for its shadow: this test runs on the plain "
            "build");
#endif
    }

    void hostile_shapes_stay_within_four_times_the_file_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<importer::Format>("format");
        QTest::addColumn<QString>("said");
        using F = importer::Format;
        QTest::newRow("csv: one line of commas") << repeated("service,username,password\n", ",", "\n")
                                                 << F::Auto << "line 2: more than 1024 fields in one record";
        QTest::newRow("csv: one field of 24 MB") << repeated("service,username,password\nmail,me,", "x", "\n")
                                                 << F::Auto << "line 2: a record longer than 16 MiB";
        QTest::newRow("csv: a quoted field of 24 MB from line 3")
            << repeated("service,username,password\na,b,c\nmail,me,\"", "x\n", "\"\n") << F::Auto
            << "line 3: a record longer than 16 MiB";
        // Five commas and a line end are 6 bytes and make one record of six empty fields. 25165824
        // / 6 = 4194304 rows are expected, as an empty entry still counts as a row.
        QTest::newRow("keepassxc csv: empty entries")
            << repeated("Group,Title,Username,Password,URL,Notes\n", ",,,,,\n", "") << F::Auto
            << "read " + QString::number(kShapeBytes / 6) + " rows";
        QTest::newRow("json: arrays nested")
            << repeated("{\"encrypted\": false,\n\"items\": ", "[", "}", "]") << F::Auto
            << "line 2: arrays and objects nested more than 64 deep";
        // The innermost object has a key and no value, so the text is not valid JSON in the
        // middle. The depth has to be refused on the way in, before the reader gets there.
        QTest::newRow("json: objects nested")
            << repeated("{\"encrypted\": false, \"items\": [", "{\"a\":", "]}", "}") << F::BitwardenJson
            << "line 1: arrays and objects nested more than 64 deep";
        // Each unit starts with its comma, so the head carries the first item. Items of type 2 are
        // no logins, hence no rows although about a million of them are read.
        QTest::newRow("json: many empty items")
            << repeated("{\"encrypted\": false, \"items\": [{\"type\": 2, \"name\": \"\"}",
                        ",{\"type\": 2, \"name\": \"\"}", "]}")
            << F::Auto << "read 0 rows";
        // At 2 bytes for each ",0" the single item holds over 12 million values. Streaming item by
        // item does not help here, so the number of values in one item has its own limit.
        QTest::newRow("json: one item of many values")
            << repeated("{\"encrypted\": false, \"items\": [{\"type\": 1, \"fields\": [0", ",0", "]}]}")
            << F::Auto << "line 1: item 1 holds more than 100000 values";
        // The bulk lies outside the list of items, which is empty: memory has to stay within the
        // ceiling for what surrounds the items too.
        QTest::newRow("json: many keys around the items")
            << repeated("{\"encrypted\": false, \"folders\": [{\"a\": 0}", ",{\"a\": 0}", "], \"items\": []}")
            << F::Auto << "read 0 rows";
        QTest::newRow("proton pass json: arrays nested in an item")
            << repeated("{\"vaults\": {\"v\": {\"items\": [\n", "[", "]}}}", "]") << F::ProtonPassJson
            << "line 2: arrays and objects nested more than 64 deep";
        QTest::newRow("1pux: one item of many values")
            << repeated(
                   "{\"accounts\": [{\"vaults\": [{\"items\": [{\"uuid\": \"a\", \"categoryUuid\": "
                   "\"001\", \"overview\": {}, \"details\": {\"sections\": [0",
                   ",0", "]}}]}]}]}")
            << F::Auto << "line 1: item 1 holds more than 100000 values";
        // Psono: a folder's items stream one at a time, at any depth, whatever the folder holds.
        const char* note = ",{\"type\": \"n\", \"name\": \"\", \"n_title\": \"\"}";
        // note + 1 steps over the leading comma for the first item. The joined head is a
        // temporary, which lives until the end of the statement, after repeated has copied it.
        QTest::newRow("psono: a folder of many items")
            << repeated(
                   ("{\"folders\": [{\"name\": \"f\", \"folders\": [{\"items\": [\n" + QByteArray(note + 1))
                       .constData(),
                   note, "]}]}]}")
            << F::Psono << "read 0 rows";
        // Each unit opens two levels, an object and the array in it, so the depth limit is reached
        // within a few dozen units.
        QTest::newRow("psono: folders nested")
            << repeated("{\"folders\": [{\"items\": [], \"folders\": [\n", "{\"folders\": [", "]}]}", "]}")
            << F::Psono << "line 2: arrays and objects nested more than 64 deep";
        QByteArray logins = "{\"folders\": [{\"name\": \"Work\", \"items\": [";
        constexpr int kLogins = 20'000;
        for (int i = 0; i < kLogins; ++i) {
            const QByteArray n = QByteArray::number(i);
            logins +=
                QByteArray(i > 0 ? ",\n" : "\n") + "{\"type\": \"website_password\", \"name\": \"site " + n +
                "\", \"website_password_title\": \"site " + n +
                "\", \"website_password_url\": \"https://site" + n +
                ".example\", \"website_password_username\": \"user\", \"website_password_password\": \"pw " +
                n +
                "\", \"website_password_notes\": \"\", \"website_password_auto_submit\": false, "
                "\"create_date\": \"2022-09-10T23:05:02Z\", \"write_date\": \"2022-09-10T23:05:02Z\"}";
        }
        QTest::newRow("psono: one folder of 20000 logins")
            << logins + "], \"folders\": []}]}" << F::Auto << "read " + QString::number(kLogins) + " rows";
        const char* record = ",{\"title\": \"t\", \"login\": \"a\"}";
        // A record is 29 bytes, so 867787 of them follow the one in the head and 867788 rows are
        // expected. A record without a password is still a row.
        QTest::newRow("keeper json: many records")
            << repeated("{\"records\": [{\"title\": \"t\", \"login\": \"a\"}", record, "]}") << F::Auto
            << "read " + QString::number(kShapeBytes / std::strlen(record) + 1) + " rows";
        QTest::newRow("xml: elements nested")
            << repeated("<KeePassFile><Root><Group>\n", "<a>", "</Group></Root></KeePassFile>", "</a>")
            << F::Auto << "line 2: elements nested more than 64 deep";
        QTest::newRow("keepassx xml: elements nested")
            << repeated("<!DOCTYPE KEEPASSX_DATABASE>\n<database><group>\n", "<a>", "</group></database>",
                        "</a>")
            << F::Auto << "line 3: elements nested more than 64 deep";
        // The text is cut into short pieces by <br/>, so the limit has to hold for the pieces
        // together. Without the tags they still pass 16 MiB.
        QTest::newRow("keepassx xml: a comment of 24 MB")
            << repeated("<database><group><entry><title>t</title>\n<comment>", "xxxxxxxxxxxxxxxxxxx<br/>",
                        "</comment></entry></group></database>")
            << F::KeePassX << "line 2: a text longer than 16 MiB";
        QTest::newRow("xml: one entry of many attributes")
            << repeated("<KeePassFile><Root><Group><Entry>\n", "<String/>",
                        "</Entry></Group></Root></KeePassFile>")
            << F::Auto << "line 2: an entry with more than 100000 attributes";
        // KeePassXC's CSV: references of references, each multiplying what it finds by 16, and many
        // references to the last entry of a long file, each a search of the whole file before.
        const QByteArray keepassxc_head =
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
            "\"Last Modified\",\"Created\"\n";
        // The values go between quotes unescaped, so none of them may hold a quote. The ten fields
        // match the ten columns of the head.
        const auto keepassxc_row = [](const QByteArray& title, const QByteArray& username,
                                      const QByteArray& password) {
            return "\"Root\",\"" + title + "\",\"" + username + "\",\"" + password +
                   "\",\"\",\"\",\"\",\"0\",\"\",\"\"\n";
        };
        QByteArray multiplying = keepassxc_head + keepassxc_row("e0", "u", "xxxxxxxxxx");
        for (int k = 1; k <= 8; ++k) {
            multiplying +=
                keepassxc_row("e" + QByteArray::number(k), "u",
                              QByteArray("{REF:P@T:e" + QByteArray::number(k - 1) + "}").repeated(16));
        }
        QTest::newRow("keepassxc csv: references that multiply")
            << multiplying << F::Auto
            << "line 8: its field references make the entries larger than any export of passwords";
        QByteArray referring = keepassxc_head;
        constexpr int kReferring = 200'000;
        for (int i = 0; i < kReferring; ++i) {
            referring += keepassxc_row("r" + QByteArray::number(i), "{REF:U@T:last}", "p");
        }
        referring += keepassxc_row("last", "me", "p");
        QTest::newRow("keepassxc csv: many references to the last entry")
            << referring << F::Auto << "read " + QString::number(kReferring + 1) + " rows";
        // A file holding a reference has all its entries held at once: the many tiny ones too.
        QTest::newRow("keepassxc csv: empty entries and a reference")
            << repeated(
                   (keepassxc_head + keepassxc_row("t", "me", "p") + keepassxc_row("r", "{REF:U@T:t}", "p"))
                       .constData(),
                   ",,,,,,,,,\n", "")
            << F::Auto << "read " + QString::number(kShapeBytes / 10 + 2) + " rows";
        // 25165824 / 8 = 3145728 empty entries, and the two in the head that hold the reference
        // and its target.
        QTest::newRow("xml: empty entries and a reference")
            << repeated(
                   "<KeePassFile><Root><Group><Entry><String><Key>Title</Key><Value>t</Value></String>"
                   "</Entry><Entry><String><Key>UserName</Key><Value>{REF:T@T:t}</Value></String></Entry>",
                   "<Entry/>", "</Group></Root></KeePassFile>")
            << F::Auto << "read " + QString::number(kShapeBytes / 8 + 2) + " rows";
        QTest::newRow("xml: many empty entries")
            << repeated("<KeePassFile><Root><Group>", "<Entry/>", "</Group></Root></KeePassFile>") << F::Auto
            << "read " + QString::number(kShapeBytes / 8) + " rows";
    }
    void hostile_shapes_stay_within_four_times_the_file() {
        QFETCH(QByteArray, file);
        QFETCH(importer::Format, format);
        // QTEST compares the whole text with the column, so a message with another line number or
        // limit fails, as does "out of memory".
        QTEST(parse_under_ceiling(file, format), "said");
    }
};

QTEST_GUILESS_MAIN(TestImportBounds)

#include "test_import_bounds.moc"
