#pragma once

// Vaults of a chosen size for the benchmarks, and the program opened on one at its main menu.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/password_manager.h"
#include "vault/database.h"

// Points HOME at `home` and fills `work`/.data/vault.db: `profiles` profiles, each with
// `records_per_profile` records, stored one profile after another in turn as records are added over
// time. The key is the one the program itself would load from that home. Returns the profile ids.
std::vector<vault::ProfileId> make_vault(const std::filesystem::path& home, const std::filesystem::path& work,
                                         int profiles, int records_per_profile);

// The program started in `work` with HOME at `home`, as its entry point makes it, then logged in to
// `profile`: the main menu on show with its first load_records done.
class OpenProgram {
public:
    OpenProgram(const std::filesystem::path& home, const std::filesystem::path& work,
                vault::ProfileId profile);
    ~OpenProgram();
    OpenProgram(const OpenProgram&) = delete;
    OpenProgram& operator=(const OpenProgram&) = delete;

    PasswordManager& pm() { return *pm_; }
    const std::filesystem::path& work() const { return work_; }
    int rows() const;  // rows in the record list

    // load_records, then the event loop until the record list has been painted: the reload as a
    // person sees it after a save. False if no paint came.
    bool reload_to_paint();

private:
    std::filesystem::path work_;
    QPointer<QWidget> window_;
    std::optional<PasswordManager> pm_;
};

// Runs pending deletions, layouts and paints, as the event loop would between two actions.
void settle();
