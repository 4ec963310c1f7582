#!/usr/bin/env python3
"""An independent implementation of the sync blob (Argon2id + AES-256-GCM + base64) for the
interoperability tests: python3-argon2 and python3-cryptography from Debian.

  sync_interop.py key     PASSWORD_FILE SALT_B64              -> hex of the derived key
  sync_interop.py open    PASSWORD_FILE SALT_B64 BLOB_FILE OUT -> writes the plaintext to OUT
  sync_interop.py seal    PASSWORD_FILE SALT_B64 PLAIN_FILE    -> the blob text on standard output

The password is read from a file as raw bytes, so any text reaches it unchanged.
"""
import base64
import os
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def derive(password: bytes, salt_b64: str) -> bytes:
    salt = base64.b64decode(salt_b64, validate=True)
    return hash_secret_raw(password, salt, time_cost=2, memory_cost=19456, parallelism=1,
                           hash_len=32, type=Type.ID, version=19)


def main(argv):
    mode, password_file, salt_b64 = argv[1], argv[2], argv[3]
    with open(password_file, "rb") as f:
        password = f.read()
    key = derive(password, salt_b64)
    if mode == "key":
        print(key.hex())
    elif mode == "open":
        with open(argv[4], "rb") as f:
            sealed = base64.b64decode(f.read(), validate=True)
        plaintext = AESGCM(key).decrypt(sealed[:12], sealed[12:], None)
        with open(argv[5], "wb") as f:
            f.write(plaintext)
    elif mode == "seal":
        with open(argv[4], "rb") as f:
            plaintext = f.read()
        nonce = os.urandom(12)
        sealed = nonce + AESGCM(key).encrypt(nonce, plaintext, None)
        sys.stdout.write(base64.b64encode(sealed).decode("ascii"))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
