#!/usr/bin/python3
"""What wiping freed heap blocks costs: the program with it against the same program without it.

  wipe_cost.py BIN_DIR RUNS OUT.json
      start-up to first paint under offscreen (startup_probe against startup_probe_unwiped, started
      alternately, RUNS times each after a warm-up run of each), and a reload of 10,000 records
      (bench_records against bench_records_unwiped, RUNS repetitions each in each of three
      alternating rounds). Prints the ratios of the medians, in real time and in CPU time: on a
      shared, loaded machine the CPU time is the steadier of the two.

      Also the other way to wipe that was weighed: the program without the wipe on glibc's own fill
      of freed memory (its perturb tunable, which passes the thread cache by, so with that cache
      off), as a re-start of the program under GLIBC_TUNABLES would give it (the re-start not counted).
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import whole_process

PERTURB = "glibc.malloc.perturb=165:glibc.malloc.tcache_count=0"


def first_paint(program, work, env):
    """Milliseconds to first paint, and the CPU time the process took for it (it quits then)."""
    start = time.monotonic_ns()
    p = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    line = p.stdout.readline().split()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0 or len(line) < 2 or line[0] != "first-paint":
        sys.exit(f"wipe_cost: {program} reported no first paint")
    return (int(line[1]) - start) / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3


def startup_ms(bin_dir, runs):
    with tempfile.TemporaryDirectory() as root:
        home, work, _ = whole_process.make_vault(bin_dir, root, "one-profile", 1, 0)
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = whole_process.environment(home, runtime, "offscreen")
        perturbed = dict(env, GLIBC_TUNABLES=PERTURB)
        samples = {n: [] for n in ("wiped", "unwiped", "perturb", "wiped_cpu", "unwiped_cpu", "perturb_cpu")}
        for run in range(runs + 1):
            for name, program, e in (("wiped", "startup_probe", env), ("unwiped", "startup_probe_unwiped", env),
                                     ("perturb", "startup_probe_unwiped", perturbed)):
                ms, cpu_ms = first_paint(os.path.join(bin_dir, program), work, e)
                if run > 0:
                    samples[name].append(ms)
                    samples[name + "_cpu"].append(cpu_ms)
    return {name: statistics.median(s) for name, s in samples.items()}


def reload_ms(bin_dir, runs, rounds=3):
    """Medians of real and CPU time, the two programs run alternately for a few rounds."""
    samples = {n: {"real": [], "cpu": []} for n in ("wiped", "unwiped", "perturb")}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    perturbed = dict(env, GLIBC_TUNABLES=PERTURB)
    for _ in range(rounds):
        for name, program, e in (("wiped", "bench_records", env), ("unwiped", "bench_records_unwiped", env),
                                 ("perturb", "bench_records_unwiped", perturbed)):
            with tempfile.NamedTemporaryFile(suffix=".json") as out:
                subprocess.run([os.path.join(bin_dir, program), "--benchmark_filter=^BM_LoadRecords/10000/",
                                f"--benchmark_repetitions={runs}", "--benchmark_out_format=json",
                                f"--benchmark_out={out.name}"],
                               check=True, env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                rows = json.load(open(out.name))["benchmarks"]
            for r in rows:
                if r.get("run_type") == "iteration":
                    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r["time_unit"]]
                    samples[name]["real"].append(r["real_time"] * scale)
                    samples[name]["cpu"].append(r["cpu_time"] * scale)
    return {name: statistics.median(s["real"]) for name, s in samples.items()} | {
        name + "_cpu": statistics.median(s["cpu"]) for name, s in samples.items()}


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bin_dir, runs, out = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    result = {"startup_ms": startup_ms(bin_dir, runs), "reload_10000_ms": reload_ms(bin_dir, runs)}
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    for figure, label in (("startup_ms", "start-up to first paint"), ("reload_10000_ms", "reload of 10,000 records")):
        r = result[figure]
        print(f"{label}: {r['wiped']:.1f} ms with freed memory wiped, {r['unwiped']:.1f} ms without:"
              f" {r['wiped'] / r['unwiped']:.2f}x")
    for figure, label in (("startup_ms", "start-up"), ("reload_10000_ms", "reload")):
        r = result[figure]
        print(f"the same {label} in CPU time: {r['wiped_cpu']:.1f} ms against {r['unwiped_cpu']:.1f} ms:"
              f" {r['wiped_cpu'] / r['unwiped_cpu']:.2f}x")
    for figure, label in (("startup_ms", "start-up"), ("reload_10000_ms", "reload")):
        r = result[figure]
        print(f"the same {label} on glibc's perturb fill instead: {r['perturb']:.1f} ms ({r['perturb_cpu']:.1f} ms"
              f" CPU): {r['perturb'] / r['unwiped']:.2f}x ({r['perturb_cpu'] / r['unwiped_cpu']:.2f}x CPU)")


if __name__ == "__main__":
    main()
