/*
 * Parses minisign public keys and signature files with libsodium's base64 decoder, and checks a
 * streamed file with CMinisignVerifier. Update feeds a BLAKE2b-512 state. Verify finalizes that
 * state once, checks the file signature, and then checks the global signature. The file signature
 * covers the digest for "ED" or the whole file for "Ed"; the global signature covers the signature
 * bytes followed by the trusted comment.
 */
#include "platform/Signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool SodiumReady() {
    // A function-local static, so sodium_init runs once even with several threads; a failed init
    // stays cached, and every later decode or verifier refuses.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Exactly `size` bytes from standard, padded base64 that holds nothing else.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text, size_t size) {
    if (!SodiumReady()) return std::nullopt;
    std::vector<uint8_t> bytes(size);
    size_t length = 0;
    const char* end = nullptr;
    // Three conditions must hold: decoding succeeded, the decoder stopped at the very end of the
    // text (no characters are ignored), and exactly `size` bytes came out; input that decodes to
    // more does not fit the buffer and fails.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    return bytes;
}

template <size_t N>
std::array<uint8_t, N> Slice(const std::vector<uint8_t>& bytes, size_t at) {
    std::array<uint8_t, N> slice;
    // The caller keeps at + N within the vector; the fixed sizes given to DecodeBase64 guarantee
    // this here.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, slice.begin());
    return slice;
}

// The text's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // "a\r\nb\n" gives "a" and "b": the final newline adds no empty line, because the loop
        // ends once the text is empty, but "a\n\nb" keeps its empty middle line.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool Ed25519Verifies(const std::array<uint8_t, 64>& signature, const void* message, size_t size,
                     const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), static_cast<const uint8_t*>(message), size,
                                       key.key.data()) == 0;
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view base64) {
    const std::optional<std::vector<uint8_t>> bytes = DecodeBase64(base64, 2 + 8 + 32);
    // Bytes 0 and 1 must be "Ed"; the key id is bytes 2 to 9 and the key bytes 10 to 41.
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    return MinisignPublicKey{Slice<8>(*bytes, 2), Slice<32>(*bytes, 10)};
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text) {
    if (text.size() > kMaxMinisignSignatureBytes || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 4 || !StartsWith(lines[0], kUntrustedPrefix) ||
        !StartsWith(lines[2], kTrustedPrefix)) {
        return std::nullopt;
    }
    // Lines after the fourth may only be empty, so trailing blank lines pass but any further
    // content rejects the file.
    if (std::any_of(lines.begin() + 4, lines.end(), [](auto line) { return !line.empty(); })) {
        return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> signature = DecodeBase64(lines[1], 2 + 8 + 64);
    const std::optional<std::vector<uint8_t>> global = DecodeBase64(lines[3], 64);
    // The first byte must be 'E'; the second chooses the algorithm below, and the key id and
    // signature follow at offsets 2 and 10.
    if (!signature || !global || (*signature)[0] != 'E') return std::nullopt;
    MinisignAlgorithm algorithm;
    if ((*signature)[1] == 'd') {
        algorithm = MinisignAlgorithm::Legacy;
    } else if ((*signature)[1] == 'D') {
        algorithm = MinisignAlgorithm::Prehashed;
    } else {
        return std::nullopt;
    }
    return MinisignSignature{algorithm, Slice<8>(*signature, 2), Slice<64>(*signature, 10),
                             std::string(lines[2].substr(kTrustedPrefix.size())),
                             Slice<64>(*global, 0)};
}

struct CMinisignVerifier::State {
    crypto_generichash_state hash;
    std::optional<std::array<uint8_t, crypto_generichash_BYTES_MAX>> digest;  // once final
    bool usable = false;  // the library is ready and no data came after the end
};

CMinisignVerifier::CMinisignVerifier() : m_state(std::make_unique<State>()) {
    // Keyless hashing with the maximum output of 64 bytes, which is the digest that prehashed
    // signatures cover.
    m_state->usable = SodiumReady() && crypto_generichash_init(&m_state->hash, nullptr, 0,
                                                               crypto_generichash_BYTES_MAX) == 0;
}

CMinisignVerifier::~CMinisignVerifier() {
    // Clears the hash state, which is held separately from the digest.
    sodium_memzero(&m_state->hash, sizeof m_state->hash);
}

void CMinisignVerifier::Update(const void* data, size_t size) {
    State& s = *m_state;
    if (!s.usable) return;
    if (s.digest) {  // the end has passed: whatever was verified is not this data
        s.usable = false;
        return;
    }
    crypto_generichash_update(&s.hash, static_cast<const uint8_t*>(data), size);
}

bool CMinisignVerifier::Verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                               std::optional<std::string_view> wholeFile) {
    State& s = *m_state;
    // A key id mismatch returns before finalizing, so a later Verify with the right key can still
    // finalize the hash.
    if (!s.usable || signature.keyId != key.keyId) return false;
    // The digest is computed only once and kept, so repeated Verify calls (for instance with other
    // keys) see the same digest; any Update after this disables the verifier.
    if (!s.digest) {
        s.digest.emplace();
        if (crypto_generichash_final(&s.hash, s.digest->data(), s.digest->size()) != 0) {
            s.usable = false;
            return false;
        }
    }
    // A legacy signature ignores the streamed hash and needs `wholeFile`; without it the result is
    // false.
    const bool fileVerifies =
        signature.algorithm == MinisignAlgorithm::Prehashed
            ? Ed25519Verifies(signature.signature, s.digest->data(), s.digest->size(), key)
            : wholeFile &&
                  Ed25519Verifies(signature.signature, wholeFile->data(), wholeFile->size(), key);
    if (!fileVerifies) return false;
    // The global signature covers the raw 64 signature bytes followed by the trusted comment
    // without its prefix.
    std::string global(signature.signature.begin(), signature.signature.end());
    global += signature.trustedComment;
    return Ed25519Verifies(signature.globalSignature, global.data(), global.size(), key);
}

}  // namespace platform
