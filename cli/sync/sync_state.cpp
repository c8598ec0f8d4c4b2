#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli/cli_error.h"
#include "cli/sync/sync_files.h"
#include "vault/database.h"

namespace cli::sync {
namespace {

std::filesystem::path state_file() {
    return state_folder() / "state";
}

}  // namespace

StateLock::StateLock() {
    const std::filesystem::path file = state_folder() / "lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0) {
        throw CliError("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
}

StateLock::~StateLock() {
    ::close(fd_);  // and with it the lock
}

std::filesystem::path state_folder() {
    return vault::data_folder_path() / "sync";
}

void create_state_folder() {
    if (::mkdir(state_folder().c_str(), 0700) != 0 && errno != EEXIST) {
        throw CliError("cannot create " + state_folder().string() + ": " + std::strerror(errno));
    }
}

SyncState load_state() {
    SyncState state;
    if (!std::filesystem::exists(state_file())) {
        return state;
    }
    std::istringstream in(read_file(state_file()));
    std::string label;
    while (in >> label) {
        if (label == "id") {
            in >> state.vault_id;
        } else if (label == "generation") {
            in >> state.generation;
        } else if (label == "content") {
            in >> state.content_digest;
        } else if (label == "file") {
            in >> state.file_digest;
        } else if (label == "previous") {
            in >> state.previous_file_digest;
        } else if (label == "merged") {
            std::string id;
            in >> id >> state.merged[id];
        }
    }
    if (in.bad() || !in.eof() || state.vault_id.empty()) {
        throw CliError(state_file().string() + " is damaged; remove it and this vault takes a new id");
    }
    return state;
}

void save_state(const SyncState& state) {
    std::string text = "id " + state.vault_id + "\ngeneration " + std::to_string(state.generation) + "\n";
    if (!state.content_digest.empty()) {
        text += "content " + state.content_digest + "\nfile " + state.file_digest + "\n";
    }
    if (!state.previous_file_digest.empty()) {
        text += "previous " + state.previous_file_digest + "\n";
    }
    for (const auto& [id, generation] : state.merged) {
        text += "merged " + id + " " + std::to_string(generation) + "\n";
    }
    write_durably(state_file(), {text});
}

}  // namespace cli::sync
