/*
 * Places the sync's state folder inside the data folder and guards it with a file lock, so that
 * runs that write take turns. It also derives the hash that ties a state to one machine and path,
 * and reads and clears what an older format left in the same folder. Creating the folder must come
 * before locking, because the lock file is opened inside it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "sync/snapshot_names.h"
#include "sync/sync_error.h"
#include "sync/sync_files.h"
#include "vault/database.h"

namespace folder_sync {

StateLock::StateLock(int seconds) {
    const std::filesystem::path file = state_folder() / "lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        throw SyncError("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
    // Polled rather than waited on, so that a run stuck elsewhere cannot hold every later run for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The lock is tried before the clock is looked at, so even with 0 seconds a free lock is
    // taken. A held one is tried again about every 50 ms until the deadline.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, as the calls that follow may change errno before the message is built.
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= give_up) {
            ::close(fd_);
            throw SyncError(error == EWOULDBLOCK
                                ? "another sync of this vault has held " + file.string() + " for " +
                                      std::to_string(seconds) + " s; giving up (try again once it ends)"
                                : "cannot lock " + file.string() + ": " + std::strerror(error));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

StateLock::~StateLock() {
    ::close(fd_);  // and with it the lock
}

std::filesystem::path state_folder() {
    return vault::data_folder_path() / "sync";
}

std::filesystem::path state_database() {
    return state_folder() / "state.db";
}

void create_state_folder() {
    // A folder already there counts as success and keeps the mode it has.
    if (::mkdir(state_folder().c_str(), 0700) != 0 && errno != EEXIST) {
        throw SyncError("cannot create " + state_folder().string() + ": " + std::strerror(errno));
    }
}

std::string vault_place() {
    std::string machine;
    std::ifstream id("/etc/machine-id");
    if (!std::getline(id, machine) || machine.empty()) {
        // One byte more than gethostname may fill, so the name stays terminated even if cut short.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        machine = host;
    }
    std::error_code error;
    const std::filesystem::path data =
        std::filesystem::weakly_canonical(std::filesystem::absolute(vault::data_folder_path()), error);
    // A machine name read by getline holds no newline, so the separator marks where the path
    // begins.
    return sha256_hex({machine, std::string_view("\n", 1), data.string()});
}

std::string legacy_vault_id() {
    // Expects the file to open with the word "id" and then a valid id; otherwise, or with no file,
    // the result is empty.
    std::ifstream in(state_folder() / "state");
    std::string label, id;
    return in >> label >> id && label == "id" && is_vault_id(id) ? id : std::string();
}

void remove_legacy_files() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(state_folder(), ignored)) {
        const std::string name = entry.path().filename().string();
        const bool snapshot_copy =
            (name.starts_with("base-") || name.starts_with("incoming-")) && name.ends_with(".snapshot");
        // Exact names, so "state" goes while "state.db" and "lock" stay.
        if (snapshot_copy || name == "state" || name == "copy.db") {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

}  // namespace folder_sync
