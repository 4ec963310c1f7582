/*
 * Loads the server secret from its file, or creates that file when it is absent. Opening with
 * O_NONBLOCK and checking the type and mode comes before any read, the content must decode to
 * exactly 32 bytes, and creation writes, syncs and removes the file again on failure.
 */
#include "api_service/key_secret_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory::api {

namespace {

// 64 hex digits plus "\r\n", so 66 bytes.
constexpr size_t k_longest_file = 2 * sizeof(KeySecret) + 2;  // "\r\n" at most

Result<LoadedSecret> create(const std::string& path) {
    LoadedSecret loaded;
    loaded.created = true;
    randombytes_buf(loaded.secret.data(), loaded.secret.size());
    // 64 digits and sodium_bin2hex's terminating NUL.
    char hex[2 * sizeof(KeySecret) + 1];
    sodium_bin2hex(hex, sizeof hex, loaded.secret.data(), loaded.secret.size());
    const std::string text = std::string(hex) + "\n";
    // O_EXCL: never replaces a secret that appeared meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"cannot create the key secret file " + path + ": " + std::strerror(errno)};
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // Saved before close(), which may change errno, so the message names the write or fsync
    // failure.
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
    // Non-blocking, so that a FIFO put in its place cannot hold the start; only a regular file
    // is read at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Only a missing file leads to creating one; any other open error, such as EACCES, fails
        // without touching the path.
        if (errno == ENOENT) return create(path);
        return Error{"cannot read the key secret file " + path + ": " + std::strerror(errno)};
    }
    struct stat status {};
    const bool stated = ::fstat(fd, &status) == 0;
    // Taken at once, because close() inside fail() may overwrite errno before the message is
    // built.
    const int stat_error = errno;
    auto fail = [&](std::string message) {
        ::close(fd);
        return Error{std::move(message)};
    };
    if (!stated) return fail("cannot read the key secret file " + path + ": " + std::strerror(stat_error));
    if (!S_ISREG(status.st_mode)) return fail("the key secret file " + path + " is not a regular file");
    // Any group or other permission bit counts; mode 0640 prints as "0640" and is refused.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return fail("the key secret file " + path + " can be read or changed by other users (mode " + mode +
                    "); make it private with: chmod 600 " + path);
    }
    // 64 hex digits and a line end: anything much longer is not a secret this service wrote.
    char text[k_longest_file + 1];
    size_t length = 0;
    // The buffer holds one byte more than the longest accepted file, so reading stops there and
    // the size check below sees any extra text. Reads interrupted by a signal are retried.
    while (length < sizeof text) {
        const ssize_t n = ::read(fd, text + length, sizeof text - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read the key secret file " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        length += size_t(n);
    }
    ::close(fd);
    std::string hex(text, length);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    LoadedSecret loaded;
    size_t decoded = 0;
    const char* end = nullptr;
    // With no ignore set, sodium_hex2bin rejects any non-hex character, and the count must reach
    // 32 bytes.
    if (hex.size() != 2 * loaded.secret.size() ||
        sodium_hex2bin(loaded.secret.data(), loaded.secret.size(), hex.data(), hex.size(), nullptr, &decoded, &end) != 0 ||
        decoded != loaded.secret.size())
        return Error{"the key secret file " + path + " does not hold 64 hex digits"};
    return loaded;
}

}  // namespace quillory::api
