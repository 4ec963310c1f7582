#include "api_service/key_secret_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace quillory::api {

namespace {

Result<LoadedSecret> create(const std::string& path) {
    LoadedSecret loaded;
    loaded.created = true;
    randombytes_buf(loaded.secret.data(), loaded.secret.size());
    char hex[2 * sizeof(KeySecret) + 1];
    sodium_bin2hex(hex, sizeof hex, loaded.secret.data(), loaded.secret.size());
    const std::string text = std::string(hex) + "\n";
    // O_EXCL: never replaces a secret that appeared meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"cannot create the key secret file " + path + ": " + std::strerror(errno)};
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return Error{"cannot write the key secret file " + path + ": " + std::strerror(error)};
    }
    return loaded;
}

}  // namespace

Result<LoadedSecret> load_or_create_key_secret(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return create(path);
        return Error{"cannot read the key secret file " + path + ": " + std::strerror(errno)};
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string hex = text.str();
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    LoadedSecret loaded;
    size_t length = 0;
    const char* end = nullptr;
    if (hex.size() != 2 * loaded.secret.size() ||
        sodium_hex2bin(loaded.secret.data(), loaded.secret.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
        length != loaded.secret.size())
        return Error{"the key secret file " + path + " does not hold 64 hex digits"};
    return loaded;
}

}  // namespace quillory::api
