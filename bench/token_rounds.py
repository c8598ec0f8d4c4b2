#!/usr/bin/python3
"""Token figures of the C++ cipher and of Python's Fernet, measured in rounds: each round runs one
repetition of the C++ token benchmarks (bench_crypto, one process) and one round of the Python
reference, in a new random order, so that load on a shared machine falls on both sides of each ratio
alike. Writes the medians over the rounds.

  token_rounds.py BIN_DIR TOKEN_FILE ROUNDS OUT.json
"""

import json
import os
import random
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fernet_reference import Reference, versions  # noqa: E402

CPP = ("BM_TokenDecrypt", "BM_BareOpenSslDecrypt", "BM_TokenEncrypt", "BM_BareOpenSslEncrypt")


def cpp_round(bin_dir, token_file):
    out = subprocess.run([os.path.join(bin_dir, "bench_crypto"), "--tokens", token_file,
                          "--benchmark_filter=" + "|".join(CPP), "--benchmark_format=json",
                          "--benchmark_enable_random_interleaving=true"],
                         check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6}
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"token_rounds: {b['name']} failed: {b.get('error_message')}")
        times[b["name"].split("/")[0]] = b["real_time"] * scale[b["time_unit"]]
    return times


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    bin_dir, token_file, rounds, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    python = Reference(token_file)
    samples = {}
    for _ in range(rounds):
        sides = ["cpp", "python"]
        random.shuffle(sides)
        for side in sides:
            if side == "cpp":
                times = cpp_round(bin_dir, token_file)
            else:
                r = python.round()
                times = {"PythonDecrypt": r["decrypt_ns"], "PythonEncrypt": r["encrypt_ns"]}
            for name, ns in times.items():
                samples.setdefault(name, []).append(ns)
    result = {name: statistics.median(v) for name, v in samples.items()}
    result["samples"] = samples
    result["rounds"] = rounds
    result.update(versions())
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(f"tokens, medians of {rounds} rounds in random order: C++ decrypt {result['BM_TokenDecrypt']:.0f} ns,"
          f" encrypt {result['BM_TokenEncrypt']:.0f} ns; Python Fernet decrypt {result['PythonDecrypt']:.0f} ns,"
          f" encrypt {result['PythonEncrypt']:.0f} ns (loop costs taken off); bare OpenSSL decrypt"
          f" {result['BM_BareOpenSslDecrypt']:.0f} ns, encrypt {result['BM_BareOpenSslEncrypt']:.0f} ns")


if __name__ == "__main__":
    main()
