#!/usr/bin/python3
"""Times Python cryptography's Fernet on the tokens bench_crypto wrote (key on the first line, then
tokens): decryption of those very tokens, and encryption of the same 10-byte text. Prints JSON with
the median time per operation, in nanoseconds, over several timeit repeats (and a readable line on
standard error)."""

import json
import statistics
import sys
import timeit

from cryptography.fernet import Fernet

PLAINTEXT = b"alice@mail"


def per_op_ns(fn, number, repeat):
    times = timeit.repeat(fn, number=number, repeat=repeat)
    return statistics.median(times) / number * 1e9


def main():
    with open(sys.argv[1], "rb") as f:
        lines = [line.strip() for line in f if line.strip()]
    key, tokens = lines[0], lines[1:]
    fernet = Fernet(key)
    for token in tokens:
        if fernet.decrypt(token) != PLAINTEXT:
            sys.exit("fernet_reference: a token does not open to the expected text")

    count = len(tokens)
    state = {"i": 0}

    def decrypt_one():
        i = state["i"]
        fernet.decrypt(tokens[i])
        state["i"] = (i + 1) % count

    def encrypt_one():
        fernet.encrypt(PLAINTEXT)

    # Two cycles of the same bookkeeping with no Fernet call, so the loop's own cost can be taken off.
    def nothing():
        i = state["i"]
        state["i"] = (i + 1) % count

    result = {
        "cryptography": __import__("cryptography").__version__,
        "python": sys.version.split()[0],
        "decrypt_ns": per_op_ns(decrypt_one, 20000, 7),
        "encrypt_ns": per_op_ns(encrypt_one, 20000, 7),
        "loop_ns": per_op_ns(nothing, 20000, 7),
    }
    json.dump(result, sys.stdout)
    print()
    print(f"Python {result['python']}, cryptography {result['cryptography']}: Fernet.decrypt"
          f" {result['decrypt_ns'] - result['loop_ns']:.0f} ns, Fernet.encrypt {result['encrypt_ns']:.0f} ns",
          file=sys.stderr)


if __name__ == "__main__":
    main()
