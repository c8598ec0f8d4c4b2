#!/usr/bin/env bash
# Builds the libFuzzer targets of the vault core and the import's readers with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each of them for a bounded time, all at once.
#   fuzz/run.sh [BUILD_DIR]     BUILD_DIR defaults to build-fuzz at the top of the repository
#   FUZZ_SECONDS=300 fuzz/run.sh
# Each target starts from a copy of its seed corpus in BUILD_DIR/corpus, so the corpus in the tree
# never grows. Crashing inputs land in BUILD_DIR/artifacts/<target>/, logs in BUILD_DIR/logs/. The
# exit status is non-zero when any target crashes, leaks, hangs or fails to run. To replay a crash:
#   BUILD_DIR/<target> BUILD_DIR/artifacts/<target>/crash-...
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=$(mkdir -p "${1:-$ROOT/build-fuzz}" && cd "${1:-$ROOT/build-fuzz}" && pwd)
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
TARGETS=(fuzz_base64 fuzz_token_decrypt fuzz_master_check fuzz_import fuzz_sync_state)
PACKAGES=(clang libclang-rt-14-dev cmake make libssl-dev libcrypt-dev libsqlite3-dev libsqlitecpp-dev
    libexpat1-dev nlohmann-json3-dev libzip-dev pkg-config)

if ! [[ $SECONDS_PER_TARGET =~ ^[1-9][0-9]*$ ]]; then
    echo "FUZZ_SECONDS must be a positive whole number of seconds, not '$SECONDS_PER_TARGET'" >&2
    exit 2
fi

"$ROOT/dev" install-packages "${PACKAGES[@]}"

CC=clang CXX=clang++ cmake -S "$HERE" -B "$BUILD" >"$BUILD/configure.log" 2>&1 || {
    cat "$BUILD/configure.log" >&2
    exit 1
}
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$BUILD/logs"
declare -A pid
for t in "${TARGETS[@]}"; do
    rm -rf "$BUILD/corpus/$t" "$BUILD/artifacts/$t"
    mkdir -p "$BUILD/corpus" "$BUILD/artifacts/$t"
    cp -r "$HERE/corpus/$t" "$BUILD/corpus/$t"
    dict=()
    [ -f "$HERE/dict/$t.dict" ] && dict=("-dict=$HERE/dict/$t.dict")
    # -timeout: one input taking longer than 10 s counts as a hang (a failure).
    "$BUILD/$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$BUILD/artifacts/$t/" "${dict[@]}" "$BUILD/corpus/$t" >"$BUILD/logs/$t.log" 2>&1 &
    pid[$t]=$!
done

failed=0
for t in "${TARGETS[@]}"; do
    rc=0
    wait "${pid[$t]}" || rc=$?
    log="$BUILD/logs/$t.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    corpus=$(find "$BUILD/corpus/$t" -type f | wc -l)
    found=$(find "$BUILD/artifacts/$t" -type f | sort)
    if [ "$rc" -eq 0 ] && [ -z "$found" ] && [ -n "$runs" ]; then
        echo "$t: ${runs} runs (${secs:-?}/s) in ${SECONDS_PER_TARGET} s, corpus ${corpus} inputs, found nothing"
    else
        failed=1
        echo "$t: ${runs:-?} runs, FAILED (exit status $rc); inputs found: ${found:-none}; log: $log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|property violated|unexpected)|runtime error' "$log" | head -n 5 | sed 's/^/    /'
    fi
done
exit $failed
