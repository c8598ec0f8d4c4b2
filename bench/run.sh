#!/usr/bin/env bash
# Runs every benchmark of a build configured with -DTESSARINE_BENCH=ON and prints each figure beside
# what it is compared with, measured in the same run, then the summary table.
#   bench/run.sh BUILD_DIR
# Results land in BUILD_DIR/bench-results. REPETITIONS (default 9; also the rounds of the token figures) and
# STARTUP_RUNS (default 15, rounds after the first) and QUICK_START_RUNS (default 3 fresh clones) trade
# time for steadier medians.
set -euo pipefail

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin
out=$build/bench-results
py=/usr/bin/python3
repetitions=${REPETITIONS:-9}
startup_runs=${STARTUP_RUNS:-15}
mkdir -p "$out"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime  # Qt wants one, owner-only
rm -f "$out"/*.json

# Repetitions of different benchmarks are interleaved at random, so a burst of load on a shared
# machine spreads over every figure instead of landing on one side of a ratio.
gbench=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
    --benchmark_report_aggregates_only=true --benchmark_out_format=json)

echo "== Master password (libxcrypt) and token cipher (OpenSSL, Python cryptography on the same tokens)"
"$bin/bench_crypto" --write-tokens "$out/tokens.txt"
"$bin/bench_crypto" --tokens "$out/tokens.txt" --benchmark_filter='MasterPassword|BareCryptRn|Login' "${gbench[@]}" \
    --benchmark_out="$out/crypto.json"
"$py" "$here/token_rounds.py" "$bin" "$out/tokens.txt" "$repetitions" "$out/tokens.json"

echo
echo "== load_records to the list's paint, under offscreen"
QT_QPA_PLATFORM=offscreen "$bin/bench_records" "${gbench[@]}" --benchmark_out="$out/records.json"

echo
echo "== tessarine-cli import: 10,000 rows, the same rows through the windowed program's save path, the lock of 1,000,000"
"$bin/bench_import" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out_format=json --benchmark_out="$out/import.json"

echo
echo "== tessarine-cli import of 1,000,000 rows as a whole command while another program commits every 0.2 s: time, peak memory, longest commit wait; hostile shapes of 50 MB: peak memory"
"$py" "$here/import_million.py" "$bin" 1000000 "$out/import-million.json"
"$py" "$here/import_million.py" "$bin" 10000 "$out/import-ten-thousand.json" 0

echo
echo "== Start-up to first paint: the program on a vault with one profile, a plain window of the same controls"
"$py" "$here/whole_process.py" startup "$bin" offscreen "$startup_runs" "$out/startup-offscreen.json"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$py" "$here/whole_process.py" startup "$bin" xcb "$startup_runs" "$out/startup-xvfb.json"

echo
echo "== What wiping freed memory costs (the program with it, and without)"
"$py" "$here/wipe_cost.py" "$bin" "$repetitions" "$out/wipe-cost.json"

echo
echo "== The heap with the wipe and without: growth in small steps, a shrink, a huge block freed unwritten"
for program in bench_heap bench_heap_unwiped; do
    "$bin/$program" "${gbench[@]}" --benchmark_out="$out/${program#bench_}.json"
done

echo
echo "== Peak resident memory of the program after a login by the keyboard, under Xvfb"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$py" "$here/whole_process.py" memory "$bin" 3 "$out/memory.json"

echo
echo "== Values of several megabytes saved, listed, selected, copied and modified, under offscreen"
QT_QPA_PLATFORM=offscreen "$bin/bench_huge_values" "${gbench[@]}" --benchmark_out="$out/huge_values.json"

echo
echo "== tessarine-cli sync: one round of three machines, 10,000 records each, 100 changes on each"
"$bin/bench_sync" "$bin" 3 "$out/sync.json"

echo
echo "== The sync's model check, longer than the suite's: 200 random schedules for each of its seeds"
# The check is a test: built in a test build of its own beside this one.
model_build=$build-model-check
cmake -S "$here/.." -B "$model_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$model_build" -j "$(nproc)" --target test_sync_model tessarine-cli >/dev/null
start=$(date +%s)
TESSARINE_MODEL_SCHEDULES=200 QT_QPA_PLATFORM=offscreen "$model_build/bin/test_sync_model" model_check |
    grep -E '^(PASS|FAIL|Totals)'
echo "  $(( $(date +%s) - start )) s"

echo
echo "== analyze --breached against keepassxc-cli analyze --hibp: 1,000 passwords, a 2 GB list (made once)"
"$py" "$here/breach_bench.py" "$bin" "$build/bench-cache" "$repetitions" "$out/breach.json"

echo
echo "== The browser extension's get-logins through tessarine-browser-host to the window: 10,000 records, under offscreen"
QT_QPA_PLATFORM=offscreen "$bin/bench_browser" "${gbench[@]}" --benchmark_out="$out/browser.json"

echo
echo "== The quick start: ./dev run from a fresh clone of HEAD to its window, under Xvfb, and to the companion built"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$py" "$here/quick_start.py" "$here/.." "${QUICK_START_RUNS:-3}" "$out/quick-start.json"

"$py" "$here/summary.py" "$out"
