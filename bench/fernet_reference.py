#!/usr/bin/python3
"""Python cryptography's Fernet on the tokens bench_crypto wrote (key on the first line, then
tokens): decryption of those very tokens, and encryption of the same 10-byte text. Each figure has
the cost of its own timing loop taken off: the same loop around a function that does the same
bookkeeping and no Fernet call. Used by token_rounds.py, one round at a time; run alone, it prints one
round as JSON (nanoseconds per operation)."""

import json
import sys
import timeit

from cryptography.fernet import Fernet

PLAINTEXT = b"alice@mail"


class Reference:
    def __init__(self, token_file):
        with open(token_file, "rb") as f:
            lines = [line.strip() for line in f if line.strip()]
        key, self.tokens = lines[0], lines[1:]
        self.fernet = Fernet(key)
        for token in self.tokens:
            if self.fernet.decrypt(token) != PLAINTEXT:
                sys.exit("fernet_reference: a token does not open to the expected text")
        self.i = 0

    def decrypt_one(self):
        i = self.i
        self.fernet.decrypt(self.tokens[i])
        self.i = (i + 1) % len(self.tokens)

    def decrypt_loop_only(self):
        i = self.i
        self.tokens[i]
        self.i = (i + 1) % len(self.tokens)

    def encrypt_one(self):
        self.fernet.encrypt(PLAINTEXT)

    def encrypt_loop_only(self):
        self.fernet
        PLAINTEXT

    def round(self, number=20000):
        """One measurement of each figure, in nanoseconds per operation, loop cost taken off."""
        def per_op(fn):
            return timeit.timeit(fn, number=number) / number * 1e9
        return {"decrypt_ns": per_op(self.decrypt_one) - per_op(self.decrypt_loop_only),
                "encrypt_ns": per_op(self.encrypt_one) - per_op(self.encrypt_loop_only)}


def versions():
    return {"cryptography": __import__("cryptography").__version__, "python": sys.version.split()[0]}


if __name__ == "__main__":
    result = Reference(sys.argv[1]).round()
    result.update(versions())
    json.dump(result, sys.stdout)
    print()
