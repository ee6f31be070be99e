// Detached signatures as the real minisign tool makes them: keys and signature files made by it,
// then parsed and checked here, as they are and altered in the ways a server could alter them.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Signature.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using KeyPair = MinisignKey;

KeyPair MakeKeyPair(const fs::path& dir, const std::string& name) {
    return MakeMinisignKeyPair(dir, name);
}

// minisign's signature file for `file`: pre-hashed, or legacy with `legacy`.
std::string Sign(const KeyPair& key, const fs::path& file, bool legacy) {
    // The .legacy or .hashed suffix lets both signatures of one file sit side by side in the
    // directory.
    return MinisignSignFile(key, file,
                            file.string() + (legacy ? ".legacy" : ".hashed") + ".minisig", legacy);
}

// The signature file's lines, and back.
std::vector<std::string> LinesOf(const std::string& text) {
    // Only text ended by '\n' counts as a line: "a\nb" gives just {"a"}, and a '\r' before the
    // '\n' stays in the line.
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}
// Puts end after every line, the last one included, so Joined(LinesOf(t)) gives back t when t ends
// in '\n'.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// The explicit size carries embedded NULs into the string; GLib's buffer is then freed with
// g_free.
std::string Base64Decoded(const std::string& text) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    std::string decoded(reinterpret_cast<char*>(bytes), size);
    g_free(bytes);
    return decoded;
}
std::string Base64Encoded(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string encoded = text;
    g_free(text);
    return encoded;
}

// The key id inside a public key line.
std::string KeyIdOf(const std::string& publicKey) {
    // A decoded key line holds two algorithm bytes, then the eight-byte key id, then the key, so
    // bytes 2 to 9 are the id.
    return Base64Decoded(publicKey).substr(2, 8);
}

// `signature` with its second line's key id replaced (the signature bytes stay).
std::string WithKeyId(const std::string& signature, const std::string& keyId) {
    std::vector<std::string> lines = LinesOf(signature);
    // A decoded signature line has the same layout, so rewriting bytes 2 to 9 changes only which
    // key the signature claims.
    std::string bytes = Base64Decoded(lines[1]);
    bytes.replace(2, 8, keyId);
    lines[1] = Base64Encoded(bytes);
    return Joined(lines);
}

// `signature` with line `index` replaced.
std::string WithLine(const std::string& signature, size_t index, const std::string& line) {
    std::vector<std::string> lines = LinesOf(signature);
    lines[index] = line;
    return Joined(lines);
}

// Whether `body`, fed in small pieces, verifies against the signature text and the key line.
bool Verifies(const std::string& body, const std::string& signatureText,
              const std::string& publicKey) {
    // A failed parse of either text counts as not verifying, so malformed input shows up as false.
    const std::optional<platform::MinisignPublicKey> key =
        platform::ParseMinisignPublicKey(publicKey);
    const std::optional<platform::MinisignSignature> signature =
        platform::ParseMinisignSignature(signatureText);
    if (!key || !signature) return false;
    platform::CMinisignVerifier verifier;
    // Feeds 1000 bytes at a time, which is 100 Update calls for the 100000-byte body, so the
    // verifier must join the pieces correctly. The whole body also goes to Verify, which a legacy
    // signature needs.
    for (size_t at = 0; at < body.size(); at += 1000)
        verifier.Update(body.data() + at, std::min<size_t>(1000, body.size() - at));
    return verifier.Verify(*key, *signature, body);
}

class MinisignTest : public ::testing::Test {
protected:
    // Keys and signatures are made once for the suite; the statics are heap pointers freed in
    // TearDownTestSuite, so every test shares one directory.
    static void SetUpTestSuite() {
        dir_ = new TempDir("minisign");
        body_ = new std::string;
        for (int i = 0; i < 100000; ++i)
            *body_ += static_cast<char>((i * 7919) >> 3);  // NULs and all other bytes
        WriteFile(*dir_ / "launcher.exe", *body_);
        key_ = new KeyPair(MakeKeyPair(dir_->path(), "operator"));
        other_ = new KeyPair(MakeKeyPair(dir_->path(), "other"));
        // Both signatures come from one key over one file and differ only in algorithm, so cases
        // can swap lines between them.
        legacy_ = new std::string(Sign(*key_, *dir_ / "launcher.exe", true));
        hashed_ = new std::string(Sign(*key_, *dir_ / "launcher.exe", false));
        // A copy of the body signed by the other key, for cases where the key, not the content, is
        // wrong.
        WriteFile(*dir_ / "by-other.exe", *body_);
        byOther_ = new std::string(Sign(*other_, *dir_ / "by-other.exe", false));
    }
    static void TearDownTestSuite() {
        for (std::string* text : {body_, legacy_, hashed_, byOther_})
            delete text;
        delete key_;
        delete other_;
        delete dir_;
    }

    static TempDir* dir_;
    static std::string* body_;
    static KeyPair* key_;
    static KeyPair* other_;
    static std::string* legacy_;
    static std::string* hashed_;
    static std::string* byOther_;
};
TempDir* MinisignTest::dir_;
std::string* MinisignTest::body_;
KeyPair* MinisignTest::key_;
KeyPair* MinisignTest::other_;
std::string* MinisignTest::legacy_;
std::string* MinisignTest::hashed_;
std::string* MinisignTest::byOther_;

}  // namespace

TEST_F(MinisignTest, VerifiesWhatTheKeySignedAndNothingElse) {
    const std::string& body = *body_;
    const std::string legacy = *legacy_, hashed = *hashed_;
    const std::vector<std::string> legacyLines = LinesOf(legacy);
    const std::vector<std::string> hashedLines = LinesOf(hashed);
    // Every WithLine index below relies on exactly four lines.
    ASSERT_EQ(hashedLines.size(), 4u);
    ASSERT_EQ(legacyLines.size(), 4u);
    // A legacy signature claiming to be pre-hashed: its bytes are the same, its meaning not.
    std::string relabelled = Base64Decoded(legacyLines[1]);
    // Byte 1 is the second algorithm byte; the signature bytes stay, so only the algorithm check
    // can reject the result.
    relabelled[1] = 'D';
    // Changes to the untrusted comment and to line ends still verify; any change to the body, key,
    // key id, trusted comment, global signature, algorithm, line count or line order does not.
    const struct {
        const char* name;
        std::string body;
        std::string signature;
        bool verifies;
    } cases[] = {
        {"legacy", body, legacy, true},
        {"pre-hashed", body, hashed, true},
        {"untrusted comment altered", body,
         WithLine(hashed, 0, "untrusted comment: anything at all"), true},
        {"untrusted comment altered (legacy)", body,
         WithLine(legacy, 0, "untrusted comment: anything at all"), true},
        {"line ends CR LF", body, Joined(hashedLines, "\r\n"), true},
        {"no line end after the last line", body, hashed.substr(0, hashed.size() - 1), true},
        {"body changed after signing (legacy)", body + "x", legacy, false},
        {"body changed after signing (pre-hashed)", body + "x", hashed, false},
        {"one byte of the body changed", "y" + body.substr(1), hashed, false},
        {"empty body", "", hashed, false},
        {"by another key", body, *byOther_, false},
        {"by another key, claiming this key's id", body,
         WithKeyId(*byOther_, KeyIdOf(key_->publicKey)), false},
        {"this key's signature under another key's id", body,
         WithKeyId(hashed, KeyIdOf(other_->publicKey)), false},
        {"trusted comment altered", body, WithLine(hashed, 2, hashedLines[2] + " "), false},
        {"trusted comment altered (legacy)", body,
         WithLine(legacy, 2, "trusted comment: timestamp:1\tfile:launcher.exe"), false},
        {"trusted comment of another signature", body, WithLine(legacy, 2, hashedLines[2]), false},
        {"global signature of another signature", body, WithLine(legacy, 3, hashedLines[3]), false},
        {"legacy relabelled as pre-hashed", body, WithLine(legacy, 1, Base64Encoded(relabelled)),
         false},
        {"truncated", body, hashed.substr(0, hashed.size() / 2), false},
        {"last line cut short", body, hashed.substr(0, hashed.size() - 6), false},
        {"garbage", body, "\x89PNG\r\n\x1a\n not a signature \xff\xfe", false},
        {"empty", body, "", false},
        {"a fifth line", body, hashed + "untrusted comment: more\n", false},
        {"a NUL in the trusted comment", body, WithLine(hashed, 2, hashedLines[2] + '\0'), false},
        {"lines out of order", body,
         Joined({hashedLines[2], hashedLines[1], hashedLines[0], hashedLines[3]}), false},
        {"long beyond any signature", body, hashed + std::string(8192, '\n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Verifies(c.body, c.signature, key_->publicKey), c.verifies);
    }
    // The untouched signature also fails under another key's line.
    EXPECT_FALSE(Verifies(body, hashed, other_->publicKey)) << "checked against another key";
}

TEST_F(MinisignTest, ParsesTheSignatureFilesParts) {
    const std::optional<platform::MinisignSignature> legacy =
        platform::ParseMinisignSignature(*legacy_);
    const std::optional<platform::MinisignSignature> hashed =
        platform::ParseMinisignSignature(*hashed_);
    ASSERT_TRUE(legacy && hashed);
    EXPECT_EQ(legacy->algorithm, platform::MinisignAlgorithm::Legacy);
    EXPECT_EQ(hashed->algorithm, platform::MinisignAlgorithm::Prehashed);
    const std::string keyId = KeyIdOf(key_->publicKey);
    EXPECT_EQ(std::string(hashed->keyId.begin(), hashed->keyId.end()), keyId);
    // substr(17) drops the 17-character "trusted comment: " prefix, so the parsed comment is the
    // rest of the line as written.
    EXPECT_EQ(hashed->trustedComment, LinesOf(*hashed_)[2].substr(17));
    EXPECT_NE(hashed->trustedComment.find("file:launcher.exe"), std::string::npos);
}

TEST_F(MinisignTest, LegacySignatureIsCheckedAgainstTheWholeFileGiven) {
    const auto key = platform::ParseMinisignPublicKey(key_->publicKey);
    const auto legacy = platform::ParseMinisignSignature(*legacy_);
    ASSERT_TRUE(key && legacy);
    const std::string changed = *body_ + "x";
    platform::CMinisignVerifier verifier;
    verifier.Update(body_->data(), body_->size());
    // A legacy signature covers the file's bytes rather than the Update stream, so it fails
    // without a body, or with another body, even though Update saw the signed one.
    EXPECT_FALSE(verifier.Verify(*key, *legacy)) << "without the file";
    EXPECT_FALSE(verifier.Verify(*key, *legacy, changed)) << "another file";
    EXPECT_TRUE(verifier.Verify(*key, *legacy, *body_));
}

TEST_F(MinisignTest, VerifyingAgainAfterMoreDataFails) {
    const auto key = platform::ParseMinisignPublicKey(key_->publicKey);
    const auto signature = platform::ParseMinisignSignature(*hashed_);
    ASSERT_TRUE(key && signature);
    platform::CMinisignVerifier verifier;
    verifier.Update(body_->data(), body_->size());
    // Verify leaves the running hash as it was, so asking twice gives the same answer; more data
    // afterwards changes the hash and the signature no longer matches.
    EXPECT_TRUE(verifier.Verify(*key, *signature));
    EXPECT_TRUE(verifier.Verify(*key, *signature)) << "the same answer twice";
    verifier.Update("x", 1);
    EXPECT_FALSE(verifier.Verify(*key, *signature));
}

TEST_F(MinisignTest, OnlyAWellFormedEd25519PublicKeyParses) {
    const std::string good = key_->publicKey;
    // 56 base64 characters without padding encode 42 bytes: 2 algorithm bytes, 8 key id bytes and
    // 32 key bytes.
    ASSERT_EQ(good.size(), 56u);
    std::string otherAlgorithm = Base64Decoded(good);
    // Only the second algorithm byte changes, so the key is refused for its algorithm alone.
    otherAlgorithm[1] = 'D';
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"the .pub file's second line", good, true},
        {"empty", "", false},
        {"one character short", good.substr(0, 55), false},
        {"one character more", good + "A", false},
        {"padded", good + "=", false},
        {"with a line end", good + "\n", false},
        {"with a space before", " " + good, false},
        {"the whole .pub file", ReadFile(*dir_ / "operator.pub"), false},
        {"another algorithm", Base64Encoded(otherAlgorithm), false},
        {"41 bytes", Base64Encoded(Base64Decoded(good).substr(0, 41)), false},
        {"43 bytes", Base64Encoded(Base64Decoded(good) + "x"), false},
        {"not base64", good.substr(0, 20) + "!" + good.substr(21), false},
        {"URL-safe alphabet", "RWQ-" + good.substr(4), false},
        {"a signature line", LinesOf(*hashed_)[1], false},
    };
    // The parser is strict: exact length, no padding, no whitespace or line end, the standard
    // alphabet, and only the bare key line rather than the whole .pub file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = platform::ParseMinisignPublicKey(c.text);
        EXPECT_EQ(key.has_value(), c.parses);
        if (key) {
            // A parsed key carries the id from decoded bytes 2 to 9.
            EXPECT_EQ(std::string(key->keyId.begin(), key->keyId.end()), KeyIdOf(good));
        }
    }
}
