#include "bench_vault.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/database_access.h"
#include "vault/key_file.h"
#include "vault/master_password.h"
#include "vault/token_cipher.h"

namespace fs = std::filesystem;

std::vector<vault::ProfileId> make_vault(const fs::path& home, const fs::path& work, int profiles,
                                         int records_per_profile) {
    ::setenv("HOME", home.c_str(), 1);
    vault::create_vault_folder();
    const vault::TokenCipher cipher(vault::load_or_generate_key());
    fs::create_directories(work / ".data");

    vault::VaultDatabase db(work / ".data" / "vault.db");
    db.create_users_table();
    // One bcrypt is enough: the stored master password plays no part in listing.
    const std::string master = vault::wrap_master_password(cipher, "bench master password");
    std::vector<vault::ProfileId> ids;
    for (int p = 0; p < profiles; ++p) {
        ids.push_back(db.insert_profile("user" + std::to_string(p + 1), master));
    }
    if (records_per_profile == 0) {
        return ids;
    }
    db.create_records_table();

    // insert_record commits each record on its own; a vault of this size is written in one go, with
    // the same statement and the same bindings (tokens as BLOB, service as TEXT).
    SQLite::Transaction tx(raw(db));
    SQLite::Statement st(raw(db),
                         "INSERT INTO records (user_id, service, username, password) VALUES (?, ?, ?, ?)");
    char buf[64];
    for (int r = 0; r < records_per_profile; ++r) {
        for (const vault::ProfileId owner : ids) {
            std::snprintf(buf, sizeof buf, "service-%06d.example.com", r);
            const std::string service = buf;
            std::snprintf(buf, sizeof buf, "user%06d@example.com", r);
            const std::string username = cipher.encrypt(vault::as_bytes(buf));
            std::snprintf(buf, sizeof buf, "pw-%06d-Xq7!kZ", r);
            const std::string password = cipher.encrypt(vault::as_bytes(buf));
            st.bind(1, static_cast<std::int64_t>(owner));
            st.bind(2, service);
            st.bind(3, username.data(), static_cast<int>(username.size()));
            st.bind(4, password.data(), static_cast<int>(password.size()));
            st.exec();
            st.reset();
        }
    }
    tx.commit();
    return ids;
}

OpenProgram::OpenProgram(const fs::path& home, const fs::path& work, vault::ProfileId profile)
    : work_(work), window_(new QWidget) {
    ::setenv("HOME", home.c_str(), 1);
    fs::current_path(work);
    try {
        pm_.emplace(window_);
    } catch (...) {
        delete window_;
        throw;
    }
    window_->show();
    settle();
    // What a successful login does once the password matched.
    pm_->current_user_id = profile;
    pm_->destroy_profile_widgets();
    pm_->main_menu();
    settle();
}

OpenProgram::~OpenProgram() {
    delete window_;
    pm_.reset();
    settle();
}

int OpenProgram::rows() const {
    return pm_->tree ? pm_->tree->row_count() : -1;
}

namespace {

// Notes that a widget has been painted: set once its paint event has been delivered.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintWatch() override {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    bool painted = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QPointer<QWidget> widget_;
};

}  // namespace

bool OpenProgram::reload_to_paint() {
    PaintWatch watch(pm_->tree->viewport());
    pm_->load_records();
    // The paint event is delivered inside processEvents, so once it returns the list is drawn.
    for (int round = 0; round < 1000 && !watch.painted; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return watch.painted;
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
