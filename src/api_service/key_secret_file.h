#pragma once
// The server secret that keys the stored sync key hashes: 32 random bytes, kept as 64 hex digits
// in a file of its own (mode 0600), apart from the database so that a leaked database alone is not
// enough to guess keys. Any thread.

#include "api_service/key_hash.h"
#include "base/result.h"

#include <string>

namespace quillory::api {

struct LoadedSecret {
    KeySecret secret{};
    bool created = false;  // the file did not exist and was written now
};

// Reads the secret from `path`, or draws a new one and writes it there (mode 0600, synced)
// when the file does not exist. Fails on anything but a regular file, on one that other users can
// read or change (saying how to make it private), and on one that is not 64 hex digits.
Result<LoadedSecret> load_or_create_key_secret(const std::string& path);

}  // namespace quillory::api
