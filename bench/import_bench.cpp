// tessarine-cli's import of a 10,000-row export (CSV parsing, the duplicate check, 20,000 tokens and
// one write transaction), beside the same rows stored one by one through the windowed program's save
// path: per row two text encryptions, a connection of its own, records-table creation and a record
// insertion committed on its own, as save_record does (its boxes, fields and list reload left out).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "import/formats.h"
#include "import/import_staging.h"
#include "vault/database.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10'000;

std::string make_export(int rows) {
    std::string csv = "name,url,username,password,note\r\n";
    char line[160];
    for (int r = 0; r < rows; ++r) {
        std::snprintf(line, sizeof line,
                      "Service %06d,https://service-%06d.example.com/login,user%06d@example.com,"
                      "\"pw-%06d,Xq7!\"\"kZ\",\r\n",
                      r, r, r, r);
        csv += line;
    }
    return csv;
}

// A vault in a scratch folder with one profile and no records; made again before every repetition.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("tessarine-import-bench-" + std::to_string(::getpid()));
    std::unique_ptr<vault::TokenCipher> cipher;
    vault::ProfileId owner = 0;

    Scratch() {
        fs::create_directories(root / "home");
        fs::create_directories(root / "work");
        ::setenv("HOME", (root / "home").c_str(), 1);
        fs::current_path(root / "work");
        vault::create_vault_folder();
        vault::create_data_folder();
        cipher = std::make_unique<vault::TokenCipher>(vault::load_or_generate_key());
    }
    ~Scratch() {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root);
    }
    void fresh_vault() {
        fs::remove(vault::database_path());
        vault::VaultDatabase db;
        db.create_users_table();
        owner = db.insert_profile("bench", "not checked here");
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void BM_CliImport(benchmark::State& state) {
    const std::string csv = make_export(kRows);
    Scratch& s = scratch();
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh_vault();
        state.ResumeTiming();
        const importer::ParsedExport parsed = importer::parse_export(csv, importer::Format::Auto);
        vault::VaultDatabase db = vault::connect_to_database();
        const importer::ImportCounts counts = importer::import_rows(db, *s.cipher, s.owner, parsed.rows);
        benchmark::DoNotOptimize(counts.imported);
    }
    state.counters["rows"] = kRows;
}

void BM_WindowedSavePath(benchmark::State& state) {
    const importer::ParsedExport parsed = importer::parse_export(make_export(kRows), importer::Format::Auto);
    Scratch& s = scratch();
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh_vault();
        state.ResumeTiming();
        for (const importer::ImportRow& row : parsed.rows) {
            const std::string username_token = vault::encrypt_text(*s.cipher, row.username);
            const std::string password_token = vault::encrypt_text(*s.cipher, row.password);
            vault::VaultDatabase db = vault::connect_to_database();
            db.create_records_table();
            benchmark::DoNotOptimize(db.insert_record(s.owner, row.service, username_token, password_token));
        }
    }
    state.counters["rows"] = kRows;
}

// The write transaction of an import of 1,000,000 rows alone: staged beforehand, as the import stages
// them while it holds no lock, then inserted under the write lock and committed. This is the time any
// other writer of the vault, such as the window's Save, may have to wait.
void BM_ImportLockFor1MRows(benchmark::State& state) {
    constexpr int kMillion = 1'000'000;
    const importer::ParsedExport sample = importer::parse_export(make_export(1000), importer::Format::Auto);
    std::vector<std::pair<std::string, std::string>> tokens;  // tokens of the sizes a real import stores
    for (const importer::ImportRow& row : sample.rows) {
        tokens.emplace_back(vault::encrypt_text(*scratch().cipher, row.username),
                            vault::encrypt_text(*scratch().cipher, row.password));
    }
    Scratch& s = scratch();
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh_vault();
        vault::VaultDatabase db = vault::connect_to_database();
        const auto mark = db.read_records_marked(s.owner, [](const vault::StoredRecord&) {});
        for (int r = 0; r < kMillion; ++r) {
            const auto& [username, password] = tokens[static_cast<std::size_t>(r) % tokens.size()];
            std::array<char, 16> tag{};  // distinct, as the fingerprints of distinct credentials are
            std::memcpy(tag.data(), &r, sizeof r);
            db.stage_record(r + 1, {tag.data(), tag.size()},
                            sample.rows[static_cast<std::size_t>(r) % tokens.size()].service, username,
                            password);
        }
        db.finish_staging();
        ::sync();  // what staging wrote is not left for the commit's flush
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            db.insert_staged(s.owner, mark, [](vault::VaultDatabase::ChangeMark) { return true; }));
        state.PauseTiming();
        db.clear_staged();
        state.ResumeTiming();
    }
    state.counters["rows"] = kMillion;
}

}  // namespace

BENCHMARK(BM_ImportLockFor1MRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CliImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowedSavePath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
