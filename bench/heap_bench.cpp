// What the freed-memory wipe costs the heap, built twice: bench_heap on the wipe, as the programs
// run, and bench_heap_unwiped on the allocator alone.
//   BM_GrowInSteps        a block grown from 4 KiB to 8 MiB in 4 KiB steps, each step written to, in
//                         a fresh process each time
//   BM_ShrinkGivesBack    a written 100 MiB block cut to 16 bytes; kept_mib: how much more memory the
//                         process holds right after the cut than before the block
//   BM_FreeUntouchedHuge  a 1 GiB calloc block freed without being written; page_faults: the minor
//                         page faults that took
//   BM_SmallBlocks        1,000 blocks of 16 to 1,000 bytes taken, written and freed, as a program's
//                         strings come and go

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

double resident_mib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           static_cast<double>(kMiB);
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Each round in a child process of its own, forked from this one before it has used its heap: glibc
// moves its thresholds for blocks mapped on their own after freeing one (it then takes blocks up to
// that size from the heap and keeps them in memory), so later rounds in one process would measure a
// different allocator than a program's first growth meets. The child times itself.
void BM_GrowInSteps(benchmark::State& state) {
    constexpr std::size_t kStep = 4096;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            const auto start = std::chrono::steady_clock::now();
            auto* block = static_cast<char*>(std::malloc(kStep));
            for (std::size_t size = 2 * kStep; size <= 8 * kMiB && block; size += kStep) {
                block = static_cast<char*>(std::realloc(block, size));
                block[size - 1] = 1;
            }
            benchmark::DoNotOptimize(block);
            std::free(block);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            _exit(write(out[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
        }
        close(out[1]);
        double seconds = 0;
        const bool read_ok = child > 0 && read(out[0], &seconds, sizeof seconds) == sizeof seconds;
        close(out[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (!read_ok || status != 0) {
            state.SkipWithError("the growing child failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ShrinkGivesBack(benchmark::State& state) {
    double kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = resident_mib();
        state.ResumeTiming();
        auto* block = static_cast<char*>(std::malloc(100 * kMiB));
        std::memset(block, 1, 100 * kMiB);
        block = static_cast<char*>(std::realloc(block, 16));
        state.PauseTiming();
        kept = resident_mib() - before;
        state.ResumeTiming();
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.counters["kept_mib"] = kept;
}

void BM_FreeUntouchedHuge(benchmark::State& state) {
    long faults = 0;
    for (auto _ : state) {
        void* block = std::calloc(1, 1024 * kMiB);
        benchmark::DoNotOptimize(block);
        const long before = minor_faults();
        std::free(block);
        faults = minor_faults() - before;
    }
    state.counters["page_faults"] = static_cast<double>(faults);
}

void BM_SmallBlocks(benchmark::State& state) {
    std::vector<char*> blocks(1000);
    for (auto _ : state) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::size_t size = 16 + (i * 37) % 985;
            blocks[i] = static_cast<char*>(std::malloc(size));
            std::memset(blocks[i], 1, size);
        }
        for (char* block : blocks)
            std::free(block);
    }
}

}  // namespace

BENCHMARK(BM_GrowInSteps)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ShrinkGivesBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FreeUntouchedHuge)->Unit(benchmark::kMicrosecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SmallBlocks)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
