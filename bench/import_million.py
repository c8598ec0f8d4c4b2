#!/usr/bin/python3
"""tessarine-cli import of a 1,000,000-row Chrome export as a whole command, on a vault with one
profile: its wall time, its peak resident memory (the kernel's maximum RSS of the child), and the
longest time the vault's write lock was out of reach meanwhile. A second connection tries the write
lock every 2 ms without waiting (BEGIN IMMEDIATE, then ROLLBACK, so it commits nothing and never makes
the import prepare again); the longest gap between two of its successes is how long a Save of the
windowed program would have waited at worst.

    import_million.py BIN_DIR ROWS OUT.json
"""
import json
import os
import resource
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

MASTER = b"bench master\n"


def make_export(path, rows):
    with open(path, "w", newline="") as f:
        f.write("name,url,username,password,note\r\n")
        for r in range(rows):
            f.write('Service %06d,https://service-%06d.example.com/login,user%06d@example.com,'
                    '"pw-%06d,Xq7!""kZ",\r\n' % (r, r, r, r))


class LockProbe(threading.Thread):
    def __init__(self, database):
        super().__init__(daemon=True)
        self.database = database
        self.stop = threading.Event()
        self.longest = 0.0
        self.tries = 0

    def run(self):
        con = sqlite3.connect(self.database, timeout=0, isolation_level=None)
        last = time.monotonic()
        while not self.stop.is_set():
            self.tries += 1
            try:
                con.execute("BEGIN IMMEDIATE")
                con.execute("ROLLBACK")
                now = time.monotonic()
                self.longest = max(self.longest, now - last)
                last = now
            except sqlite3.OperationalError:
                pass
            time.sleep(0.002)
        self.longest = max(self.longest, time.monotonic() - last)


def main():
    bin_dir, rows, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    cli = os.path.join(os.path.abspath(bin_dir), "tessarine-cli")
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, HOME=os.path.join(root, "home"))
        work = os.path.join(root, "work")
        os.makedirs(env["HOME"])
        os.makedirs(work)
        subprocess.run([cli, "profile-add", "bench"], input=MASTER, cwd=work, env=env, check=True,
                       capture_output=True)
        export = os.path.join(root, "export.csv")
        make_export(export, rows)
        probe = LockProbe(os.path.join(work, ".data", "vault.db"))
        probe.start()
        time.sleep(0.1)
        start = time.monotonic()
        done = subprocess.run([cli, "import", "-p", "bench", export], input=MASTER, cwd=work, env=env,
                              capture_output=True)
        seconds = time.monotonic() - start
        time.sleep(0.05)
        probe.stop.set()
        probe.join()
        if done.returncode != 0:
            sys.exit(done.stderr.decode())
        result = {
            "rows": rows,
            "file_mb": round(os.path.getsize(export) / 1e6, 1),
            "summary": done.stdout.decode().splitlines()[0],
            "seconds": round(seconds, 2),
            "peak_rss_mb": round(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024, 1),
            "longest_lock_wait_ms": round(probe.longest * 1000),
            "lock_tries": probe.tries,
        }
    print(json.dumps(result))
    with open(out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
