/*
 * Walks a GGML Whisper model file with a bounds-checked Reader, seeking over the data instead of
 * reading it. check_layout reads the magic and eleven hyper-parameters and judges them against the
 * file size. It then skips the mel filters, the vocabulary and each tensor while checking their
 * counts; any failure there is Damaged. Only once the layout passes does beyond_engine compare the
 * layer counts with the engine's limits, giving BeyondEngine.
 */
#include "transcribe/model_file_check.h"

#include <ggml.h>

#include <cstdint>
#include <fstream>
#include <limits>

namespace quillory {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml"
constexpr int kMaxTensorDims = 4;
constexpr std::int32_t kMaxNameBytes = 4096;

class Reader {
public:
    // The size is measured once, by seeking to the end when the file opens; it stays 0 when the
    // file cannot be opened.
    Reader(const std::string& path) : m_in(path, std::ios::binary) {
        if (m_in) {
            m_in.seekg(0, std::ios::end);
            m_size = static_cast<std::uint64_t>(m_in.tellg());
            m_in.seekg(0, std::ios::beg);
        }
    }
    bool open() const { return static_cast<bool>(m_in); }
    std::uint64_t size() const { return m_size; }
    std::uint64_t position() { return static_cast<std::uint64_t>(m_in.tellg()); }
    bool at_end() { return position() >= m_size; }

    template <typename T>
    bool read(T& value) {
        m_in.read(reinterpret_cast<char*>(&value), sizeof value);
        return static_cast<bool>(m_in);
    }
    // Skips `bytes`; false when that passes the end of the file.
    bool skip(std::uint64_t bytes) {
        const std::uint64_t pos = position();
        // The count is compared with the bytes left rather than added to the position, so a huge
        // count cannot wrap the sum around.
        if (bytes > m_size - pos) return false;
        m_in.seekg(static_cast<std::streamoff>(pos + bytes), std::ios::beg);
        return static_cast<bool>(m_in);
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
};

// The weight types the engine's loader accepts; any other value makes it abort the process.
bool is_known_ftype(std::int32_t ftype) {
    if (ftype < 0) return false;
    // The stored value may carry a quantization version multiplied by GGML_QNT_VERSION_FACTOR, and
    // the remainder is the weight type; for example, 2002 with a factor of 1000 gives 2.
    switch (static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR)) {
        case GGML_FTYPE_UNKNOWN:
        case GGML_FTYPE_MOSTLY_Q4_1_SOME_F16: return false;
        case GGML_FTYPE_ALL_F32: case GGML_FTYPE_MOSTLY_F16: case GGML_FTYPE_MOSTLY_BF16:
        case GGML_FTYPE_MOSTLY_Q4_0: case GGML_FTYPE_MOSTLY_Q4_1: case GGML_FTYPE_MOSTLY_Q1_0:
        case GGML_FTYPE_MOSTLY_Q5_0: case GGML_FTYPE_MOSTLY_Q5_1: case GGML_FTYPE_MOSTLY_Q8_0:
        case GGML_FTYPE_MOSTLY_MXFP4: case GGML_FTYPE_MOSTLY_NVFP4: case GGML_FTYPE_MOSTLY_Q2_K:
        case GGML_FTYPE_MOSTLY_Q3_K: case GGML_FTYPE_MOSTLY_Q4_K: case GGML_FTYPE_MOSTLY_Q5_K:
        case GGML_FTYPE_MOSTLY_Q6_K: case GGML_FTYPE_MOSTLY_IQ2_XXS: case GGML_FTYPE_MOSTLY_IQ2_XS:
        case GGML_FTYPE_MOSTLY_IQ3_XXS: case GGML_FTYPE_MOSTLY_IQ1_S: case GGML_FTYPE_MOSTLY_IQ1_M:
        case GGML_FTYPE_MOSTLY_IQ4_NL: case GGML_FTYPE_MOSTLY_IQ4_XS: case GGML_FTYPE_MOSTLY_IQ3_S:
        case GGML_FTYPE_MOSTLY_IQ2_S: return true;
    }
    return false;
}

// Layer counts the engine would abort on while it prepares a decoding state; checked after the
// layout, so a damaged file is reported as damaged.
std::optional<std::string> beyond_engine(const std::int32_t (&h)[11]) {
    const std::int32_t audio_layer = h[4], text_layer = h[8];
    if (audio_layer > kMaxEncoderLayers)
        return std::to_string(audio_layer) + " encoder layers, more than the " + std::to_string(kMaxEncoderLayers) +
               " the speech engine can run";
    if (text_layer > kMaxDecoderLayers)
        return std::to_string(text_layer) + " decoder layers, more than the " + std::to_string(kMaxDecoderLayers) +
               " the speech engine can run";
    return std::nullopt;
}

// The engine sizes its weight buffers from the hyper-parameters before it reads any tensor, so
// they must be plausible for the file: positive, consistent, and not describing (much) more
// weights than the file can hold. Zero heads would divide by zero.
Result<void> check_hyper_parameters(const std::int32_t (&h)[11], std::uint64_t file_size) {
    const std::int32_t n_vocab = h[0], audio_ctx = h[1], audio_state = h[2], audio_head = h[3], audio_layer = h[4];
    const std::int32_t text_ctx = h[5], text_state = h[6], text_head = h[7], text_layer = h[8], n_mels = h[9];
    // Only the first ten entries are counts; entry 10 is the weight type, which is checked
    // separately.
    for (int i = 0; i < 10; ++i) {
        if (h[i] <= 0) return Error{"hyper-parameter " + std::to_string(i) + " is " + std::to_string(h[i])};
    }
    if (!is_known_ftype(h[10])) return Error{"unknown weight type " + std::to_string(h[10])};
    if (audio_state != text_state) return Error{"audio and text widths differ"};
    // By now the head counts are positive, so the modulo cannot divide by zero. Each width is
    // checked against its own head count.
    if (audio_state % audio_head != 0 || text_state % text_head != 0) return Error{"width not divisible by heads"};
    // The estimate runs in long double so products of 32-bit counts cannot overflow. For example,
    // width 512 with 6 audio and 6 text layers gives 12·512·512·(6+2·6)/8 = 7,077,888 bytes of
    // matrices before the vocabulary.
    const long double s = audio_state;
    // Positional embeddings are always 32-bit floats; the matrices take at least one bit a weight.
    const long double embeddings = 4.0L * s * (static_cast<long double>(audio_ctx) + text_ctx);
    const long double matrices = (12.0L * s * s * (static_cast<long double>(audio_layer) + 2.0L * text_layer) +
                                  static_cast<long double>(n_vocab) * s + 3.0L * s * n_mels) / 8.0L;
    // The total is meant as a floor: a file smaller than it cannot hold the weights its header
    // describes.
    if (embeddings + matrices > static_cast<long double>(file_size))
        return Error{"hyper-parameters describe more weights than the file holds"};
    return {};
}

Result<void> check_layout(const std::string& path, std::int32_t (&hparams)[11]) {
    Reader in(path);
    if (!in.open()) return Error{"cannot open the file"};
    std::uint32_t magic = 0;
    if (!in.read(magic) || magic != kGgmlMagic) return Error{"no GGML magic at the start"};
    for (auto& value : hparams) {
        if (!in.read(value)) return Error{"cut short in the hyper-parameters"};
    }
    // The hyper-parameters are judged before the rest is walked, so absurd counts fail here with
    // their own reason.
    if (auto plausible = check_hyper_parameters(hparams, in.size()); !plausible) return plausible;
    std::int32_t n_mel = 0, n_fft = 0;
    if (!in.read(n_mel) || !in.read(n_fft)) return Error{"cut short in the mel filters"};
    // Both counts are widened to 64 bits before they are multiplied, so two large 32-bit values
    // cannot overflow, and skip then rejects any product beyond the file.
    if (n_mel < 0 || n_fft < 0 || !in.skip(std::uint64_t(n_mel) * std::uint64_t(n_fft) * sizeof(float)))
        return Error{"mel filters do not fit in the file"};
    std::int32_t n_vocab = 0;
    if (!in.read(n_vocab) || n_vocab < 0) return Error{"cut short before the vocabulary"};
    for (std::int32_t i = 0; i < n_vocab; ++i) {
        std::uint32_t len = 0;
        // Each vocabulary entry is a 32-bit length followed by that many bytes, which are skipped
        // unread.
        if (!in.read(len) || !in.skip(len)) return Error{"vocabulary entry " + std::to_string(i) + " runs past the end"};
    }
    int tensors = 0;
    // Tensors are read until the position reaches the file size; a header cut off part-way fails
    // its read instead.
    while (!in.at_end()) {
        std::int32_t n_dims = 0, name_len = 0, type = 0;
        if (!in.read(n_dims) || !in.read(name_len) || !in.read(type))
            return Error{"cut short in the header of tensor " + std::to_string(tensors)};
        if (n_dims < 1 || n_dims > kMaxTensorDims) return Error{"tensor with " + std::to_string(n_dims) + " dimensions"};
        if (name_len < 0 || name_len > kMaxNameBytes) return Error{"tensor name of " + std::to_string(name_len) + " bytes"};
        if (type < 0 || type >= GGML_TYPE_COUNT) return Error{"tensor of unknown type " + std::to_string(type)};
        std::int64_t ne[kMaxTensorDims] = {1, 1, 1, 1};
        for (int d = 0; d < n_dims; ++d) {
            std::int32_t extent = 0;
            if (!in.read(extent) || extent < 0) return Error{"bad extent in tensor " + std::to_string(tensors)};
            ne[d] = extent;
        }
        std::string name(static_cast<std::size_t>(name_len), '\0');
        for (auto& ch : name) {
            if (!in.read(ch)) return Error{"cut short in the name of tensor " + std::to_string(tensors)};
        }
        const auto blck = ggml_blck_size(static_cast<ggml_type>(type));
        const auto type_size = ggml_type_size(static_cast<ggml_type>(type));
        // Quantized types store whole blocks, so the first extent must be a multiple of the block
        // size; a block of 32 with ne[0] of 100 is rejected.
        if (blck <= 0 || type_size == 0 || ne[0] % blck != 0) return Error{"tensor '" + name + "' has an unusable type"};
        // The byte count is the blocks in the first dimension times the block bytes times the
        // other extents, in long double. For example, an F32 tensor of 384×384 gives 384·4·384 =
        // 589,824 bytes.
        const long double bytes = static_cast<long double>(ne[0] / blck) * type_size * ne[1] * ne[2] * ne[3];
        // Comparing with the file size first keeps the conversion to uint64 in range before skip
        // checks the bytes left.
        if (bytes > static_cast<long double>(in.size()) || !in.skip(static_cast<std::uint64_t>(bytes)))
            return Error{"tensor '" + name + "' runs past the end of the file"};
        ++tensors;
    }
    // A file that ends right after its vocabulary holds no weights and is rejected.
    if (tensors == 0) return Error{"no tensors"};
    return {};
}

}  // namespace

std::optional<ModelFileProblem> find_model_file_problem(const std::string& path) {
    std::int32_t hparams[11] = {};
    if (auto layout = check_layout(path, hparams); !layout) return ModelFileProblem{ModelFileFault::Damaged, layout.error()};
    if (auto beyond = beyond_engine(hparams)) return ModelFileProblem{ModelFileFault::BeyondEngine, *beyond};
    return std::nullopt;
}

Result<void> check_model_file(const std::string& path) {
    if (auto problem = find_model_file_problem(path)) return Error{problem->reason};
    return {};
}

}  // namespace quillory
