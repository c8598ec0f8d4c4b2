#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vault {

// A file written in place of `file` so that nobody ever sees it half-written under its name: the bytes
// go to a hidden temporary file in the same folder (".NAME.tmp-XXXXXX"), readable by its owner alone,
// which commit() syncs and renames into place, syncing the folder. Without commit() the temporary file
// is removed. Failures throw VaultError naming the file and the reason.
class DurableFile {
public:
    explicit DurableFile(const std::filesystem::path& file);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    std::filesystem::path file_;
    std::string temp_;
    int fd_ = -1;
};

// `file` replaced durably by the parts one after the other.
void write_durably(const std::filesystem::path& file, std::initializer_list<std::string_view> parts);
// A rename made durable: the folder is synced.
void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes all of `text` to `fd`, again after an interruption; returns errno, or 0.
int write_all(int fd, std::string_view text);

}  // namespace vault
