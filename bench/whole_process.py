#!/usr/bin/python3
"""Whole-process figures, each program started afresh as a user would start it.

  whole_process.py startup BIN_DIR PLATFORM RUNS OUT.json
      start-up to first paint of startup_probe (the program's start-up on a vault with one profile, so
      the login screen) and of bare_window, alternately, RUNS times each after one discarded warm-up
      run of each. Both programs print the monotonic clock at their first paint; this script reads
      the same clock just before it starts them.
  whole_process.py memory BIN_DIR RUNS OUT.json
      peak resident memory of the program with 100,000 records listed and with an empty list, from
      the kernel's account of each child (wait4).
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def make_vault(bin_dir, root, name, profiles, records):
    home = os.path.join(root, "home-" + name)
    work = os.path.join(root, "work-" + name)
    os.makedirs(home)
    os.makedirs(work)
    out = subprocess.run([os.path.join(bin_dir, "bench_tool"), "make-vault", home, work, str(profiles),
                          str(records)], check=True, capture_output=True, text=True).stdout
    return home, work, [int(x) for x in out.split()]


def environment(home, runtime, platform):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_RUNTIME_DIR"] = runtime
    env["QT_QPA_PLATFORM"] = platform
    return env


def time_to_first_paint(program, work, env):
    start = time.monotonic_ns()
    p = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    line = p.stdout.readline().split(maxsplit=2)
    p.stdout.close()
    p.wait(timeout=60)
    if len(line) < 2 or line[0] != "first-paint":
        sys.exit(f"whole_process: {program} reported no first paint")
    return (int(line[1]) - start) / 1e6, line[2].strip() if len(line) > 2 else ""


def startup(bin_dir, platform, runs, out):
    with tempfile.TemporaryDirectory() as root:
        home, work, _ = make_vault(bin_dir, root, "one-profile", 1, 0)
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = environment(home, runtime, platform)
        programs = {"app": os.path.join(bin_dir, "startup_probe"),
                    "bare": os.path.join(bin_dir, "bare_window"),
                    "labelled": os.path.join(bin_dir, "labelled_window")}
        samples = {name: [] for name in programs}
        titles = {}
        for run in range(runs + 1):
            for name, program in programs.items():
                ms, title = time_to_first_paint(program, work, env)
                titles[name] = title
                if run > 0:
                    samples[name].append(ms)
    if titles["app"] != "Tessarine - Login":
        sys.exit(f"whole_process: the program painted {titles['app']!r} first, not the login screen")
    result = {"platform": platform, "runs": runs, "titles": titles,
              "app_ms": statistics.median(samples["app"]), "bare_ms": statistics.median(samples["bare"]),
              "labelled_ms": statistics.median(samples["labelled"]),
              "app_samples": samples["app"], "bare_samples": samples["bare"],
              "labelled_samples": samples["labelled"]}
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    where = "Xvfb (xcb)" if platform == "xcb" else platform
    print(f"start-up under {where}: program {result['app_ms']:.1f} ms, bare window {result['bare_ms']:.1f} ms"
          f" (medians of {runs}; program {min(samples['app']):.1f}-{max(samples['app']):.1f},"
          f" bare {min(samples['bare']):.1f}-{max(samples['bare']):.1f});"
          f" a bare window with one label {result['labelled_ms']:.1f} ms")


def peak_rss(bin_dir, home, work, profile, runtime):
    env = environment(home, runtime, "offscreen")
    p = subprocess.Popen([os.path.join(bin_dir, "bench_tool"), "open-list", home, work, str(profile)], cwd=work,
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    output = p.stdout.read()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    fields = output.split()
    if status != 0 or len(fields) < 2 or fields[0] != "rows":
        sys.exit("whole_process: the memory run failed")
    return int(fields[1]), usage.ru_maxrss / 1024.0  # ru_maxrss is in KiB on Linux


def memory(bin_dir, runs, out):
    with tempfile.TemporaryDirectory() as root:
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        result = {"runs": runs}
        for name, records in (("full", 100_000), ("empty", 0)):
            home, work, ids = make_vault(bin_dir, root, name, 1, records)
            samples = []
            for _ in range(runs):
                rows, mib = peak_rss(bin_dir, home, work, ids[0], runtime)
                if rows != records:
                    sys.exit(f"whole_process: {rows} rows listed instead of {records}")
                samples.append(mib)
            result[name + "_mib"] = statistics.median(samples)
            result[name + "_samples"] = samples
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(f"peak resident memory: {result['full_mib']:.1f} MiB with 100,000 records listed,"
          f" {result['empty_mib']:.1f} MiB with an empty list")


def main():
    if len(sys.argv) > 2:
        sys.argv[2] = os.path.abspath(sys.argv[2])
    if len(sys.argv) == 6 and sys.argv[1] == "startup":
        startup(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    elif len(sys.argv) == 5 and sys.argv[1] == "memory":
        memory(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
