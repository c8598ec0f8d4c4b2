#pragma once

// The application object: it owns the main window's state, the vault key's token cipher, the current
// profile and every control of the screen on show. Operations are grouped by screen; each screen's
// operations are defined in that screen's file under screens/.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/record_list.h"
#include "app/row_opener.h"
#include "app/screen_area.h"
#include "app/stack.h"
#include "app/widgets.h"
#include "vault/database.h"
#include "vault/token_cipher.h"

class BrowserServer;
class QMouseEvent;
class SessionLock;

class PasswordManager {
public:
    explicit PasswordManager(QWidget* master);
    PasswordManager(const PasswordManager&) = delete;
    PasswordManager& operator=(const PasswordManager&) = delete;

    // Shell
    void close_app();
    void destroy_profile_widgets();
    void destroy_login_widgets();
    void destroy_main_menu_widgets();
    void show_about_window();

    // Vault
    void create_vault_folder();
    std::string load_or_generate_key();
    std::string hash_password(const QString& password);
    std::string wrap_master_password(const QString& password);  // the token of its bcrypt hash, to store
    // Whether `typed` is the master password in `stored_token`; throws when the token does not open
    // or holds no bcrypt hash, which is never a mere mismatch.
    bool check_master_password(const QString& typed, const std::string& stored_token);
    std::string encrypt_text(const QString& text);  // token of the text's UTF-8 bytes
    QString decrypt(const std::string& token);      // throws unless the token opens to UTF-8 text
    RowOpener record_opener();  // opens listed records into rows with cipher_suite, as decrypt does
    void create_data_folder();
    vault::VaultDatabase connect_to_database();

    // Profile creation and login screens
    void create_profile();
    void save_profile();
    void toggle_show_master_password();
    void login();
    void check_login();

    // Current profile and logout
    void display_current_profile();
    QString get_current_username();
    void logout();

    // The session locked or the machine about to sleep: a main menu on show goes back to the login
    // screen as a confirmed logout does, its open boxes and prompts closed with nothing written.
    // Other screens stay as they are.
    void lock_with_session();
    void listen_for_session_lock();

    // Browser filling: the hosts told when the main menu opens and goes (listening from the first
    // login on), the box that lets a browser in (its name, or nothing when refused), and whether a
    // profile is open to answer them.
    void tell_browsers(bool open);
    std::optional<QString> ask_browser_name();
    bool logged_in() const { return main_menu_on_show_; }

    // Main menu screen
    void main_menu();
    void load_records();
    void on_treeview_select(QMouseEvent* event);
    void clear_entry_fields();
    void toggle_show_password();
    void save_record();
    void modify_record();
    void delete_record();
    void copy_username();
    void copy_password();
    void suggest_password();

    // State that outlives every screen
    QPointer<QWidget> master;
    QPixmap logo_icon;
    QPointer<ModernButton> about_button;
    std::optional<vault::TokenCipher> cipher_suite;
    std::optional<vault::ProfileId> current_user_id;

    // Controls of the screen on show; shared names serve all screens that have them.
    QPointer<ClassicLabel> logo_label;
    QPointer<ModernLabel> username_label;
    QPointer<ModernEntry> username_entry;
    QPointer<ClassicCheckBox> show_password_checkbox;
    std::shared_ptr<IntVar> show_password_var;
    QPointer<ModernLabel> master_password_label;
    QPointer<ModernEntry> master_password_entry;
    QPointer<ModernButton> close_button;
    QPointer<ModernButton> create_profile_button;
    QPointer<ModernButton> login_button;
    QPointer<ModernButton> save_profile_button;
    QPointer<ModernButton> current_profile_button;
    QPointer<ModernButton> logout_button;
    QPointer<ModernLabel> service_label;
    QPointer<ModernEntry> service_entry;
    QPointer<ModernLabel> password_label;
    QPointer<ClassicEntry> password_entry;
    QPointer<ModernButton> save_button;
    QPointer<ModernButton> modify_button;
    QPointer<ModernButton> delete_button;
    QPointer<ModernButton> copy_username_button;
    QPointer<ModernButton> copy_password_button;
    QPointer<ClassicButton> suggest_button;
    QPointer<RecordList> tree;

private:
    // Runs one action under the failure rule: an unexpected failure ends the action where it
    // happened, with one line on standard error, and the program goes on. Connections close and
    // uncommitted writes roll back as the action's locals unwind.
    template <typename F>
    void run_action(const char* name, F&& action) {
        ++action_depth_;
        try {
            action();
        } catch (const std::exception& e) {
            std::cerr << "tessarine: " << name << " failed: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "tessarine: " << name << " failed" << std::endl;
        }
        if (--action_depth_ == 0) {
            after_outermost_action();
        }
    }
    void after_outermost_action();
    void leave_main_menu_for_login();
    // The function an action control runs: `op` under run_action.
    std::function<void()> action(const char* name, void (PasswordManager::*op)());

    // Controls of one screen are created on this window area and stacked below the About button.
    QWidget* screen_parent() const { return screen_area_->screen(); }
    void remove(QWidget* control) { stack_->remove(control); }
    // Deletes the controls the teardowns took off screen, from the event loop and outside every
    // action: a removed control may be the one whose handler started the action, and a modal box
    // of a running action spins its own event loop.
    void delete_removed_controls_later();
    template <typename... Controls>
    void remove_all(Controls&... controls) {
        (remove(controls), ...);
        delete_removed_controls_later();
    }
    // Rows 2 to 6 of both profile screens: the two labelled fields and the Show Password box.
    void create_profile_fields();
    void place_profile_fields();
    ModernButton* make_button(const QString& text, const QString& fill, const char* name,
                              void (PasswordManager::*op)());
    ModernButton* make_button_on(QWidget* parent, const QString& text, const QString& fill, const char* name,
                                 void (PasswordManager::*op)());
    ModernEntry* make_entry(bool masked);
    ClassicCheckBox* make_show_password_checkbox(const char* name, void (PasswordManager::*op)());
    void on_return(QLineEdit* entry, const char* name, void (PasswordManager::*op)());

    QPointer<ScreenArea> screen_area_;  // goes with the main window
    // Listens on the session and system buses from the first login on (the lock acts on the main menu
    // alone, so start-up does not wait for the buses); goes with the main window.
    QPointer<SessionLock> session_lock_;
    QPointer<BrowserServer> browser_server;  // goes with the main window
    bool main_menu_on_show_ = false;
    bool lock_pending_ = false;  // the session locked while an action's box was open
    std::unique_ptr<Stack> stack_;
    int action_depth_ = 0;
};
