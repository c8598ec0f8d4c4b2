#!/usr/bin/python3
"""The quick start as a newcomer meets it: a fresh clone of the source tree's HEAD, `./dev run` in it,
timed to the window's mapping (under the X server of DISPLAY) and to the line saying the companion is
built; then the window is ended and the command's exit awaited. The figure is the median over RUNS
clones.
    quick_start.py SOURCE_DIR RUNS OUT_JSON
The packages must be installed already (./dev bench installs them): their download is not the build."""

import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import whole_process


def one_run(source):
    with tempfile.TemporaryDirectory() as scratch:
        clone = os.path.join(scratch, "tessarine")
        subprocess.run(["git", "clone", "-q", source, clone], check=True)
        home = os.path.join(scratch, "home")
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(home)
        os.mkdir(runtime, 0o700)
        env = whole_process.environment(home, runtime, None)  # Qt picks xcb, on the Xvfb of DISPLAY
        log_path = os.path.join(scratch, "dev-run.log")
        with open(log_path, "w") as log:
            start = time.monotonic()
            dev = subprocess.Popen(["./dev", "run"], cwd=clone, env=env, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
            try:
                found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tessarine$"],
                                       env=env, capture_output=True, text=True, timeout=300)
                window = time.monotonic() - start
                window_id = found.stdout.split()[0]
                companion = None
                while companion is None and time.monotonic() - start < 600:
                    with open(log_path) as f:
                        text = f.read()
                    if "tessarine-cli is built" in text:
                        companion = time.monotonic() - start
                    elif "Building the companion failed" in text or dev.poll() is not None:
                        sys.exit(f"quick_start: ./dev run failed:\n{text[-3000:]}")
                    else:
                        time.sleep(0.05)
                pid = subprocess.run(["xdotool", "getwindowpid", window_id], env=env, capture_output=True,
                                     text=True, check=True).stdout.strip()
                os.kill(int(pid), signal.SIGTERM)
                status = dev.wait(timeout=60)
            finally:
                if dev.poll() is None:
                    os.killpg(dev.pid, signal.SIGKILL)
                    dev.wait()
        # The window's end by SIGTERM is the command's own status (128 + 15); any other is a failure.
        if status != 128 + signal.SIGTERM:
            with open(log_path) as f:
                sys.exit(f"quick_start: ./dev run ended with {status}:\n{f.read()[-3000:]}")
        return window, companion


def main():
    source, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    windows, companions = [], []
    for i in range(runs):
        window, companion = one_run(source)
        windows.append(window)
        companions.append(companion)
        print(f"  run {i + 1}: window after {window:.1f} s, tessarine-cli built after {companion:.1f} s")
    result = {"window_s": statistics.median(windows), "companion_s": statistics.median(companions),
              "windows_s": windows, "companions_s": companions}
    print(f"  median: window after {result['window_s']:.1f} s, tessarine-cli after {result['companion_s']:.1f} s")
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
