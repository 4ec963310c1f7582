/*
 * Decodes one whole Brotli stream in memory: the entire input is given at once, and output is
 * drained through a 16384-byte stack buffer and appended to the result each round.
 */
#include "assets/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace quillory {

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return Error{"out of memory"};

    std::string out;
    const uint8_t* next_in = compressed.data();
    size_t available_in = compressed.size();
    char buffer[16384];
    // The decoder advances next_in and available_in itself, so the loop repeats only while it
    // reports that the output window is full.
    for (;;) {
        uint8_t* next_out = reinterpret_cast<uint8_t*>(buffer);
        size_t available_out = sizeof buffer;
        const auto status =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the status check, because the last, successful round also writes bytes.
        out.append(buffer, sizeof buffer - available_out);
        switch (status) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Input left over after a finished stream is an error, not ignored.
                if (available_in != 0) return Error{"trailing bytes after the Brotli stream"};
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return Error{"truncated Brotli stream"};
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return Error{std::string("invalid Brotli stream (") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())) + ")"};
        }
    }
}

}  // namespace quillory
