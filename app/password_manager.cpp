#include "app/password_manager.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QTimer>

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/row_opener.h"
#include "app/session_lock.h"
#include "app/text.h"
#include "app/window_fit.h"
#include "app/window_role.h"
#include "vault/errors.h"
#include "vault/key_file.h"
#include "vault/master_password.h"
#include "vault/text_tokens.h"

namespace {

// The folder that holds the program's own files: beside the binary in the build tree, or the
// install prefix's data folder when the binary was installed into bin/.
QString program_folder() {
    const QString dir = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(dir + "/src/logo.png")) {
        return dir;
    }
    const QString installed = QDir::cleanPath(dir + "/../share/tessarine");
    if (QFileInfo::exists(installed + "/src/logo.png")) {
        return installed;
    }
    return dir;
}

QPixmap load_logo() {
    const QString path = program_folder() + "/src/logo.png";
    // PNG only, which Qt decodes itself: no image format plugin is looked for or loaded.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw AppError("cannot read the logo image " + path.toStdString());
    }
    // 100 x 100 device-independent pixels, drawn from the full-size image at the screen's pixel
    // density so that the logo stays sharp on a high-DPI screen.
    const qreal density = qApp->devicePixelRatio();
    const int side = qRound(100 * density);
    QPixmap logo =
        QPixmap::fromImage(image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    logo.setDevicePixelRatio(density);
    return logo;
}

}  // namespace

PasswordManager::PasswordManager(QWidget* master_window) : master(master_window) {
    report_windows_as_frames();
    master->setWindowTitle("Tessarine");
    fit_on_screen(master, 600, 1000);            // 600 x 1000 wherever that fits the screen with its frame
    master->setAttribute(Qt::WA_DeleteOnClose);  // closing the window ends the program

    logo_icon = load_logo();
    master->setWindowIcon(logo_icon);
    QApplication::setWindowIcon(logo_icon);

    auto* layout = new QVBoxLayout(master);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top_row = new QHBoxLayout;
    top_row->setContentsMargins(10, 10, 10, 10);
    top_row->addStretch(1);
    about_button =
        make_button_on(master, "About", QString(), "show_about_window", &PasswordManager::show_about_window);
    top_row->addWidget(about_button, 0, Qt::AlignRight | Qt::AlignBottom);
    layout->addLayout(top_row);
    screen_area_ = new ScreenArea(master);
    layout->addWidget(screen_area_, 1);
    stack_ = std::make_unique<Stack>(screen_area_->screen_layout());
    // No control holds the keyboard focus until the person clicks or tabs into one; else Qt hands
    // it to the first control when the window is first shown.
    master->setFocus(Qt::OtherFocusReason);

    create_vault_folder();
    create_data_folder();
    try {
        create_profile();
    } catch (const vault::DatabaseError& e) {
        throw vault::VaultError("the vault database " + vault::database_path().string() + ": " + e.what());
    }
    std::string key_text = load_or_generate_key();
    try {
        cipher_suite.emplace(key_text);
    } catch (...) {
        OPENSSL_cleanse(key_text.data(), key_text.size());
        throw;
    }
    OPENSSL_cleanse(key_text.data(), key_text.size());  // the cipher keeps its own copy of the key
}

void PasswordManager::listen_for_session_lock() {
    if (!session_lock_) {
        session_lock_ = new SessionLock([this] { lock_with_session(); }, master);
    }
}

void PasswordManager::lock_with_session() {
    if (!main_menu_on_show_) {
        return;
    }
    if (action_depth_ > 0) {
        // An action waits in a box or prompt of this screen: it is closed, the action ends without
        // writing, and the screen goes once the action has returned.
        lock_pending_ = true;
        withdraw_boxes();
        return;
    }
    leave_main_menu_for_login();
}

void PasswordManager::leave_main_menu_for_login() {
    run_action("lock_with_session", [this] {
        destroy_main_menu_widgets();
        login();
    });
}

void PasswordManager::after_outermost_action() {
    delete_removed_controls_later();
    if (lock_pending_) {
        lock_pending_ = false;
        if (main_menu_on_show_) {
            leave_main_menu_for_login();
        }
        restore_boxes();
    }
}

std::function<void()> PasswordManager::action(const char* name, void (PasswordManager::*op)()) {
    return [this, name, op] { run_action(name, [this, op] { (this->*op)(); }); };
}

ModernButton* PasswordManager::make_button(const QString& text, const QString& fill, const char* name,
                                           void (PasswordManager::*op)()) {
    return make_button_on(screen_parent(), text, fill, name, op);
}

ModernButton* PasswordManager::make_button_on(QWidget* parent, const QString& text, const QString& fill,
                                              const char* name, void (PasswordManager::*op)()) {
    auto* button = new ModernButton(text, fill, parent);
    QObject::connect(button, &QPushButton::clicked, button, action(name, op));
    return button;
}

ModernEntry* PasswordManager::make_entry(bool masked) {
    return new ModernEntry(masked, screen_parent());
}

ClassicCheckBox* PasswordManager::make_show_password_checkbox(const char* name,
                                                              void (PasswordManager::*op)()) {
    show_password_var = std::make_shared<IntVar>();
    return new ClassicCheckBox("Show Password", show_password_var, action(name, op), screen_parent());
}

void PasswordManager::on_return(QLineEdit* entry, const char* name, void (PasswordManager::*op)()) {
    // Added beside the field's own key handling, which stays as it is.
    QObject::connect(entry, &QLineEdit::returnPressed, entry, action(name, op));
}

void PasswordManager::delete_removed_controls_later() {
    // Inside an action this waits: the action schedules it again once it has returned.
    QTimer::singleShot(0, master, [this] {
        if (action_depth_ == 0) {
            stack_->delete_removed();
        }
    });
}

void PasswordManager::destroy_profile_widgets() {
    remove_all(username_label, username_entry, master_password_label, master_password_entry,
               create_profile_button, login_button, logo_label, save_profile_button, close_button,
               show_password_checkbox);
}

void PasswordManager::destroy_login_widgets() {
    remove_all(logo_label, username_label, username_entry, master_password_label, master_password_entry,
               login_button, close_button, show_password_checkbox);
}

void PasswordManager::destroy_main_menu_widgets() {
    main_menu_on_show_ = false;
    tell_browsers(false);
    remove_all(service_label, service_entry, username_label, username_entry, password_label, password_entry,
               show_password_checkbox, save_button, modify_button, delete_button, copy_username_button,
               copy_password_button, suggest_button, tree, logout_button, logo_label, current_profile_button);
}

void PasswordManager::close_app() {
    if (ask_ok_cancel(master, "Close Application", "Are you sure you want to close Tessarine?")) {
        master->close();  // deletes the window, its About windows with it, and ends the event loop
    }
}

void PasswordManager::create_vault_folder() {
    vault::create_vault_folder();
}

std::string PasswordManager::load_or_generate_key() {
    return vault::load_or_generate_key();
}

std::string PasswordManager::hash_password(const QString& password) {
    return vault::hash_password(utf8(password));
}

std::string PasswordManager::wrap_master_password(const QString& password) {
    return cipher_suite->encrypt(vault::as_bytes(hash_password(password)));
}

bool PasswordManager::check_master_password(const QString& typed, const std::string& stored_token) {
    return vault::check_master_password(*cipher_suite, utf8(typed), stored_token);
}

std::string PasswordManager::encrypt_text(const QString& text) {
    return vault::encrypt_text(*cipher_suite, utf8(text));
}

QString PasswordManager::decrypt(const std::string& token) {
    return open_text(*cipher_suite, token);
}

RowOpener PasswordManager::record_opener() {
    return RowOpener(*cipher_suite);
}

void PasswordManager::create_data_folder() {
    vault::create_data_folder();
}

vault::VaultDatabase PasswordManager::connect_to_database() {
    return vault::connect_to_database();
}
