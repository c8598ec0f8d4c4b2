#!/usr/bin/python3
"""Prints the summary table of one benchmark run from the result files bench/run.sh wrote into
RESULTS_DIR: every figure, what it is compared with in the same run, the ratio, the target and
whether it is met. Also writes the table as summary.json beside them."""

import json
import os
import sys


def load(results, name):
    with open(os.path.join(results, name)) as f:
        return json.load(f)


def medians(google_benchmark_json):
    """run name -> median real time in nanoseconds."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    out = {}
    for b in google_benchmark_json["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            if b.get("error_occurred"):
                sys.exit(f"summary: {b['run_name']} failed: {b.get('error_message')}")
            out[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
    return out


def median_counters(google_benchmark_json):
    """run name -> the median row (its user counters among its fields)."""
    return {b["run_name"]: b for b in google_benchmark_json["benchmarks"]
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}


def find(times, prefix):
    hits = [v for k, v in times.items() if k.startswith(prefix)]
    if len(hits) != 1:
        sys.exit(f"summary: no single result for {prefix} (have {sorted(times)})")
    return hits[0]


def ms(ns):
    return f"{ns / 1e6:.2f} ms"


def us(ns):
    return f"{ns / 1e3:.2f} µs"


def main():
    results = sys.argv[1]
    crypto = medians(load(results, "crypto.json"))
    tokens = load(results, "tokens.json")
    records = medians(load(results, "records.json"))
    startups = [load(results, f) for f in ("startup-offscreen.json", "startup-xvfb.json")
                if os.path.exists(os.path.join(results, f))]
    memory = load(results, "memory.json")

    rows = []  # figure, value, reference, ratio text, target text, met (True/False/None)

    def row(figure, value, reference, ratio, target, met):
        rows.append((figure, value, reference, ratio, target, met))

    bare_crypt = find(crypto, "BM_BareCryptRn")
    for label, name in (("master-password wrap", "BM_WrapMasterPassword"),
                        ("master-password check", "BM_CheckMasterPassword")):
        t = find(crypto, name)
        r = t / bare_crypt
        row(label, ms(t), f"crypt_rn cost 12: {ms(bare_crypt)}", f"{r:.3f}x", "<= 1.02x", r <= 1.02)

    wrong = find(crypto, "BM_Login/wrong_password")
    unknown = find(crypto, "BM_Login/unknown_name")
    r = unknown / wrong
    row("login refused, unknown profile name", ms(unknown), f"the same, wrong password: {ms(wrong)}", f"{r:.3f}x",
        "0.98x to 1.02x", 0.98 <= r <= 1.02)

    for op in ("decrypt", "encrypt"):
        t = tokens["BM_Token" + op.capitalize()]
        py = tokens["Python" + op.capitalize()]
        speedup = py / t
        row(f"token {op}, 10-byte text", us(t), f"Python Fernet.{op}, loop taken off: {us(py)}",
            f"{speedup:.1f}x faster", ">= 30x faster", speedup >= 30)
        bare = tokens["BM_BareOpenSsl" + op.capitalize()]
        r = t / bare
        row(f"token {op}, 10-byte text", us(t), f"bare OpenSSL HMAC + AES block: {us(bare)}", f"{r:.2f}x",
            "<= 2x", r <= 2)

    load_ns = {n: find(records, f"BM_LoadRecords/{n}/") for n in (1000, 10000, 100000)}
    data = {n: find(records, f"BM_ListAndDecrypt/{n}/") for n in (1000, 10000, 100000)}
    limits = {10000: 30e6, 100000: 250e6}
    for n in (1000, 10000, 100000):
        target = f"<= {limits[n] / 1e6:.0f} ms" if n in limits else "report"
        met = load_ns[n] <= limits[n] if n in limits else None
        row(f"load_records to paint, {n:,} records", ms(load_ns[n]),
            f"listing + decrypts one by one, no widget: {ms(data[n])}", f"{load_ns[n] / data[n]:.2f}x", target,
            met)
    r = load_ns[100000] / load_ns[10000]
    row("load_records to paint, 100,000 / 10,000", f"{r:.2f}x", "linear: 10x", f"{r:.2f}x", "<= 10.5x",
        r <= 10.5)
    ten = find(records, "BM_LoadRecordsTenProfiles")
    row("load_records to paint, 1 of 10 profiles x 10,000", ms(ten), f"one profile alone: {ms(load_ns[10000])}",
        f"{ten / load_ns[10000]:.2f}x", "report", None)

    for s in startups:
        where = "Xvfb" if s["platform"] == "xcb" else s["platform"]
        r = s["app_ms"] / s["plain_ms"]
        row(f"start-up to first paint, {where}", f"{s['app_ms']:.1f} ms",
            f"plain window, same controls: {s['plain_ms']:.1f} ms", f"{r:.2f}x", "<= 1.10x", r <= 1.10)
        first = s["first_ms"]
        row(f"  first round, {where}", f"{first['app']:.1f} ms", f"plain window: {first['plain']:.1f} ms",
            f"{first['app'] / first['plain']:.2f}x", "report", None)
        row(f"  the same against an empty window, {where}", f"{s['app_ms']:.1f} ms",
            f"bare Qt window: {s['bare_ms']:.1f} ms", f"{s['app_ms'] / s['bare_ms']:.2f}x", "report", None)

    wipe = load(results, "wipe-cost.json")
    for figure, label in (("startup_ms", "start-up to first paint, offscreen"),
                          ("reload_10000_ms", "reload of 10,000 records")):
        w = wipe[figure]
        r = w["wiped"] / w["unwiped"]
        row(f"{label}, freed memory wiped", f"{w['wiped']:.1f} ms", f"the same unwiped: {w['unwiped']:.1f} ms",
            f"{r:.2f}x", "<= 1.05x", r <= 1.05)
        r = w["perturb"] / w["unwiped"]
        row(f"  the same on glibc's perturb fill, unwiped", f"{w['perturb']:.1f} ms", "the same unwiped", f"{r:.2f}x",
            "report", None)
    heap = {"wiped": median_counters(load(results, "heap.json")),
            "unwiped": median_counters(load(results, "heap_unwiped.json"))}

    def heap_figure(prefix, field):
        return {k: find({n: b[field] for n, b in v.items() if n.startswith(prefix)}, prefix) for k, v in heap.items()}

    grow = heap_figure("BM_GrowInSteps", "real_time")
    r = grow["wiped"] / grow["unwiped"]
    row("realloc growth, 4 KiB steps to 8 MiB, wiped", f"{grow['wiped']:.2f} ms",
        f"glibc alone: {grow['unwiped']:.2f} ms", f"{r:.2f}x", "<= 2x", r <= 2)
    kept = heap_figure("BM_ShrinkGivesBack", "kept_mib")
    row("memory kept after cutting 100 MiB to 16 bytes, wiped", f"{kept['wiped']:.2f} MiB",
        f"glibc alone: {kept['unwiped']:.2f} MiB", "-", "<= 1 MiB", kept["wiped"] <= 1)
    faults = heap_figure("BM_FreeUntouchedHuge", "page_faults")
    row("page faults freeing an unwritten 1 GiB block, wiped", f"{faults['wiped']:.0f}",
        f"glibc alone: {faults['unwiped']:.0f}", "-", "<= 16", faults["wiped"] <= 16)
    small = heap_figure("BM_SmallBlocks", "real_time")
    row("1,000 small blocks taken, written, freed, wiped", f"{small['wiped']:.1f} µs",
        f"glibc alone: {small['unwiped']:.1f} µs", f"{small['wiped'] / small['unwiped']:.2f}x", "report", None)

    full_mb = memory["full_mib"] * 1024 * 1024 / 1e6
    empty_mb = memory["empty_mib"] * 1024 * 1024 / 1e6
    row("peak memory after login, 100,000 records", f"{full_mb:.1f} MB", f"empty list: {empty_mb:.1f} MB",
        f"{full_mb / empty_mb:.2f}x (+{full_mb - empty_mb:.1f} MB)", "<= 100 MB total", full_mb <= 100)

    if os.path.exists(os.path.join(results, "breach.json")):
        b = load(results, "breach.json")
        kp = b["keepassxc_analyze_ms"]
        row("analyze --breached, 1,000 passwords, 2 GB list", f"{b['tessarine_analyze_ms']:.1f} ms",
            f"keepassxc-cli analyze --hibp: {kp:.0f} ms", f"{b['ratio']:.0f}x faster", ">= 100x faster",
            b["ratio"] >= 100)
        row("  the same after each tool's opening", f"{b['tessarine_after_login_ms']:.1f} ms",
            f"keepassxc-cli less its ls: {kp - b['keepassxc_open_ms']:.0f} ms",
            f"{b['ratio_after_opening']:.0f}x faster", ">= 100x faster", b["ratio_after_opening"] >= 100)
        row("  after the login's bcrypt check", f"{b['tessarine_after_login_ms']:.1f} ms",
            f"the login: {b['tessarine_login_ms']:.1f} ms", "-", "< 50 ms", b["tessarine_after_login_ms"] < 50)
        kp_cold = b["keepassxc_analyze_cold_ms"]
        row("  the list out of the page cache", f"{b['tessarine_analyze_cold_ms']:.1f} ms",
            f"keepassxc-cli: {kp_cold:.0f} ms", f"{b['ratio_cold']:.0f}x faster", "report", None)
        row("  the same after each tool's opening", f"{b['tessarine_after_login_cold_ms']:.1f} ms",
            f"keepassxc-cli less its ls: {kp_cold - b['keepassxc_open_ms']:.0f} ms",
            f"{b['ratio_after_opening_cold']:.0f}x faster", "< 50 ms after the login",
            b["tessarine_after_login_cold_ms"] < 50)
        row("  bytes read from the disk", f"{b['tessarine_cold_read_bytes'] / 1e6:.1f} MB",
            f"keepassxc-cli: {b['keepassxc_cold_read_bytes'] / 1e6:.0f} MB", "-", "report", None)
        row("  reads the disk served", f"{b['tessarine_cold_disk_reads']:.0f}",
            f"keepassxc-cli: {b['keepassxc_cold_disk_reads']:.0f}", "-", "report", None)
        if "folder_after_login_cold_ms" in b:
            row("  a folder of range files, after the login", f"{b['folder_after_login_ms']:.1f} ms",
                f"the single file: {b['tessarine_after_login_ms']:.1f} ms", "-", "report", None)
            row("  the same, out of the page cache", f"{b['folder_after_login_cold_ms']:.1f} ms",
                f"the single file: {b['tessarine_after_login_cold_ms']:.1f} ms", "-", "report", None)

    if os.path.exists(os.path.join(results, "quick-start.json")):
        q = load(results, "quick-start.json")
        row("./dev run from a fresh clone to the window", f"{q['window_s']:.1f} s",
            f"tessarine-cli built: {q['companion_s']:.1f} s", "-", "< 15 s", q["window_s"] < 15)

    headers = ("Figure", "Value", "Reference (same run)", "Ratio", "Target", "")
    table = [headers] + [(f, v, ref, ra, t, "-" if m is None else ("met" if m else "MISSED"))
                         for f, v, ref, ra, t, m in rows]
    widths = [max(len(r[i]) for r in table) for i in range(len(headers))]
    line = "+".join("-" * (w + 2) for w in widths)
    print()
    print("== Summary")
    for i, r in enumerate(table):
        print(" " + " | ".join(c.ljust(w) for c, w in zip(r, widths)))
        if i == 0:
            print(line)
    missed = sum(1 for r in rows if r[5] is False)
    print(f"\n{len(rows)} figures, {missed} targets missed")
    # The absolute targets assume a machine to itself; the load says how far this run was from that.
    one, five, fifteen = os.getloadavg()
    print(f"load average at the end of the run: {one:.1f} / {five:.1f} / {fifteen:.1f} (1 / 5 / 15 min)"
          f" on {os.cpu_count()} cores")
    with open(os.path.join(results, "summary.json"), "w") as f:
        json.dump([dict(zip(("figure", "value", "reference", "ratio", "target", "met"), r)) for r in rows], f,
                  indent=1)


if __name__ == "__main__":
    main()
