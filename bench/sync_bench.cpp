// One sync round of three machines sharing one vault key, each vault 10,000 records of one profile,
// after 100 changes on each machine (40 additions, 30 removals, 30 edits): each machine runs the real
// tessarine-cli sync once, after the other machines' snapshots were copied into its folder. Measured
// per machine: wall time of the whole process and its peak resident memory, against the size of a
// snapshot and against the peak of a tessarine-cli run that reads no vault (generate). Every vault is
// checked to list the same records after a second round.
//   bench_sync BIN_DIR [ROUNDS] [RESULT.json]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "vault/database.h"
#include "vault/master_password.h"
#include "vault/text_tokens.h"
#include "vault/token_cipher.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 10000;
constexpr int kAdd = 40, kRemove = 30, kEdit = 30;

struct Machine {
    fs::path home, work, folder;
};

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// The program as a child in `m`'s folders, its output thrown away; wall time and peak memory.
Run run(const fs::path& program, const std::vector<std::string>& args, const Machine& m) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", m.home.c_str(), 1);
        if (::chdir(m.work.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) {
            ::_exit(127);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What a sync tool does: the other machines' snapshots copied into this machine's folder.
void carry_into(const Machine& to, const std::vector<Machine>& all) {
    for (const Machine& from : all) {
        if (from.folder == to.folder) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(from.folder)) {
            const fs::path target = to.folder / entry.path().filename();
            if (!fs::exists(target) || fs::last_write_time(target) < fs::last_write_time(entry.path())) {
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
                fs::last_write_time(target, fs::last_write_time(entry.path()));
            }
        }
    }
}

std::string random_text(std::mt19937& rng, std::size_t n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kChars[rng() % (sizeof kChars - 1)];
    }
    return out;
}

vault::NewRecord new_record(const vault::TokenCipher& cipher, std::mt19937& rng, const std::string& tag) {
    return {"site-" + tag + ".example", vault::encrypt_text(cipher, "user-" + tag + "@example.com"),
            vault::encrypt_text(cipher, random_text(rng, 16))};
}

vault::ProfileId first_profile(vault::VaultDatabase& db) {
    vault::ProfileId id = 0;
    db.for_each_profile([&](const vault::StoredProfile& p) { id = id ? id : p.id; });
    return id;
}

// 100 changes to the profile: additions, removals and edits of random records.
void change(const Machine& m, const vault::TokenCipher& cipher, std::mt19937& rng, const std::string& who) {
    const fs::path db_file = m.work / ".data/vault.db";
    vault::VaultDatabase db(db_file);
    const vault::ProfileId owner = first_profile(db);
    std::vector<vault::RecordId> ids;
    db.for_each_record(owner, [&](const vault::StoredRecord& r) { ids.push_back(r.id); });
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int i = 0; i < kRemove; ++i) {
        db.delete_record(ids[static_cast<std::size_t>(i)], owner);
    }
    for (int i = kRemove; i < kRemove + kEdit; ++i) {
        const auto r = db.lookup_record(ids[static_cast<std::size_t>(i)], owner);
        db.update_record(r->id, owner, r->service, r->username_token,
                         vault::encrypt_text(cipher, random_text(rng, 16)));
    }
    db.insert_records(owner, [&](const std::vector<vault::StoredRecord>&) {
        std::vector<vault::NewRecord> rows;
        for (int i = 0; i < kAdd; ++i) {
            rows.push_back(new_record(cipher, rng, who + "-" + random_text(rng, 8)));
        }
        return rows;
    });
}

std::vector<std::string> listing(const Machine& m, const vault::TokenCipher& cipher) {
    vault::VaultDatabase db(m.work / ".data/vault.db");
    std::vector<std::string> out;
    db.for_each_record(first_profile(db), [&](const vault::StoredRecord& r) {
        out.push_back(r.service + "|" + vault::decrypt_text(cipher, r.username_token) + "|" +
                      vault::decrypt_text(cipher, r.password_token));
    });
    std::sort(out.begin(), out.end());
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_sync BIN_DIR [ROUNDS] [RESULT.json]\n";
        return 2;
    }
    const fs::path cli = fs::absolute(fs::path(argv[1]) / "tessarine-cli");
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    char root_template[] = "/tmp/bench-sync-XXXXXX";
    const fs::path root = ::mkdtemp(root_template);
    const std::string key = vault::TokenCipher::generate_key_text();
    const vault::TokenCipher cipher(key);
    std::vector<Machine> machines;
    for (const char* name : {"a", "b", "c"}) {
        Machine m{root / name / "home", root / name / "work", root / name / "folder"};
        fs::create_directories(m.home / ".vault-key");
        fs::create_directories(m.work / ".data");
        fs::create_directories(m.folder);
        std::ofstream(m.home / ".vault-key/encryption_key.key") << key;
        machines.push_back(m);
    }
    std::mt19937 rng(20);
    {
        vault::VaultDatabase db(machines[0].work / ".data/vault.db");
        db.create_users_table();
        const auto owner = db.insert_profile("alice", vault::wrap_master_password(cipher, "master"));
        db.insert_records(owner, [&](const std::vector<vault::StoredRecord>&) {
            std::vector<vault::NewRecord> rows;
            for (int i = 0; i < kRecords; ++i) {
                rows.push_back(new_record(cipher, rng, std::to_string(i)));
            }
            return rows;
        });
    }
    // Every machine has met every other: the bases are in place.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Machine& m : machines) {
            carry_into(m, machines);
            run(cli, {"sync", m.folder.string()}, m);
        }
    }
    const Run idle = run(cli, {"generate"}, machines[0]);
    // What reading the whole vault costs by itself: check opens every record's tokens, a row at a time.
    const Run reading = run(cli, {"check"}, machines[0]);
    // What a sync costs with nothing to merge: the same program, the same libraries and the same steps
    // on a vault of one profile and no records, alone in its folder.
    Machine empty{root / "empty" / "home", root / "empty" / "work", root / "empty" / "folder"};
    fs::create_directories(empty.home / ".vault-key");
    fs::create_directories(empty.work / ".data");
    fs::create_directories(empty.folder);
    std::ofstream(empty.home / ".vault-key/encryption_key.key") << key;
    {
        vault::VaultDatabase db(empty.work / ".data/vault.db");
        db.create_users_table();
        db.insert_profile("alice", vault::wrap_master_password(cipher, "master"));
    }
    run(cli, {"sync", empty.folder.string()}, empty);
    const Run nothing = run(cli, {"sync", empty.folder.string()}, empty);
    std::vector<double> seconds, extra_kib, beyond_reading_kib, beyond_nothing_kib;
    double snapshot_kib = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < machines.size(); ++i) {
            change(machines[i], cipher, rng,
                   std::string(1, static_cast<char>('a' + i)) + std::to_string(round));
        }
        for (const Machine& m : machines) {
            carry_into(m, machines);
            const Run r = run(cli, {"sync", m.folder.string()}, m);
            if (r.status != 0) {
                std::cerr << "tessarine-cli sync failed with status " << r.status << "\n";
                return 1;
            }
            seconds.push_back(r.seconds);
            extra_kib.push_back(static_cast<double>(r.peak_kib - idle.peak_kib));
            beyond_reading_kib.push_back(static_cast<double>(r.peak_kib - reading.peak_kib));
            beyond_nothing_kib.push_back(static_cast<double>(r.peak_kib - nothing.peak_kib));
        }
        for (const auto& entry : fs::directory_iterator(machines[0].folder)) {
            snapshot_kib = std::max(snapshot_kib, static_cast<double>(fs::file_size(entry.path())) / 1024);
        }
    }
    for (const Machine& m : machines) {  // a second round, so that every change reached every vault
        carry_into(m, machines);
        run(cli, {"sync", m.folder.string()}, m);
    }
    const bool same = listing(machines[0], cipher) == listing(machines[1], cipher) &&
                      listing(machines[1], cipher) == listing(machines[2], cipher);
    const double max_seconds = *std::max_element(seconds.begin(), seconds.end());
    const double max_extra = *std::max_element(extra_kib.begin(), extra_kib.end());
    std::printf("sync round, %d records, 100 changes on each of 3 machines (%zu runs):\n", kRecords,
                seconds.size());
    std::printf("  wall time per machine: median %.3f s, max %.3f s (target <= 0.5 s)\n", median(seconds),
                max_seconds);
    std::printf("  peak memory above a run reading no vault (%.1f MiB): median %.1f MiB, max %.1f MiB\n",
                static_cast<double>(idle.peak_kib) / 1024, median(extra_kib) / 1024, max_extra / 1024);
    std::printf("  snapshot size: %.1f MiB; max extra memory / snapshot: %.2fx (target <= 3x)\n",
                snapshot_kib / 1024, max_extra / snapshot_kib);
    // The peak above another run's, at its worst, against the snapshot.
    const auto beyond = [&](const char* what, const Run& base, const std::vector<double>& kib) {
        const double most = *std::max_element(kib.begin(), kib.end());
        std::printf("  peak memory above %s (%.1f MiB, status %d): max %.1f MiB, %.2fx the snapshot\n", what,
                    static_cast<double>(base.peak_kib) / 1024, base.status, most / 1024, most / snapshot_kib);
        return most;
    };
    const double max_beyond = beyond("tessarine-cli check of the same vault", reading, beyond_reading_kib);
    const double max_beyond_nothing = beyond("a sync with nothing to merge", nothing, beyond_nothing_kib);
    std::printf("  every vault lists the same %zu records: %s\n", listing(machines[0], cipher).size(),
                same ? "yes" : "NO");
    if (argc > 3) {
        std::ofstream(argv[3]) << "{\"median_s\": " << median(seconds) << ", \"max_s\": " << max_seconds
                               << ", \"idle_kib\": " << idle.peak_kib << ", \"max_extra_kib\": " << max_extra
                               << ", \"snapshot_kib\": " << snapshot_kib
                               << ", \"check_kib\": " << reading.peak_kib
                               << ", \"max_beyond_check_kib\": " << max_beyond
                               << ", \"empty_sync_kib\": " << nothing.peak_kib
                               << ", \"max_beyond_empty_sync_kib\": " << max_beyond_nothing
                               << ", \"converged\": " << (same ? "true" : "false") << "}\n";
    }
    fs::remove_all(root);
    return same ? 0 : 1;
}
