#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The seeds are committed; run this only to regenerate them. Tokens are made with the `cryptography`
package's Fernet under the same fixed key as the targets use (fuzz/fuzz_common.h), so they also check
that tokens from another implementation open. bcrypt hashes come from the system crypt() at cost 04,
cheap enough for the master-password target to run.
"""

import base64
import os
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # deprecated since Python 3.11 but present; it calls the libxcrypt the vault links

from cryptography.fernet import Fernet

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = b"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="
VECTOR_TOKEN = (b"gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4"
                b"IwqDA==")
OTHER_KEY = base64.urlsafe_b64encode(bytes(range(32)))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bcrypt_hash(password, variant="2b", cost=4):
    setting = crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=2**cost)
    setting = "$" + variant + setting[3:]
    result = crypt.crypt(password, setting)
    assert result and len(result) == 60, result
    return result.encode()


def main():
    f = Fernet(KEY)
    # Fixed times so regenerating changes only the random IVs.
    at = 1700000000

    write("fuzz_base64", "hello_padded", b"aGVsbG8=")
    write("fuzz_base64", "hello_unpadded", b"aGVsbG8")
    write("fuzz_base64", "whole_groups", b"YWJjZGVm")
    write("fuzz_base64", "line_breaks", b"aGVs\nbG8g\r\nd29y bGQ=\n")
    write("fuzz_base64", "standard_alphabet", b"+/+/ab+/")
    write("fuzz_base64", "url_alphabet", b"-_-_ab-_")
    write("fuzz_base64", "pad_then_more", b"YQ==YWJj")
    write("fuzz_base64", "stray_pads", b"=Y=W=J=j")
    write("fuzz_base64", "single_pad_end", b"YWI=")
    write("fuzz_base64", "key_text", KEY)
    write("fuzz_base64", "vector_token", VECTOR_TOKEN)
    write("fuzz_base64", "binary", bytes([0, 0xFF, 0x80, 0x2B, 0x2F, 0x3D, 0x0A, 0x7F]))

    write("fuzz_token_decrypt", "vector_token", VECTOR_TOKEN)
    write("fuzz_token_decrypt", "empty_plaintext", f.encrypt_at_time(b"", at))
    write("fuzz_token_decrypt", "hello", f.encrypt_at_time(b"hello", at))
    write("fuzz_token_decrypt", "one_block", f.encrypt_at_time(b"0123456789abcdef", at))
    write("fuzz_token_decrypt", "long", f.encrypt_at_time(bytes(range(100)), at))
    token = f.encrypt_at_time(bcrypt_hash("x"), at)
    write("fuzz_token_decrypt", "bcrypt_hash", token)
    write("fuzz_token_decrypt", "wrapped", b"\n".join(token[i:i + 40] for i in range(0, len(token), 40)))
    write("fuzz_token_decrypt", "standard_alphabet", token.replace(b"-", b"+").replace(b"_", b"/"))
    write("fuzz_token_decrypt", "other_key", Fernet(OTHER_KEY).encrypt_at_time(b"hello", at))
    write("fuzz_token_decrypt", "truncated", token[:-8])
    write("fuzz_token_decrypt", "not_a_token", b"hello")

    x_hash = bcrypt_hash("x")
    write("fuzz_master_check", "2b_04_match", x_hash + b"\nx")
    write("fuzz_master_check", "2b_04_mismatch", x_hash + b"\ny")
    write("fuzz_master_check", "2b_04_no_typed", x_hash)
    write("fuzz_master_check", "2a_04_match", bcrypt_hash("secret", "2a") + b"\nsecret")
    write("fuzz_master_check", "2y_05_match", bcrypt_hash("pass word", "2y", 5) + b"\npass word")
    write("fuzz_master_check", "2b_06_nul_typed", bcrypt_hash("ab", "2b", 6) + b"\nab\x00cd")
    write("fuzz_master_check", "2b_12_skipped", bcrypt_hash("x", "2b", 12) + b"\nx")
    write("fuzz_master_check", "cost_00", b"$2b$00$" + x_hash[7:] + b"\nx")
    write("fuzz_master_check", "cost_99", b"$2b$99$" + x_hash[7:] + b"\nx")
    write("fuzz_master_check", "md5_crypt", crypt.crypt("x", "$1$saltsalt").encode() + b"\nx")
    write("fuzz_master_check", "des_crypt", b"abJnggxhB/yWI\nx")
    write("fuzz_master_check", "truncated_hash", x_hash[:59] + b"\nx")
    write("fuzz_master_check", "empty", b"")


if __name__ == "__main__":
    main()
