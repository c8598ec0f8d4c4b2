#!/usr/bin/python3
"""Whole-process figures, each program started afresh as a user would start it.

  whole_process.py startup BIN_DIR PLATFORM ROUNDS OUT.json
      start-up to first paint of startup_probe (the program's start-up on a vault with one profile, so
      the login screen), of plain_window (the same controls in a plain Qt window of the default look)
      and of bare_window (an empty window). Each round runs the three once, in a new random order.
      The first round is reported on its own (the programs' files may not be in the page cache yet),
      the median of the later rounds as the figure. Each program prints the monotonic clock at its
      first paint; this script reads the same clock just before it starts it.
  whole_process.py memory BIN_DIR RUNS OUT.json
      peak resident memory of the real program, tessarine, logged in by the keyboard under the X
      display in DISPLAY (xdotool) to a profile of 100,000 records and to one with none: its main
      menu shown with the list loaded and painted. Read from the kernel (VmHWM) once the process is
      idle on the main menu.
"""

import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MASTER_PASSWORD = "bench master password"  # what bench_tool make-vault gives every profile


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
    if platform:
        env["QT_QPA_PLATFORM"] = platform
    else:
        env.pop("QT_QPA_PLATFORM", None)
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


def startup(bin_dir, platform, rounds, out):
    names = {"app": "startup_probe", "plain": "plain_window", "bare": "bare_window"}
    with tempfile.TemporaryDirectory() as root:
        home, work, _ = make_vault(bin_dir, root, "one-profile", 1, 0)
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = environment(home, runtime, platform)
        first = {}
        later = {name: [] for name in names}
        titles = {}
        for run in range(rounds + 1):
            order = list(names)
            random.shuffle(order)
            for name in order:
                ms, title = time_to_first_paint(os.path.join(bin_dir, names[name]), work, env)
                titles[name] = title
                if run == 0:
                    first[name] = ms
                else:
                    later[name].append(ms)
    if titles["app"] != "Tessarine - Login":
        sys.exit(f"whole_process: the program painted {titles['app']!r} first, not the login screen")
    result = {"platform": platform, "rounds": rounds, "titles": titles, "first_ms": first}
    for name in names:
        result[name + "_ms"] = statistics.median(later[name])
        result[name + "_samples"] = later[name]
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    where = "Xvfb (xcb)" if platform == "xcb" else platform
    print(f"start-up under {where}, medians of {rounds} rounds in random order: program"
          f" {result['app_ms']:.1f} ms, plain window of the same controls {result['plain_ms']:.1f} ms,"
          f" bare window {result['bare_ms']:.1f} ms; first round {first['app']:.1f} / {first['plain']:.1f} /"
          f" {first['bare']:.1f} ms")


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=60).stdout


def focus_window(env, title):
    ids = xdotool(env, "search", "--sync", "--limit", "1", "--name", f"^{title}$").split()
    if not ids:
        sys.exit(f"whole_process: no window {title!r}")
    xdotool(env, "windowfocus", "--sync", ids[0])
    time.sleep(0.2)


def process_status(pid):
    """(peak resident KiB, CPU ticks used) of a running process."""
    with open(f"/proc/{pid}/status") as f:
        hwm = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return hwm, int(fields[11]) + int(fields[12])  # utime + stime


def wait_until_idle(pid):
    """Waits until the process has used no CPU for half a second: the list is loaded and painted."""
    _, ticks = process_status(pid)
    quiet = 0
    while quiet < 5:
        time.sleep(0.1)
        _, now = process_status(pid)
        quiet = quiet + 1 if now == ticks else 0
        ticks = now


def peak_after_login(bin_dir, home, work, runtime):
    env = environment(home, runtime, None)
    p = subprocess.Popen([os.path.join(bin_dir, "tessarine")], cwd=work, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    try:
        focus_window(env, "Tessarine - Login")
        xdotool(env, "key", "Tab", "Tab")  # nothing has the focus at first: past About to the username
        xdotool(env, "type", "--delay", "5", "user1")
        xdotool(env, "key", "Tab")
        xdotool(env, "type", "--delay", "5", MASTER_PASSWORD)
        xdotool(env, "key", "Return")
        focus_window(env, "Success")
        xdotool(env, "key", "Return")
        xdotool(env, "search", "--sync", "--limit", "1", "--name", "^Tessarine - Main Menu$")
        wait_until_idle(p.pid)
        peak_kib, _ = process_status(p.pid)
    finally:
        p.terminate()
        errors = p.communicate(timeout=30)[1]
    if "failed" in errors:
        sys.exit(f"whole_process: the program reported a failure: {errors.strip()}")
    return peak_kib / 1024.0


def memory(bin_dir, runs, out):
    with tempfile.TemporaryDirectory() as root:
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        result = {"runs": runs}
        for name, records in (("full", 100_000), ("empty", 0)):
            home, work, _ = make_vault(bin_dir, root, name, 1, records)
            samples = [peak_after_login(bin_dir, home, work, runtime) for _ in range(runs)]
            result[name + "_mib"] = statistics.median(samples)
            result[name + "_samples"] = samples
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(f"peak resident memory of tessarine after a login: {result['full_mib']:.1f} MiB with 100,000"
          f" records listed, {result['empty_mib']:.1f} MiB with an empty list")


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
