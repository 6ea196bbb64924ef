// SHA-256 against the published test vectors.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/string_split.h"

namespace {

std::string DigestHex(const std::string& text)
{
    unsigned char digest[SHA256_DIGEST_BYTES];
    Sha256Digest(text.data(), text.size(), digest);
    // The digest is written as lowercase hex and copied into the std::string before the temporary
    // result is gone.
    return HexEncode(digest, SHA256_DIGEST_BYTES, 0).c_str();
}

TEST(Sha256Test, Abc)
{
    EXPECT_EQ(DigestHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, PublishedVectors)
{
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The empty text checks padding alone; the million 'a' bytes run through 15,625 blocks of 64.
    for (const Case& c : cases) EXPECT_EQ(DigestHex(c.text), c.digest) << c.text.size() << " bytes";
}

// Feeding in uneven chunks crosses block borders at every offset and gives the same digest.
TEST(Sha256Test, ChunksGiveTheSameDigest)
{
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    unsigned char whole[SHA256_DIGEST_BYTES];
    Sha256Digest(text.data(), text.size(), whole);
    // Chunk sizes 1, 8, 15 up to 64 step by 7; 300 bytes are four full blocks and 44 more.
    for (size_t chunk = 1; chunk <= 65; chunk += 7) {
        Sha256 hash;
        for (size_t at = 0; at < text.size(); at += chunk) {
            // The last chunk is cut to what is left of the text.
            hash.Update(text.data() + at, std::min(chunk, text.size() - at));
        }
        unsigned char digest[SHA256_DIGEST_BYTES];
        hash.Final(digest);
        // Each chunked digest must match the one-shot digest byte for byte.
        EXPECT_EQ(std::memcmp(digest, whole, sizeof digest), 0) << "chunk " << chunk;
    }
}

}  // namespace
