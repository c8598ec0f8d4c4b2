/*
 * Reads and rewrites one encrypted list per profile. Loading goes from file text through
 * decryption and JSON to a vector, and storing goes the same way back. A change takes the folder
 * lock, loads the list afresh, edits it in memory and stores it whole before the lock goes.
 * Loading by itself takes no lock, because the rename leaves a reader with either the old file or
 * the new one, not a mixture.
 */
#include "browser/associations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "browser/frames.h"
#include "vault/bytes.h"
#include "vault/errors.h"

namespace browser {

namespace {

namespace fs = std::filesystem;

fs::path file_of(vault::ProfileId profile) {
    return associations_folder() / (std::to_string(profile) + ".associations");
}

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw vault::VaultError(what + " " + path.string() + ": " + std::strerror(errno));
}

std::string read_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A profile that has kept nothing yet has no file, so a missing one counts as empty text,
        // which parse turns into an empty list.
        if (errno == ENOENT) {
            return {};
        }
        fail("cannot read", path);
    }
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) {
        fail("cannot read", path);
    }
    return text;
}

// Written to a temporary file readable by its owner alone, synced, then renamed over the old one.
void write_file(const fs::path& path, std::string_view text) {
    const fs::path temp = path.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("cannot write", temp);
    }
    // The sync must come before the rename, or a crash could leave the new name on data that had
    // not reached the disk. A short write counts as a failure, and the old file then stays as it
    // was.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail("cannot write", path);
    }
}

std::vector<Association> parse(const vault::TokenCipher& cipher, const std::string& token) {
    if (token.empty()) {
        return {};
    }
    vault::Bytes plain = cipher.decrypt(token);
    std::vector<Association> out;
    try {
        const auto list = nlohmann::json::parse(plain.begin(), plain.end());
        for (const auto& item : list) {
            out.push_back({item.at("name").get<std::string>(), item.at("key").get<std::string>()});
        }
    } catch (const nlohmann::json::exception&) {
        // Text that is not JSON, a missing member and a value of the wrong type all end here, so
        // the decrypted bytes are overwritten on this path too.
        std::fill(plain.begin(), plain.end(), 0);
        throw vault::VaultError("the browser associations of a profile are damaged");
    }
    std::fill(plain.begin(), plain.end(), 0);
    return out;
}

void store(const vault::TokenCipher& cipher, vault::ProfileId profile, const std::vector<Association>& list) {
    // Starting as an array makes an empty list come out as [], where a default value would be
    // dumped as null.
    nlohmann::json items = nlohmann::json::array();
    for (const auto& a : list) {
        items.push_back({{"name", a.name}, {"key", a.id_key}});
    }
    std::string plain = items.dump();
    const std::string token = cipher.encrypt(vault::as_bytes(plain));
    wipe(plain);
    write_file(file_of(profile), token);
}

// The folder, made when missing, locked against the window and the companion changing it at once.
class FolderLock {
public:
    FolderLock() {
        const fs::path folder = associations_folder();
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            fail("cannot create", folder);
        }
        // The lock belongs to this open descriptor and ends when it is closed. load_associations
        // must not take it as well: flock treats a second open of the folder as another holder, so
        // add_association would wait on itself.
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            fail("cannot lock", folder);
        }
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

bool taken(const std::vector<Association>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const Association& a) { return a.name == name; });
}

}  // namespace

fs::path associations_folder() {
    return vault::data_folder_path() / "browser";
}

std::vector<Association> load_associations(const vault::TokenCipher& cipher, vault::ProfileId profile) {
    return parse(cipher, read_file(file_of(profile)));
}

std::string add_association(const vault::TokenCipher& cipher, vault::ProfileId profile, std::string name,
                            std::string_view id_key) {
    FolderLock lock;
    auto list = load_associations(cipher, profile);
    std::string given = name;
    // With "Work" and "Work 2" in the list, a new "Work" tries "Work 2", then "Work 3", and keeps
    // that. Names stay unique this way, which lets forget_association go by name alone.
    for (int n = 2; taken(list, given); ++n) {
        given = name + " " + std::to_string(n);
    }
    list.push_back({given, std::string(id_key)});
    store(cipher, profile, list);
    return given;
}

bool forget_association(const vault::TokenCipher& cipher, vault::ProfileId profile, std::string_view name) {
    FolderLock lock;
    auto list = load_associations(cipher, profile);
    const auto gone =
        std::remove_if(list.begin(), list.end(), [&](const Association& a) { return a.name == name; });
    // Nothing matched, so the file is not rewritten.
    if (gone == list.end()) {
        return false;
    }
    list.erase(gone, list.end());
    store(cipher, profile, list);
    return true;
}

}  // namespace browser
