// load_records on vaults of 1,000, 10,000 and 100,000 records, beside the same listing and decrypts
// with no widget, and on a vault of ten profiles of 10,000 records listing one. Runs in-process on the
// real main window under the offscreen platform (unless QT_QPA_PLATFORM says otherwise).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "app/text.h"
#include "bench_vault.h"
#include "support/database_access.h"
#include "window_bench_main.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTenProfiles = 10;
constexpr int kPerProfile = 10'000;

fs::path scratch_root;

struct Opened {
    std::unique_ptr<OpenProgram> program;
    vault::ProfileId profile = 0;
};

// One vault and one open program per size, built on first use and kept for the whole run, so every
// repetition times reloads of the same list. Closed before the application object goes.
std::map<std::pair<int, int>, Opened> all_opened;

Opened& opened(int profiles, int records_per_profile) {
    Opened& o = all_opened[{profiles, records_per_profile}];
    if (!o.program) {
        const std::string name = std::to_string(profiles) + "x" + std::to_string(records_per_profile);
        const fs::path home = scratch_root / ("home-" + name);
        const fs::path work = scratch_root / ("work-" + name);
        fs::create_directories(home);
        fs::create_directories(work);
        const auto ids = make_vault(home, work, profiles, records_per_profile);
        o.profile = ids.back();
        o.program = std::make_unique<OpenProgram>(home, work, o.profile);
    }
    fs::current_path(o.program->work());  // the program opens ./.data/vault.db
    return o;
}

void time_load_records(benchmark::State& state, int profiles, int records_per_profile) {
    Opened& o = opened(profiles, records_per_profile);
    if (o.program->rows() != records_per_profile) {
        state.SkipWithError("the first load did not list every record");
        return;
    }
    for (auto _ : state) {
        if (!o.program->reload_to_paint()) {
            state.SkipWithError("the list was not painted after a reload");
            break;
        }
    }
    if (o.program->rows() != records_per_profile) {
        state.SkipWithError("a reload did not list every record");
    }
    state.counters["records"] = records_per_profile;
}

// What load_records does short of the widgets: one connection, the listing, the two decrypts a
// record and the texts of its row.
void time_list_and_decrypt(benchmark::State& state, int profiles, int records_per_profile) {
    Opened& o = opened(profiles, records_per_profile);
    PasswordManager& pm = o.program->pm();
    for (auto _ : state) {
        auto db = pm.connect_to_database();
        const auto records = list_records(db, o.profile);
        std::vector<RecordList::Row> rows;
        rows.reserve(records.size());
        for (const auto& record : records) {
            rows.push_back({record.id, from_utf8(record.service), pm.decrypt(record.username_token),
                            pm.decrypt(record.password_token)});
        }
        benchmark::DoNotOptimize(rows.data());
        if (rows.size() != static_cast<std::size_t>(records_per_profile)) {
            state.SkipWithError("the listing missed records");
            break;
        }
    }
    state.counters["records"] = records_per_profile;
}

void BM_LoadRecords(benchmark::State& state) {
    time_load_records(state, 1, static_cast<int>(state.range(0)));
}
void BM_ListAndDecrypt(benchmark::State& state) {
    time_list_and_decrypt(state, 1, static_cast<int>(state.range(0)));
}
void BM_LoadRecordsTenProfiles(benchmark::State& state) {
    time_load_records(state, kTenProfiles, kPerProfile);
}
void BM_ListAndDecryptTenProfiles(benchmark::State& state) {
    time_list_and_decrypt(state, kTenProfiles, kPerProfile);
}

}  // namespace

BENCHMARK(BM_LoadRecords)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ListAndDecrypt)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadRecordsTenProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAndDecryptTenProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return run_window_benchmarks(argc, argv, "bench_records", scratch_root, [] { all_opened.clear(); });
}
