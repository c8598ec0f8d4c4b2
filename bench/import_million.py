#!/usr/bin/python3
"""tessarine-cli import as a whole command, on a vault with three profiles.

1. A 1,000,000-row Chrome export, first alone, then while another program commits to the vault every
   0.2 s (a record added to the other profile each time, under BEGIN IMMEDIATE with a 5 s busy
   timeout, as the window's Save does), each on a vault of its own: the import's wall time and peak
   resident memory (the kernel's maximum RSS of the child), and with the other program how many
   commits went in meanwhile and the longest any of them waited for the lock, from its BEGIN to its
   COMMIT's return.
2. Hostile shapes, each about SIZE_MB, each imported into a profile of its own that holds no records
   (the fingerprints of a million stored records would take some 130 MB more): one CSV line of
   commas, JSON nested as deep as it goes, XML nested as deep as it goes, a CSV of tiny distinct
   rows, KeePassXC files whose entries are all held while their field references are resolved (tiny
   entries each with a reference; empty entries and one reference, in CSV and in XML) and one Psono
   folder of many logins; for each the command's peak RSS against the file's size, and its exit
   status and message (the first three are refused). SIZE_MB 0 leaves them out; 50 unless given.

    import_million.py BIN_DIR ROWS OUT.json [SIZE_MB]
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


def hostile_shapes(size):
    """Each shape's name and a writer of its bytes."""
    def commas(f):
        f.write(b"service,username,password\n")
        f.write(b"," * size + b"\n")

    def json_nested(f):
        f.write(b'{"encrypted": false, "items": ' + b"[" * (size // 2) + b"]" * (size // 2) + b"}")

    def xml_nested(f):
        f.write(b"<KeePassFile><Root><Group>" + b"<a>" * (size // 7) + b"</a>" * (size // 7) +
                b"</Group></Root></KeePassFile>")

    def numbered_lines(f, head, line):  # head, then line % n for n = 0, 1, ... until size bytes
        f.write(head)
        n = 0
        written = 0
        while written < size:
            text = line % n
            f.write(text)
            written += len(text)
            n += 1

    def tiny_rows(f):
        numbered_lines(f, b"service,username,password\n", b"%x,,\n")

    def keepassxc_references(f):
        numbered_lines(f, b'"Group","Title","Username","Password","URL","Notes"\n' + b"R,t,me,p,,\n",
                       b"R,%x,{REF:U@T:t},,,\n")

    def keepassxc_empty_entries(f):
        f.write(b'"Group","Title","Username","Password","URL","Notes"\n' + b"R,t,me,p,,\nR,r,{REF:U@T:t},,,\n")
        f.write(b",,,,,\n" * (size // 6))

    def keepassxc_xml_empty_entries(f):
        f.write(b"<KeePassFile><Root><Group><Entry><String><Key>Title</Key><Value>t</Value></String>"
                b"</Entry><Entry><String><Key>UserName</Key><Value>{REF:T@T:t}</Value></String></Entry>")
        f.write(b"<Entry/>" * (size // 8) + b"</Group></Root></KeePassFile>")

    def psono_folder(f):
        f.write(b'{"folders": [{"name": "Work", "items": [')
        n = 0
        written = 0
        while written < size:
            item = (b'%s{"type": "website_password", "name": "site %d", "website_password_title": "site %d", '
                    b'"website_password_url": "https://site%d.example", "website_password_username": "me", '
                    b'"website_password_password": "pw %d"}' % (b"," if n else b"", n, n, n, n))
            f.write(item)
            written += len(item)
            n += 1
        f.write(b"]}]}")

    return [("csv_one_line_of_commas", commas), ("json_nested", json_nested),
            ("xml_nested", xml_nested), ("csv_tiny_rows", tiny_rows),
            ("keepassxc_csv_tiny_references", keepassxc_references),
            ("keepassxc_csv_empty_entries_and_a_reference", keepassxc_empty_entries),
            ("keepassxc_xml_empty_entries_and_a_reference", keepassxc_xml_empty_entries),
            ("psono_one_folder", psono_folder)]


class Writer(threading.Thread):
    """Another program: one record for `owner` every 0.2 s, each in its own committed transaction."""

    def __init__(self, database, owner):
        super().__init__(daemon=True)
        self.database = database
        self.owner = owner
        self.stop = threading.Event()
        self.waits = []
        self.failures = 0

    def run(self):
        con = sqlite3.connect(self.database, timeout=5, isolation_level=None)
        while not self.stop.is_set():
            start = time.monotonic()
            try:
                con.execute("BEGIN IMMEDIATE")
                con.execute("INSERT INTO records (user_id, service, username, password) VALUES (?, ?, ?, ?)",
                            (self.owner, "written meanwhile", b"x" * 100, b"y" * 100))
                con.execute("COMMIT")
                self.waits.append(time.monotonic() - start)
            except sqlite3.OperationalError:
                self.failures += 1
                if con.in_transaction:
                    con.execute("ROLLBACK")
            self.stop.wait(0.2)


def run_cli(cli, args, work, env):
    return subprocess.run([cli] + args, input=MASTER, cwd=work, env=env, capture_output=True)


def peak_rss_of(cli, args, work, env):
    """The command's result and peak RSS in MB, in a child of its own so no earlier child counts."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        done = run_cli(cli, args, work, env)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        os.write(writer, json.dumps([done.returncode, done.stderr.decode(errors="replace"),
                                     done.stdout.decode(errors="replace"), peak]).encode())
        os._exit(0)
    os.close(writer)
    with os.fdopen(reader) as f:
        result = json.loads(f.read())
    os.waitpid(pid, 0)
    return result


def new_vault(cli, root):
    """A vault with the three profiles, and the id of the other program's."""
    env = dict(os.environ, HOME=os.path.join(root, "home"))
    work = os.path.join(root, "work")
    os.makedirs(env["HOME"])
    os.makedirs(work)
    for profile in ("bench", "other", "shapes"):
        subprocess.run([cli, "profile-add", profile], input=MASTER, cwd=work, env=env, check=True,
                       capture_output=True)
    subprocess.run([cli, "add", "-p", "other", "first", "me"], input=MASTER + b"pw\n", cwd=work,
                   env=env, check=True, capture_output=True)  # the records table
    database = os.path.join(work, ".data", "vault.db")
    other = sqlite3.connect(database).execute("SELECT id FROM users WHERE username = 'other'").fetchone()[0]
    return env, work, database, other


def import_rows(cli, rows, with_writer):
    """The import of ROWS rows on a fresh vault, with or without the other program."""
    with tempfile.TemporaryDirectory() as root:
        env, work, database, other = new_vault(cli, root)
        export = os.path.join(root, "export.csv")
        make_export(export, rows)
        writer = Writer(database, other)
        if with_writer:
            writer.start()
            time.sleep(0.5)
        start = time.monotonic()
        code, stderr, stdout, peak = peak_rss_of(cli, ["import", "-p", "bench", export], work, env)
        seconds = time.monotonic() - start
        result = {
            "file_mb": round(os.path.getsize(export) / 1e6, 1),
            "status": code,
            "summary": stdout.splitlines()[0] if code == 0 else stderr.strip(),
            "seconds": round(seconds, 2),
            "peak_rss_mb": round(peak, 1),
        }
        if with_writer:
            time.sleep(0.5)
            writer.stop.set()
            writer.join()
            result.update({
                "commits_meanwhile": len(writer.waits),
                "failed_commits": writer.failures,
                "longest_commit_wait_ms": round(max(writer.waits, default=0) * 1000),
            })
        return result


def shapes(cli, size):
    """Each hostile shape's peak RSS against its size, its status and its message."""
    result = {}
    with tempfile.TemporaryDirectory() as root:
        env, work, _, _ = new_vault(cli, root)
        for number, (name, write) in enumerate(hostile_shapes(size)):
            path = os.path.join(root, name)
            with open(path, "wb") as f:
                write(f)
            profile = "shapes%d" % number  # each into a profile of its own, empty
            subprocess.run([cli, "profile-add", profile], input=MASTER, cwd=work, env=env, check=True,
                           capture_output=True)
            start = time.monotonic()
            code, stderr, stdout, peak = peak_rss_of(cli, ["import", "-p", profile, path], work, env)
            seconds = time.monotonic() - start
            file_mb = os.path.getsize(path) / 1e6
            said = stdout.strip().splitlines()[0] if code == 0 else stderr.strip().splitlines()[-1]
            result[name] = {"file_mb": round(file_mb, 1), "peak_rss_mb": round(peak, 1),
                            "times_file": round(peak / file_mb, 2), "seconds": round(seconds, 1), "status": code,
                            "message": said[:160]}
            os.remove(path)
    return result


def main():
    bin_dir, rows, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    size = int(float(sys.argv[4]) * 1e6) if len(sys.argv) > 4 else 50_000_000
    cli = os.path.join(os.path.abspath(bin_dir), "tessarine-cli")
    result = {"rows": rows, "alone": import_rows(cli, rows, False)}
    result.update(import_rows(cli, rows, True))
    if size > 0:
        result.update(shapes(cli, size))
    print(json.dumps(result, indent=1))
    with open(out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
