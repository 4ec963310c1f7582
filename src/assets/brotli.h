#pragma once
// Brotli (RFC 7932) decoding of embedded page files. Any thread.

#include "base/result.h"

#include <span>
#include <string>

namespace quillory {

// The decompressed bytes; an error when the input is not one complete Brotli stream.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace quillory
