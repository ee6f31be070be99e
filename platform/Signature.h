#pragma once
// Detached Ed25519 signatures in minisign's format, as plain data: the public key line, the
// signature file, and a verifier fed with a file's bytes as they stream in. Any thread; one
// verifier per thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct MinisignPublicKey {
    std::array<uint8_t, 8> keyId;
    std::array<uint8_t, 32> key;
};

// The key from the base64 line of a minisign public key ("Ed", key id, Ed25519 key: 42 bytes);
// nothing for anything else.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view base64);

enum class MinisignAlgorithm {
    Legacy,     // "Ed": the signature covers the file itself
    Prehashed,  // "ED": the signature covers the file's BLAKE2b-512
};

struct MinisignSignature {
    MinisignAlgorithm algorithm;
    std::array<uint8_t, 8> keyId;
    std::array<uint8_t, 64> signature;
    std::string trustedComment;               // without its "trusted comment: " prefix
    std::array<uint8_t, 64> globalSignature;  // over signature || trustedComment
};

// A signature file is a few short lines; anything longer is not one.
inline constexpr size_t kMaxMinisignSignatureBytes = 4096;

// The four lines of a minisign signature file (untrusted comment, signature, trusted comment,
// global signature); nothing when the text is not one.
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text);

// Checks a file against a signature without reading it twice: the bytes are given as they
// arrive, for a pre-hashed signature. A legacy signature covers the file itself, which Ed25519
// takes in one piece: `Verify` then needs the whole file (mapped, not copied), and without it a
// legacy signature does not verify.
class CMinisignVerifier {
public:
    CMinisignVerifier();
    ~CMinisignVerifier();
    CMinisignVerifier(const CMinisignVerifier&) = delete;
    CMinisignVerifier& operator=(const CMinisignVerifier&) = delete;

    void Update(const void* data, size_t size);

    // Whether everything given so far is what `key` signed in `signature`, trusted comment
    // included. `wholeFile`, for a legacy signature, is the same bytes in one piece. No more
    // data may follow.
    bool Verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                std::optional<std::string_view> wholeFile = std::nullopt);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
