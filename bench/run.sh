#!/usr/bin/env bash
# Runs every benchmark of a build configured with -DTESSARINE_BENCH=ON and prints each figure beside
# what it is compared with, measured in the same run, then the summary table.
#   bench/run.sh BUILD_DIR
# Results land in BUILD_DIR/bench-results. REPETITIONS (default 9) and STARTUP_RUNS (default 15) trade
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

echo "== Token cipher and master password (libxcrypt, OpenSSL, Python cryptography on the same tokens)"
"$bin/bench_crypto" --write-tokens "$out/tokens.txt"
"$py" "$here/fernet_reference.py" "$out/tokens.txt" >"$out/fernet.json"
"$bin/bench_crypto" --tokens "$out/tokens.txt" "${gbench[@]}" --benchmark_out="$out/crypto.json"

echo
echo "== load_records under offscreen"
QT_QPA_PLATFORM=offscreen "$bin/bench_records" "${gbench[@]}" --benchmark_out="$out/records.json"

echo
echo "== Start-up to first paint: the program on a vault with one profile, and a bare Qt window"
"$py" "$here/whole_process.py" startup "$bin" offscreen "$startup_runs" "$out/startup-offscreen.json"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$py" "$here/whole_process.py" startup "$bin" xcb "$startup_runs" "$out/startup-xvfb.json"

echo
echo "== Peak resident memory, offscreen"
"$py" "$here/whole_process.py" memory "$bin" 3 "$out/memory.json"

"$py" "$here/summary.py" "$out"
