#!/usr/bin/python3
"""analyze --breached against keepassxc-cli analyze --hibp: the same 1,000 passwords, the same 2 GB
Pwned Passwords file, in the same run.

  breach_bench.py BIN_DIR CACHE_DIR RUNS OUT.json
      The file (CRLF "SHA1:COUNT" lines ordered by hash, 500 of the passwords among them) is made once
      by pwned_list_maker into CACHE_DIR and kept there for later runs. A Tessarine vault and a KeePassXC
      database hold the same passwords. Times the whole process of each tool (keepassxc-cli a third as
      many times as RUNS, at least once; it reads all 2 GB each time), each tool's opening alone
      (keepassxc-cli ls, breach_phases' login) and what tessarine-cli does after the login's bcrypt
      check (breach_phases), and checks that both find the same 500 passwords. The file stays in the
      page cache for these, which is keepassxc-cli's best case.

      The same whole-process runs and breach_phases again with the file out of the page cache, as the
      real list of some 37 GB almost always is on a user's machine: before each of them the file's
      cached pages are dropped (posix_fadvise DONTNEED, that file alone; fincore must then find none
      of it resident), the bytes each run reads from the disk are taken from its rusage, and the
      reads the disk served meanwhile from its statistics in /sys (every program's: on a shared
      machine others' reads count too).

      The same list as a folder of range files (made once by pwned_ranges beside the file), checked
      by breach_phases cached and with the range files it reads out of the page cache.
"""

import hashlib
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
from base64 import b64encode
from xml.sax.saxutils import escape

PASSWORDS = 1000
LIST_BYTES = 2 * 10**9
LIST_FORM = "hashes spread as independent uniform draws"  # a file of an older form is made anew
MASTER = "bench master"
KEEPASS_PASSWORD = "bench keepass"


def passwords():
    rng = random.Random(22)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#%&*+-=?@^_"
    return ["".join(rng.choice(alphabet) for _ in range(16)) for _ in range(PASSWORDS)]


def sha1(text):
    return hashlib.sha1(text.encode()).hexdigest().upper()


def breached_list(bin_dir, cache, listed):
    """The cached list, made anew when missing or made for other passwords."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, "pwned-2g.txt")
    stamp = path + ".stamp"
    hashes = "\n".join(sorted(sha1(p) for p in listed)) + "\n"
    want = hashlib.sha256((hashes + str(LIST_BYTES) + LIST_FORM).encode()).hexdigest()
    if not (os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == want):
        print(f"making {path} (once; kept for later runs)", flush=True)
        subprocess.run([os.path.join(bin_dir, "pwned_list_maker"), path, str(LIST_BYTES)], input=hashes,
                       text=True, check=True)
        with open(stamp, "w") as f:
            f.write(want)
    return path


def range_folder(bin_dir, hibp):
    """The list as a folder of range files beside it, made anew when missing or made from another list."""
    path = hibp[:-len(".txt")] + "-ranges"
    stamp = path + ".stamp"
    want = open(hibp + ".stamp").read()
    if not (os.path.isdir(path) and os.path.exists(stamp) and open(stamp).read() == want):
        print(f"making {path} (once; kept for later runs)", flush=True)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        subprocess.run([os.path.join(bin_dir, "pwned_ranges"), hibp, path], check=True)
        with open(stamp, "w") as f:
            f.write(want)
    return path


def keepass_xml(pws):
    entries = "".join(
        f"<Entry><UUID>{b64encode(uuid.UUID(int=i + 1).bytes).decode()}</UUID>"
        f"<String><Key>Title</Key><Value>service {i}</Value></String>"
        f"<String><Key>UserName</Key><Value>user{i}</Value></String>"
        f"<String><Key>Password</Key><Value>{escape(p)}</Value></String></Entry>"
        for i, p in enumerate(pws))
    return ('<?xml version="1.0" encoding="utf-8" standalone="yes"?><KeePassFile><Meta><Generator>bench'
            f'</Generator></Meta><Root><Group><UUID>{b64encode(uuid.UUID(int=0).bytes).decode()}</UUID>'
            f"<Name>Root</Name>{entries}</Group></Root></KeePassFile>")


def timed(args, stdin, cwd, env):
    start = time.monotonic()
    p = subprocess.run(args, input=stdin, cwd=cwd, env=env, capture_output=True, text=True)
    elapsed = (time.monotonic() - start) * 1e3
    if p.returncode != 0:
        sys.exit(f"breach_bench: {args[0]} failed: {p.stderr}")
    return elapsed, p.stdout


def uncached(path):
    """Drops the file's pages (or those of a list of files) from the page cache, and checks that none
    are left."""
    paths = path if isinstance(path, list) else [path]
    for p in paths:
        fd = os.open(p, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
    resident = sum(int(n) for n in subprocess.run(
        ["fincore", "--bytes", "--noheadings", "--output", "RES"] + paths,
        capture_output=True, text=True, check=True).stdout.split())
    if resident > 1 << 20:
        sys.exit(f"breach_bench: {resident} bytes of {paths[0]} ({len(paths)} files) stay in the page cache")


def disk_reads(path):
    """Reads the disk holding `path` has completed so far (all programs'), or 0 where not shown."""
    st = os.stat(path)
    try:
        with open(f"/sys/dev/block/{os.major(st.st_dev)}:{os.minor(st.st_dev)}/stat") as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def timed_cold(path, args, stdin, cwd, env):
    """timed() with `path` (a file or a list of files) out of the page cache; also the bytes the run
    read from the disk, and the number of reads the disk served meanwhile."""
    uncached(path)
    disk = path[0] if isinstance(path, list) else path
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_inblock
    reads = disk_reads(disk)
    elapsed, out = timed(args, stdin, cwd, env)
    return (elapsed, out, (resource.getrusage(resource.RUSAGE_CHILDREN).ru_inblock - before) * 512,
            disk_reads(disk) - reads)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    bin_dir, cache = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs, out = int(sys.argv[3]), sys.argv[4]
    pws = passwords()
    listed = pws[::2]
    hibp = breached_list(bin_dir, cache, listed)
    folder = range_folder(bin_dir, hibp)
    # The range files the check reads: the first, the last and those of the passwords' hashes.
    ranges = [os.path.join(folder, f"{r}.txt")
              for r in sorted({"00000", "FFFFF"} | {sha1(p)[:5] for p in pws})]
    cli = os.path.join(bin_dir, "tessarine-cli")
    with tempfile.TemporaryDirectory() as root:
        home, work = os.path.join(root, "home"), os.path.join(root, "work")
        os.makedirs(home)
        os.makedirs(work)
        env = dict(os.environ, HOME=home)
        timed([cli, "profile-add", "bench"], MASTER + "\n", work, env)
        with open(os.path.join(root, "p.csv"), "w") as f:
            f.write("service,username,password\n")
            f.writelines(f"service {i},user{i},\"{p}\"\n" for i, p in enumerate(pws))
        timed([cli, "import", "-p", "bench", os.path.join(root, "p.csv")], MASTER + "\n", work, env)
        kdbx = os.path.join(root, "bench.kdbx")
        with open(os.path.join(root, "p.xml"), "w") as f:
            f.write(keepass_xml(pws))
        timed(["keepassxc-cli", "import", "-q", "-p", os.path.join(root, "p.xml"), kdbx],
              f"{KEEPASS_PASSWORD}\n{KEEPASS_PASSWORD}\n", root, env)

        samples = {name: [] for name in (
            "keepassxc_analyze_ms", "keepassxc_open_ms", "tessarine_analyze_ms", "tessarine_login_ms",
            "tessarine_after_login_ms", "keepassxc_analyze_cold_ms", "keepassxc_cold_read_bytes",
            "keepassxc_cold_disk_reads", "tessarine_analyze_cold_ms", "tessarine_cold_read_bytes",
            "tessarine_cold_disk_reads", "tessarine_after_login_cold_ms", "folder_after_login_ms",
            "folder_after_login_cold_ms", "folder_cold_read_bytes", "folder_cold_disk_reads")}
        keepass = ["keepassxc-cli", "analyze", "-q", "--hibp", hibp, kdbx]
        ours = [cli, "analyze", "-p", "bench", "--breached", hibp]
        phases_args = [os.path.join(bin_dir, "breach_phases"), "bench", hibp]
        folder_args = [os.path.join(bin_dir, "breach_phases"), "bench", folder]
        found = {}
        for run in range(runs):
            if run % 3 == 0:
                ms, text = timed(keepass, KEEPASS_PASSWORD + "\n", root, env)
                samples["keepassxc_analyze_ms"].append(ms)
                found["keepassxc-cli"] = text.count("has been leaked")
                ms, text, read, reads = timed_cold(hibp, keepass, KEEPASS_PASSWORD + "\n", root, env)
                samples["keepassxc_analyze_cold_ms"].append(ms)
                samples["keepassxc_cold_read_bytes"].append(read)
                samples["keepassxc_cold_disk_reads"].append(reads)
                found["keepassxc-cli, uncached"] = text.count("has been leaked")
            samples["keepassxc_open_ms"].append(
                timed(["keepassxc-cli", "ls", "-q", kdbx], KEEPASS_PASSWORD + "\n", root, env)[0])
            ms, text = timed(ours, MASTER + "\n", work, env)
            samples["tessarine_analyze_ms"].append(ms)
            found["tessarine-cli"] = text.count("breached password:")
            phases = json.loads(timed(phases_args, MASTER + "\n", work, env)[1])
            samples["tessarine_login_ms"].append(phases["login_ms"])
            samples["tessarine_after_login_ms"].append(phases["after_login_ms"])
            found["breach_phases"] = phases["breached_lines"]
            ms, text, read, reads = timed_cold(hibp, ours, MASTER + "\n", work, env)
            samples["tessarine_analyze_cold_ms"].append(ms)
            samples["tessarine_cold_read_bytes"].append(read)
            samples["tessarine_cold_disk_reads"].append(reads)
            found["tessarine-cli, uncached"] = text.count("breached password:")
            phases = json.loads(timed_cold(hibp, phases_args, MASTER + "\n", work, env)[1])
            samples["tessarine_after_login_cold_ms"].append(phases["after_login_ms"])
            found["breach_phases, uncached"] = phases["breached_lines"]
            phases = json.loads(timed(folder_args, MASTER + "\n", work, env)[1])
            samples["folder_after_login_ms"].append(phases["after_login_ms"])
            found["breach_phases, range folder"] = phases["breached_lines"]
            ms, text, read, reads = timed_cold(ranges, folder_args, MASTER + "\n", work, env)
            phases = json.loads(text)
            samples["folder_after_login_cold_ms"].append(phases["after_login_ms"])
            samples["folder_cold_read_bytes"].append(read)
            samples["folder_cold_disk_reads"].append(reads)
            found["breach_phases, range folder, uncached"] = phases["breached_lines"]
    if set(found.values()) != {len(listed)}:
        sys.exit(f"breach_bench: of {len(listed)} listed passwords found: {found}")
    result = {name: statistics.median(s) for name, s in samples.items()}
    for cache in ("", "_cold"):
        keepass_ms = result[f"keepassxc_analyze{cache}_ms"]
        result[f"ratio{cache}"] = keepass_ms / result[f"tessarine_analyze{cache}_ms"]
        result[f"ratio_after_opening{cache}"] = ((keepass_ms - result["keepassxc_open_ms"]) /
                                                 result[f"tessarine_after_login{cache}_ms"])
    result["list_bytes"] = os.path.getsize(hibp)
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(f"keepassxc-cli analyze --hibp   {result['keepassxc_analyze_ms']:10.1f} ms "
          f"(opening its database alone {result['keepassxc_open_ms']:.1f} ms)")
    print(f"tessarine-cli analyze --breached {result['tessarine_analyze_ms']:8.1f} ms "
          f"(login {result['tessarine_login_ms']:.1f} ms, after it {result['tessarine_after_login_ms']:.2f} ms; "
          f"target under 50 ms)")
    print(f"ratio {result['ratio']:.0f}x whole process, {result['ratio_after_opening']:.0f}x after opening "
          f"(target at least 100x); both found {found['tessarine-cli']} of {PASSWORDS} passwords")
    print(f"the list out of the page cache: keepassxc-cli {result['keepassxc_analyze_cold_ms']:.1f} ms "
          f"({result['keepassxc_cold_read_bytes'] / 1e6:.1f} MB read, the disk served "
          f"{result['keepassxc_cold_disk_reads']:.0f} reads)")
    print(f"  tessarine-cli {result['tessarine_analyze_cold_ms']:.1f} ms "
          f"({result['tessarine_cold_read_bytes'] / 1e6:.1f} MB read, the disk served "
          f"{result['tessarine_cold_disk_reads']:.0f} reads; after the login "
          f"{result['tessarine_after_login_cold_ms']:.2f} ms): ratio {result['ratio_cold']:.0f}x "
          f"whole process, {result['ratio_after_opening_cold']:.0f}x after opening")
    print(f"the list as a folder of range files, after the login: {result['folder_after_login_ms']:.2f} ms; "
          f"out of the page cache {result['folder_after_login_cold_ms']:.2f} ms "
          f"({result['folder_cold_read_bytes'] / 1e6:.1f} MB read, the disk served "
          f"{result['folder_cold_disk_reads']:.0f} reads)")


if __name__ == "__main__":
    main()
