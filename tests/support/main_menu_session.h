#pragma once

// Shared by the main menu tests: records made straight in the vault database, the ways into the main
// menu, clicks on the record list, and looks at what the vault file holds.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>
#include <string>
#include <vector>

#include "app/password_manager.h"
#include "app/text.h"
#include "support/modal_answerer.h"
#include "support/vault_fixture.h"
#include "vault/bytes.h"
#include "vault/database.h"

// A record stored as Save stores it, without going through the screen.
inline vault::RecordId add_record(PasswordManager& pm, vault::ProfileId owner, const QString& service,
                                  const QString& username, const QString& password) {
    vault::VaultDatabase db;
    db.create_records_table();
    return db.insert_record(owner, utf8(service), pm.encrypt_text(username), pm.encrypt_text(password));
}

// Straight onto the main menu of `id`, as a successful login leaves it, for tests not about login.
inline void enter_main_menu(PasswordManager& pm, vault::ProfileId id) {
    pm.current_user_id = id;
    pm.destroy_profile_widgets();
    pm.main_menu();
    settle();
}

// From whatever profile screen is on show to a fresh login screen.
inline void show_login_screen(PasswordManager& pm) {
    pm.destroy_profile_widgets();
    pm.login();
    settle();
}

// Types the name and master password into the login screen on show and presses "Login".
inline void log_in(PasswordManager& pm, ModalAnswerer& answerer, const QString& name,
                   const QString& password) {
    QTest::keyClicks(pm.username_entry, name);
    QTest::keyClicks(pm.master_password_entry, password);
    answerer.expect_box("Success", "Login successful as " + name + "!");
    QTest::mouseClick(pm.login_button, Qt::LeftButton);
    settle();
}

// The rectangle a whole row of the list covers in its viewport, over every column.
inline QRect row_rect(RecordList* tree, int row) {
    return tree->visualRect(tree->cell(row, 0)).united(tree->visualRect(tree->cell(row, 3)));
}

// Mouse clicks on the record list: on a row, on the heading row, and on the empty area below the rows.
inline void click_row(RecordList* tree, int row) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row_rect(tree, row).center());
}
inline void click_heading(RecordList* tree) {
    const QHeaderView* h = tree->header();
    QTest::mouseClick(tree->header(), Qt::LeftButton, {},
                      QPoint(h->sectionPosition(2) + 20, h->height() / 2));
}
inline void click_below_rows(RecordList* tree) {
    const QRect viewport = tree->viewport()->rect();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(viewport.center().x(), viewport.bottom() - 3));
}

struct Fields {
    QString service, username, password;
    bool operator==(const Fields&) const = default;
};
inline Fields fields_of(PasswordManager& pm) {
    return {pm.service_entry->text(), pm.username_entry->text(), pm.password_entry->text()};
}
// Key presses carrying the text, one per character; QTest::keyClicks knows only ASCII.
inline void type_text(QWidget* field, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}
// Empties the three fields and types into them, as a person would.
inline void type_fields(PasswordManager& pm, const Fields& f) {
    pm.service_entry->clear();
    pm.username_entry->clear();
    pm.password_entry->clear();
    type_text(pm.service_entry, f.service);
    type_text(pm.username_entry, f.username);
    type_text(pm.password_entry, f.password);
}
inline char* toString(const Fields& f) {
    return QTest::toString(QString("{\"%1\", \"%2\", \"%3\"}").arg(f.service, f.username, f.password));
}

// The rows of the list as its row values.
inline std::vector<RecordList::Row> rows_of(RecordList* tree) {
    std::vector<RecordList::Row> out;
    for (int i = 0; i < tree->row_count(); ++i) {
        out.push_back(tree->row(i));
    }
    return out;
}

// One records row as the file holds it, with the storage class of every column.
struct StoredRow {
    qint64 id = 0;
    qint64 user_id = 0;
    std::string service, username, password;
    std::string id_type, user_id_type, service_type, username_type, password_type;
};
inline std::vector<StoredRow> stored_rows(const TempVault& vault) {
    SQLite::Database db(vault.database().toStdString(), SQLite::OPEN_READONLY);
    std::vector<StoredRow> out;
    if (!db.tableExists("records")) {
        return out;
    }
    SQLite::Statement st(
        db,
        "SELECT id, user_id, CAST(service AS BLOB), CAST(username AS BLOB), CAST(password AS BLOB), "
        "typeof(id), typeof(user_id), typeof(service), typeof(username), typeof(password) "
        "FROM records ORDER BY id");
    auto bytes = [](const SQLite::Column& c) {
        const auto* p = static_cast<const char*>(c.getBlob());
        return p ? std::string(p, static_cast<std::size_t>(c.getBytes())) : std::string();
    };
    while (st.executeStep()) {
        out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getInt64(), bytes(st.getColumn(2)),
                       bytes(st.getColumn(3)), bytes(st.getColumn(4)), st.getColumn(5).getString(),
                       st.getColumn(6).getString(), st.getColumn(7).getString(), st.getColumn(8).getString(),
                       st.getColumn(9).getString()});
    }
    return out;
}

// How many descriptors a process (this one, or the one of that id) holds open on the vault database:
// each open connection holds one.
inline int open_vault_connections(const QString& process = "self") {
    int n = 0;
    const QDir fds("/proc/" + process + "/fd");
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).endsWith("/.data/vault.db")) {
            ++n;
        }
    }
    return n;
}
