// Blowfish known answers, the string encryption's format, and round trips.
#include "core/blowfish.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;


TEST(Blowfish, EncryptAndDecryptAText)
{
    // Five bytes pad to one 8-byte block, and each byte becomes two hex digits.
    BasicString hex = EncryptToHex("secret", "hello");
    EXPECT_EQ(hex.len, 16u);
    EXPECT_STREQ(DecryptFromHex("secret", hex).c_str(), "hello");
}

// Published vectors, halves most significant byte first.
TEST(Blowfish, KnownAnswerBlocks)
{
    struct Case {
        std::string key;
        uint32_t plainLeft, plainRight, cipherLeft, cipherRight;
    };
    const Case cases[] = {
        {std::string(8, '\0'), 0x00000000, 0x00000000, 0x4EF99745, 0x6198DD78},
        {std::string(8, '\xFF'), 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
        {"\x30\x00\x00\x00\x00\x00\x00\x00"s, 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
        {std::string(8, '\x11'), 0x11111111, 0x11111111, 0x2466DD87, 0x8B963C9D},
        {"\x01\x23\x45\x67\x89\xAB\xCD\xEF"s, 0x11111111, 0x11111111, 0x61F9C380, 0x2281B096},
        {"abcdefghijklmnopqrstuvwxyz", 0x424C4F57, 0x46495348, 0x324ED0FE, 0xF413A203},
        {"Who is John Galt?", 0xFEDCBA98, 0x76543210, 0xCC91732B, 0x8022F684},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        BlowfishCipher cipher;
        // The key is passed with its exact size, so keys holding zero bytes are used whole.
        cipher.SetKey(reinterpret_cast<const unsigned char*>(c.key.data()), static_cast<int>(c.key.size()));
        uint32_t l = c.plainLeft, r = c.plainRight;
        cipher.EncryptBlock(l, r);
        EXPECT_EQ(l, c.cipherLeft);
        EXPECT_EQ(r, c.cipherRight);
        // Decrypting in place has to restore both halves exactly.
        cipher.DecryptBlock(l, r);
        EXPECT_EQ(l, c.plainLeft);
        EXPECT_EQ(r, c.plainRight);
    }
}

TEST(Blowfish, BytesAreReadAsLittleEndianHalves)
{
    // The zero vector through the byte interface: each half's bytes come out reversed.
    std::string zeros(8, '\0');
    EXPECT_EQ(Str(EncryptToHex(Bytes(zeros), Bytes(zeros))), "4597f94e78dd9861");

    BlowfishCipher cipher;
    const unsigned char key[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    cipher.SetKey(key, 8);
    unsigned char block[8];
    std::memset(block, 0xFF, sizeof block);
    // The return value is the padded byte count.
    EXPECT_EQ(cipher.Encrypt(block, block, 8), 8);
    // These bytes are the table's cipher halves for the 0xFF key, with each half's bytes in
    // reverse order.
    const unsigned char expected[8] = {0xD5, 0x6F, 0x86, 0x51, 0x8A, 0xCB, 0x5E, 0xB8};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
    cipher.Decrypt(block, block, 8);
    EXPECT_EQ(std::memcmp(block, key, 8), 0);
}

TEST(Blowfish, PaddedLength)
{
    // Lengths round up to the next multiple of 8: 9 becomes 16, and zero or negative lengths
    // become 0.
    const int cases[][2] = {{0, 0}, {-5, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
    for (const auto& c : cases) EXPECT_EQ(BlowfishCipher::PaddedLength(c[0]), c[1]) << c[0];
}

TEST(Blowfish, EncryptPadsWithZerosAndWorksInPlace)
{
    BlowfishCipher cipher;
    cipher.SetKey(reinterpret_cast<const unsigned char*>("k"), 1);
    const unsigned char text[5] = {'a', 'b', 'c', 'd', 'e'};
    unsigned char separate[8], padded[8] = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    // Five bytes zero-padded to 8 encrypt the same as an explicitly padded block, whether in place
    // or into a separate buffer.
    EXPECT_EQ(cipher.Encrypt(text, separate, 5), 8);
    EXPECT_EQ(cipher.Encrypt(padded, padded, 8), 8);
    EXPECT_EQ(std::memcmp(separate, padded, 8), 0);

    unsigned char back[8];
    cipher.Decrypt(separate, back, 8);
    // Decrypting returns the zero padding as well as the text.
    EXPECT_EQ(std::memcmp(back, "abcde\0\0\0", 8), 0);
}

TEST(Blowfish, HexLengthsOfTheFormat)
{
    struct Case {
        std::string text;
        uint32_t digits;
    };
    // Digits are twice the padded length; for example 9 bytes pad to 16 and give 32 digits, while
    // empty text gives none.
    const Case cases[] = {{"", 0}, {"a", 16}, {"abcde", 16}, {"abcdefgh", 16}, {"abcdefghi", 32},
                          {std::string(16, 'x'), 32}, {std::string(17, 'x'), 48}};
    for (const Case& c : cases) {
        BasicString hex = EncryptToHex("key", Bytes(c.text));
        EXPECT_EQ(hex.len, c.digits) << c.text;
        EXPECT_EQ(Str(hex).find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(Str(DecryptFromHex("key", hex)), c.text);
    }
}

TEST(Blowfish, DecryptingNothingGivesNothing)
{
    BasicString empty;
    // An empty hex string decrypts to an empty result.
    EXPECT_EQ(DecryptFromHex("key", empty).len, 0u);
    BasicString oneDigit("7");  // the trailing odd digit is ignored
    EXPECT_EQ(DecryptFromHex("key", oneDigit).len, 0u);
}

TEST(Blowfish, UpperCaseDigitsAreLoweredInPlace)
{
    BasicString lower = EncryptToHex("key", "abcde");
    std::string upperText = Str(lower);
    for (char& c : upperText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    BasicString upper(upperText.c_str());
    EXPECT_STREQ(DecryptFromHex("key", upper).c_str(), "abcde");
    // Decryption lowered the caller's digits in place, so the upper-case copy now equals the
    // original.
    EXPECT_EQ(Str(upper), Str(lower));
}

TEST(Blowfish, NonDigitsAreValuedByTheirOffsetFromA)
{
    // Any letter counts c - 'a' + 10 ('g' is 16), and the pair's value is taken mod 256:
    // rewrite the first byte's pair with such letters and the plain text stays the same.
    std::string hex = Str(EncryptToHex("key", "abcdefgh"));
    const char* digits = "0123456789abcdef";
    // These are the values of the first two digits, which encode the first cipher byte as high *
    // 16 + low.
    int high = static_cast<int>(std::strchr(digits, hex[0]) - digits);
    int low = static_cast<int>(std::strchr(digits, hex[1]) - digits);
    std::string odd = hex;
    if (high > 0) {
        // (high - 1) * 16 + (16 + low) equals high * 16 + low; for example 'a3' (163) becomes
        // '9j', which is 9 * 16 + 19 = 163.
        odd[0] = digits[high - 1];
        odd[1] = static_cast<char>('a' + 6 + low);  // 16 + low
    } else {
        odd[0] = 'g';  // 16 * 16 wraps to 0
    }
    BasicString oddHex(odd.c_str());
    EXPECT_STREQ(DecryptFromHex("key", oddHex).c_str(), "abcdefgh");
}

TEST(Blowfish, PlainTextEndsAtItsFirstNul)
{
    // The round trip gives back only the bytes before the first NUL, yet the five input bytes
    // still fill one block.
    BasicString hex = EncryptToHex("key", Bytes(std::string("ab\0cd", 5)));
    EXPECT_EQ(hex.len, 16u);
    EXPECT_EQ(Str(DecryptFromHex("key", hex)), "ab");
}

TEST(Blowfish, TrailingOddDigitIsIgnored)
{
    BasicString hex = EncryptToHex("key", "round");
    // Appending one digit makes the count odd.
    BasicString longer = Concat(hex, "f");
    EXPECT_STREQ(DecryptFromHex("key", longer).c_str(), "round");
}

TEST(Blowfish, EmptyKeyActsAsTheZeroByte)
{
    // An empty key encrypts the same as a one-byte or eight-byte key of zeros, because key bytes
    // are cycled through the schedule.
    BasicString hex = EncryptToHex("", "abc");
    EXPECT_EQ(Str(hex), Str(EncryptToHex(Bytes(std::string(1, '\0')), "abc")));
    EXPECT_EQ(Str(hex), Str(EncryptToHex(Bytes(std::string(8, '\0')), "abc")));
    EXPECT_STREQ(DecryptFromHex("", hex).c_str(), "abc");

    BlowfishCipher cipher;
    // A null key of length 0 reproduces the first table row's block.
    cipher.SetKey(nullptr, 0);
    uint32_t l = 0, r = 0;
    cipher.EncryptBlock(l, r);
    EXPECT_EQ(l, 0x4EF99745u);
    EXPECT_EQ(r, 0x6198DD78u);
}

TEST(Blowfish, KeyBytesAfterTheSeventySecondHaveNoEffect)
{
    std::string key;
    // The Blowfish key schedule uses at most 72 key bytes, so bytes after them change nothing,
    // while dropping the 72nd changes the output.
    for (int i = 0; i < 72; ++i) key += static_cast<char>('A' + i % 26);
    BasicString a = EncryptToHex(Bytes(key), "text");
    BasicString b = EncryptToHex(Bytes(key + "more key"), "text");
    BasicString c = EncryptToHex(Bytes(key.substr(0, 71)), "text");
    EXPECT_EQ(Str(a), Str(b));
    EXPECT_NE(Str(a), Str(c));
}

TEST(Blowfish, WrongKeyGivesOtherBytesWithoutFailing)
{
    BasicString hex = EncryptToHex("right", "some plain text");
    // Decryption may rewrite its hex argument in place, so a copy is passed.
    BasicString copy = hex;
    EXPECT_NE(Str(DecryptFromHex("wrong", copy)), "some plain text");
    BasicString junk("zz!!~~..??not hex at all");
    DecryptFromHex("key", junk);  // whatever it gives, it stays within its buffers
}

TEST(Blowfish, RoundTripsOverRandomTextsAndKeys)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(1, 255), anyByte(0, 255);
    for (int round = 0; round < 300; ++round) {
        // Key lengths from 0 to 80 cover the empty key and keys past the 72-byte limit.
        std::string key(std::uniform_int_distribution<int>(0, 80)(rng), '\0');
        for (char& c : key) c = static_cast<char>(anyByte(rng));
        std::string text(std::uniform_int_distribution<int>(0, 100)(rng), '\0');
        for (char& c : text) c = static_cast<char>(byte(rng));  // a NUL would end the text
        BasicString hex = EncryptToHex(Bytes(key), Bytes(text));
        // The hex length is always twice the padded length of the text.
        ASSERT_EQ(hex.len, static_cast<uint32_t>(2 * BlowfishCipher::PaddedLength(static_cast<int>(text.size()))));
        ASSERT_EQ(Str(DecryptFromHex(Bytes(key), hex)), text) << "round " << round;
    }
}

}  // namespace
