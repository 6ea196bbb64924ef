// The BMP, PNG and JPEG readers: decoding, colour keys, memory files and hostile files.
#include "render2d/image_readers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/memory_files.h"
#include "tests/files/allocation_probe.h"
#include "tests/render2d/image_fixtures.h"

namespace fs = std::filesystem;
using fixture::Bmp;
using fixture::Png;

namespace {

// Magenta as 0xRRGGBB, used as the colour key in most reads.
constexpr int KEY = 0xFF00FF;

// Pixel (x, y) as 0xRRGGBBAA.
uint32_t At(const RgbaImage& image, int x, int y)
{
    // Packs red into the top byte and alpha into the bottom. For example, bytes 10 20 30 FF give
    // 0x102030FF.
    const uint8_t* p = image.Pixel(x, y);
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Reads the file's bytes unchanged. A file that cannot be opened gives an empty string.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh folder from mkdtemp. TearDown restores the side limit and log sink,
// unregisters every memory block the test made and deletes the folder, so no setting carries over
// into the next test.
class ImageReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "image-readers-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so the pattern string then holds the folder's
        // name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        SetImageSideLimit(IMAGE_SIDE_LIMIT);
        SetImageLogSink(nullptr);
        for (uint32_t h : handles) UnregisterMemoryBlock(h);
        fs::remove_all(dir);
    }
    // Writes bytes to a file in the test folder; its full path.
    std::string Put(const std::string& name, const std::string& bytes)
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A memory file holding bytes; its name.
    std::string Memory(const std::string& bytes)
    {
        // The handle is kept so TearDown can unregister the block.
        uint32_t h = RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size()));
        handles.push_back(h);
        return MemoryFileName(h).c_str();
    }
    fs::path dir;
    std::vector<uint32_t> handles;
};

TEST_F(ImageReaderTest, ReadsA24BitBmp)
{
    // Bmp24 stores 0x102030 as the bytes 30 20 10, and the reader must give back 10 20 30 with
    // full alpha.
    std::string path = Put("a.bmp", fixture::Bmp24(2, 1, {0x102030, 0x405060}).Bytes());
    RgbaImage image;
    ASSERT_EQ(ReadBmpImage(image, path.c_str(), NO_COLOUR_KEY), 1);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(At(image, 0, 0), 0x102030FFu);
    EXPECT_EQ(At(image, 1, 0), 0x405060FFu);
}

// ---- BMP

TEST_F(ImageReaderTest, BmpRowsComeOutTopDownAndNegativeHeightFlips)
{
    Bmp up = fixture::Bmp24(3, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112});
    // The stride is 12 bytes for 3 pixels of 24 bits, so 2 rows take 24 bytes.
    EXPECT_EQ(up.data.size(), 24u);  // rows of 12 bytes: 9 of pixels, 3 of padding
    Bmp down = up;
    down.height = -2;  // same rows, now read as top-down
    RgbaImage a, b;
    ASSERT_EQ(ReadBmpImage(a, Put("up.bmp", up.Bytes()).c_str(), NO_COLOUR_KEY), 1);
    ASSERT_EQ(ReadBmpImage(b, Put("down.bmp", down.Bytes()).c_str(), NO_COLOUR_KEY), 1);
    // Bmp24 wrote the first row last, so a correct bottom-up reader brings it back to row 0.
    EXPECT_EQ(At(a, 0, 0), 0x010203FFu);
    EXPECT_EQ(At(a, 2, 1), 0x101112FFu);
    ASSERT_EQ(b.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(b, x, y), At(a, x, 1 - y));
}

// One row per case: header, depth, palette and raw data of a 1-row image; expected pixels.
struct DepthCase {
    const char* name;
    int headerSize;
    int width;
    int bits;
    std::string palette;
    // The stored row bytes, including the padding up to the stride.
    std::string row;
    std::vector<uint32_t> expect;
};

TEST_F(ImageReaderTest, BmpDepths)
{
    // Entries of 4 bytes in BGR0 order: entry 0 is red and entry 1 is green.
    const std::string pal4 = std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);           // red, green
    // Entries of 3 bytes in BGR order, as the 12-byte header uses.
    const std::string pal3 = std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9);       // red, green, blue
    std::string pal12bit1 = pal3.substr(0, 6);
    // 3 + 13 = 16 entries for 4 bits; the filler makes entry 15 the grey 0x101010.
    std::string pal12bit4 = pal3 + std::string(13 * 3, '\x10');
    // 3 + 253 = 256 entries; entry 255 is 0x202020.
    std::string pal12bit8 = pal3 + std::string(253 * 3, '\x20');
    // Worked example: for 1 bit, 0xA8 is 10101000, so pixels 1,0,1,0,1 map to green, red, green,
    // red, green. For 5-5-5, 0x7FFF has every field at 31, expected as 0xFF. 0x0421 has every
    // field at 1, expected as 0x08. In 0x8000 only the unused top bit is set, so the pixel is
    // black.
    std::vector<DepthCase> cases = {
        // 5 pixels of 1 bit fill one 4-byte row; most significant bit first.
        {"1-bit", 40, 5, 1, pal4, std::string("\xA8\0\0\0", 4), {0x00FF00FF, 0xFF0000FF, 0x00FF00FF, 0xFF0000FF, 0x00FF00FF}},
        // 12 pixels of 4 bits: rows of 8 bytes; high nibble first.
        {"4-bit", 40, 3, 4, pal4, std::string("\x01\x00\0\0", 4), {0xFF0000FF, 0x00FF00FF, 0xFF0000FF}},
        {"8-bit", 40, 2, 8, pal4, std::string("\x01\x00\0\0", 4), {0x00FF00FF, 0xFF0000FF}},
        {"16-bit 5-5-5", 40, 3, 16, "", std::string("\xFF\x7F\x21\x04\x00\x80\0\0", 8), {0xFFFFFFFF, 0x080808FF, 0x000000FF}},
        {"32-bit", 40, 1, 32, "", std::string("\x30\x20\x10\x00", 4), {0x102030FF}},
        {"32-bit masks ignored", 40, 1, 32, std::string(12, '\x7F'), std::string("\x30\x20\x10\x99", 4), {0x102030FF}},
        {"12-byte 1-bit", 12, 2, 1, pal12bit1, std::string("\x40\0\0\0", 4), {0xFF0000FF, 0x00FF00FF}},
        {"12-byte 4-bit", 12, 2, 4, pal12bit4, std::string("\x2F\0\0\0", 4), {0x0000FFFF, 0x101010FF}},
        {"12-byte 8-bit", 12, 2, 8, pal12bit8, std::string("\x02\xFF\0\0", 4), {0x0000FFFF, 0x202020FF}},
        {"12-byte 24-bit", 12, 1, 24, "", std::string("\x03\x02\x01\0", 4), {0x010203FF}},
    };
    // Each case is a one-row image, since Bmp's height defaults to 1. The palette string sits
    // between header and data, so the 12 bytes of the masks case push the data offset to 66.
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp b;
        b.headerSize = c.headerSize;
        b.width = c.width;
        b.bits = c.bits;
        b.palette = c.palette;
        b.data = c.row;
        RgbaImage image;
        ASSERT_EQ(ReadBmpImage(image, Put("d.bmp", b.Bytes()).c_str(), NO_COLOUR_KEY), 1);
        ASSERT_EQ(image.width, c.width);
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(At(image, x, 0), c.expect[static_cast<size_t>(x)]) << "x " << x;
    }
}

TEST_F(ImageReaderTest, BmpStridesMatchTheRowPadding)
{
    // A file exactly stride x height long loads; one byte less fails.
    struct { int width, bits, stride; } cases[] = {{3, 24, 12}, {5, 1, 4}, {12, 4, 8}, {3, 16, 8}, {2, 8, 4}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
        // For example, 5 pixels of 1 bit give (5 + 31) / 32 * 4 = 4, and 12 pixels of 4 bits give
        // (48 + 31) / 32 * 4 = 8.
        EXPECT_EQ(fixture::BmpStride(c.width, c.bits), c.stride);
        Bmp b;
        b.width = c.width;
        b.height = 2;
        b.bits = c.bits;
        // A full palette of 2^bits entries of 4 bytes each, for example 1024 bytes at 8 bits.
        if (c.bits <= 8) b.palette = std::string(4u << c.bits, '\0');
        b.data = std::string(static_cast<size_t>(c.stride * 2), '\0');
        RgbaImage image;
        EXPECT_EQ(ReadBmpImage(image, Put("s.bmp", b.Bytes()).c_str(), NO_COLOUR_KEY), 1);
        // Dropping the last byte leaves the final row one byte short. That must fail both from
        // disk and from a memory block.
        b.data.pop_back();
        EXPECT_EQ(ReadBmpImage(image, Put("s.bmp", b.Bytes()).c_str(), NO_COLOUR_KEY), 0);
        EXPECT_EQ(ReadBmpImage(image, Memory(b.Bytes()).c_str(), NO_COLOUR_KEY), 0);
    }
}

TEST_F(ImageReaderTest, BmpColourKey)
{
    // 0xFE00FF differs from the key only in red, so it must stay opaque.
    std::string path = Put("k.bmp", fixture::Bmp24(3, 1, {0xFF00FF, 0xFE00FF, 0x000000}).Bytes());
    RgbaImage image;
    ASSERT_EQ(ReadBmpImage(image, path.c_str(), KEY), 1);  // stored as bytes FF 00 FF
    // A keyed pixel becomes all zeros, colour included, not just transparent.
    EXPECT_EQ(At(image, 0, 0), 0x00000000u);
    EXPECT_EQ(At(image, 1, 0), 0xFE00FFFFu);
    EXPECT_EQ(At(image, 2, 0), 0x000000FFu);
    ASSERT_EQ(ReadBmpImage(image, path.c_str(), NO_COLOUR_KEY), 1);
    EXPECT_EQ(At(image, 0, 0), 0xFF00FFFFu);
    ASSERT_EQ(ReadBmpImage(image, path.c_str(), 0x01FF00FF), 1);  // a top byte never matches
    EXPECT_EQ(At(image, 0, 0), 0xFF00FFFFu);
    // A key of 0 keys black, so "no key" has to be the separate NO_COLOUR_KEY value.
    ASSERT_EQ(ReadBmpImage(image, path.c_str(), 0), 1);  // black keyed
    EXPECT_EQ(At(image, 2, 0), 0x00000000u);
}

TEST_F(ImageReaderTest, HostileBmpHeadersFail)
{
    // A valid 2 x 2 file; each case below changes one thing in it.
    auto base = [] { return fixture::Bmp24(2, 2, {1, 2, 3, 4}); };
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, Bmp b) { cases.push_back({name, b.Bytes()}); };
    {
        std::string s = base().Bytes();
        s[1] = 'N';
        cases.push_back({"bad magic", s});
        cases.push_back({"magic only", "BM"});
        // 30 bytes stop inside the info header, which starts at byte 14.
        cases.push_back({"cut in the header", s.substr(0, 30)});
        cases.push_back({"empty", ""});
    }
    Bmp b = base();
    // These sizes are refused even though Bytes() pads them to the stated length.
    b.headerSize = 124;
    add("header 124", b);
    b = base(); b.headerSize = 108; add("header 108", b);
    b = base(); b.width = 0; add("width 0", b);
    b = base(); b.width = -2; add("width -2", b);
    b = base(); b.height = 0; add("height 0", b);
    b = base(); b.height = INT_MIN; add("height INT_MIN", b);
    // One over the largest side the readers take, as the 16384 cases show.
    b = base(); b.width = 16385; add("width 16385", b);
    b = base(); b.height = -16385; add("height -16385", b);
    // The header is within the limits, but its 16384 * 16384 pixels need far more data than the
    // file holds, so it must be refused rather than read.
    b = base(); b.width = 16384; b.height = 16384; add("16384 x 16384, 16 bytes of data", b);
    b = base(); b.width = INT_MAX; add("width INT_MAX", b);
    // An offset of 40 points inside the headers, which end at byte 54.
    b = base(); b.dataOffset = 40; add("data offset below 54", b);
    // An offset of 54 + 1028 leaves room for 257 entries of 4 bytes. The data is padded so the
    // file is not also too short.
    b = base(); b.dataOffset = 54 + 1028; b.data += std::string(2000, '\0'); add("palette of 257 entries", b);
    // With the default offset of 54 there is no room for the palette an 8-bit image needs.
    b = base(); b.bits = 8; add("8 bits without palette", b);
    b = base(); b.bits = 1; add("1 bit without palette", b);
    b = base(); b.bits = 2; add("2 bits", b);
    b = base(); b.bits = 0; add("0 bits", b);
    b = base(); b.bits = 64; add("64 bits", b);
    b = base(); b.data.resize(b.data.size() - 1); add("data one byte short", b);
    // Index 2 where the palette holds 2 entries.
    b = base(); b.bits = 8; b.palette = std::string(8, '\0'); b.data = std::string("\x00\x02\0\0\x00\x00\0\0", 8); add("index beyond the palette", b);
    b = base(); b.headerSize = 12; b.width = 0; add("12-byte header, width 0", b);
    // 100 bytes are far short of the 256 * 3 that an 8-bit palette under a 12-byte header needs.
    b = base(); b.headerSize = 12; b.bits = 8; b.palette = std::string(100, '\0'); add("12-byte header, short palette", b);
    // Every case has to fail from a file, from memory and through the chain of readers, and a
    // failed read leaves no pixels and a width of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage image;
        EXPECT_EQ(ReadBmpImage(image, Put("h.bmp", c.bytes).c_str(), NO_COLOUR_KEY), 0);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(ReadBmpImage(image, Memory(c.bytes).c_str(), NO_COLOUR_KEY), 0);
        EXPECT_EQ(ReadImageFile(image, Put("h.bmp", c.bytes).c_str(), NO_COLOUR_KEY), 0);
    }
}

// A failed read also releases the buffer left by an earlier success: capacity 0 and pixels null,
// not just a width of 0.
TEST_F(ImageReaderTest, FailedReadEmptiesAFilledImage)
{
    RgbaImage image;
    ASSERT_EQ(ReadBmpImage(image, Put("a.bmp", fixture::Bmp24(1, 1, {7}).Bytes()).c_str(), KEY), 1);
    EXPECT_EQ(ReadBmpImage(image, (dir / "missing.bmp").c_str(), KEY), 0);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.capacity, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

// ---- PNG

// An 8-bit image of the given type from per-pixel samples.
Png Png8(int width, int height, int colourType, std::vector<uint8_t> samples)
{
    // Samples are used exactly as given; callers change bitDepth where the packing differs from 8
    // bits.
    Png p;
    p.width = width;
    p.height = height;
    p.colourType = colourType;
    p.raw = std::move(samples);
    return p;
}

TEST_F(ImageReaderTest, PngKinds)
{
    struct Case {
        const char* name;
        Png png;
        int channels;  // 0: must fail
        std::vector<uint32_t> expect;
    };
    // 16-bit samples are big-endian (0x1234 and 0xABCD), and the reader is expected to keep the
    // high byte.
    Png grey16 = Png8(2, 1, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0xAB, 0xCD});
    grey16.bitDepth = 16;
    Png rgb16 = Png8(1, 1, PNG_COLOR_TYPE_RGB, {0x11, 0, 0x22, 0, 0x33, 0});
    rgb16.bitDepth = 16;
    // 0x1B is 00 01 10 11. The expected output spreads these 2-bit values to 0x00, 0x55, 0xAA and
    // 0xFF.
    Png grey2 = Png8(4, 1, PNG_COLOR_TYPE_GRAY, {0x1B});  // 0, 1, 2, 3 of 2 bits
    grey2.bitDepth = 2;
    Png palette = Png8(2, 1, PNG_COLOR_TYPE_PALETTE, {1, 0});
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    Png paletteAlpha = palette;
    // One alpha entry: index 0 gets alpha 0x80, and index 1 stays opaque.
    paletteAlpha.paletteAlpha = {128};
    Png greyTrns = Png8(1, 1, PNG_COLOR_TYPE_GRAY, {5});
    greyTrns.hasTransColour = true;
    greyTrns.transColour.gray = 5;
    Png rgbTrns = Png8(2, 1, PNG_COLOR_TYPE_RGB, {255, 0, 255, 1, 2, 3});
    rgbTrns.hasTransColour = true;
    // png_color_16 order is index, red, green, blue, gray, so the colour 1,2,3 is transparent. The
    // magenta pixel stays opaque, because with a tRNS chunk the image has 4 channels and is not
    // keyed.
    rgbTrns.transColour = {0, 1, 2, 3, 0};
    Png interlaced = Png8(3, 3, PNG_COLOR_TYPE_RGB, {});
    // Pixel i holds (i, 2i, 3i). The expected values check the first row after the reader joins
    // the Adam7 passes.
    for (int i = 0; i < 9; ++i) interlaced.raw.insert(interlaced.raw.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    interlaced.interlaced = true;
    std::vector<Case> cases = {
        {"grey 8", Png8(2, 1, PNG_COLOR_TYPE_GRAY, {0x10, 0xF0}), 1, {0x101010FF, 0xF0F0F0FF}},
        {"grey 16 stripped", grey16, 1, {0x121212FF, 0xABABABFF}},
        {"grey 2 expanded", grey2, 1, {0x000000FF, 0x555555FF, 0xAAAAAAFF, 0xFFFFFFFF}},
        {"rgb", Png8(1, 1, PNG_COLOR_TYPE_RGB, {1, 2, 3}), 3, {0x010203FF}},
        {"rgb 16 stripped", rgb16, 3, {0x112233FF}},
        {"rgba", Png8(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}), 4, {0x01020304}},
        {"palette", palette, 3, {0x28323CFF, 0x0A141EFF}},
        {"palette with tRNS", paletteAlpha, 4, {0x28323CFF, 0x0A141E80}},
        {"rgb with tRNS", rgbTrns, 4, {0xFF00FFFF, 0x01020300}},
        {"grey with tRNS", greyTrns, 0, {}},
        {"grey+alpha", Png8(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, {1, 2}), 0, {}},
        {"interlaced", interlaced, 3, {0x000000FF, 0x010203FF, 0x020406FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = fixture::PngBytes(c.png);
        ASSERT_FALSE(bytes.empty());
        std::string path = Put("k.png", bytes);
        int w = 0, h = 0, rowBytes = 0, channels = 0;
        // Only the header facts are taken, then the reader is closed. ReadPngImage opens the file
        // again on its own.
        int opened = PngOpenReader(path.c_str(), &w, &h, &rowBytes, &channels);
        PngCloseReader();
        RgbaImage image;
        if (c.channels == 0) {
            EXPECT_EQ(ReadPngImage(image, path.c_str(), NO_COLOUR_KEY), 0);
            EXPECT_EQ(image.pixels, nullptr);
            continue;
        }
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(channels, c.channels);
        // The row bytes count after the reader's conversions. For example, grey 16 with a width of
        // 2 gives 2 bytes per row, not 4.
        EXPECT_EQ(rowBytes, c.png.width * c.channels);
        // The key 0xFF00FF is set but only 3-channel images are keyed.
        ASSERT_EQ(ReadPngImage(image, path.c_str(), KEY), 1);
        ASSERT_EQ(image.width, c.png.width);
        ASSERT_EQ(image.height, c.png.height);
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(At(image, static_cast<int>(i) % image.width, static_cast<int>(i) / image.width), c.expect[i]) << i;
    }
}

TEST_F(ImageReaderTest, PngColourKeyOnlyForRgb)
{
    // Returns the first pixel, or a marker value when the read left no pixels.
    auto load = [&](const Png& png, int key) {
        RgbaImage image;
        EXPECT_EQ(ReadPngImage(image, Put("k.png", fixture::PngBytes(png)).c_str(), key), 1);
        return image.pixels ? At(image, 0, 0) : 0xDEADBEEFu;
    };
    EXPECT_EQ(load(Png8(1, 1, PNG_COLOR_TYPE_RGB, {255, 0, 255}), KEY), 0x00000000u);
    EXPECT_EQ(load(Png8(1, 1, PNG_COLOR_TYPE_RGB, {255, 0, 255}), NO_COLOUR_KEY), 0xFF00FFFFu);
    EXPECT_EQ(load(Png8(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 255, 200}), KEY), 0xFF00FFC8u);
    EXPECT_EQ(load(Png8(1, 1, PNG_COLOR_TYPE_GRAY, {0}), 0), 0x000000FFu);  // grey is never keyed
    Png palette = Png8(1, 1, PNG_COLOR_TYPE_PALETTE, {0});
    palette.palette = {{255, 0, 255}};
    // The palette entry is expanded to 3-channel RGB, so the key applies to it.
    EXPECT_EQ(load(palette, KEY), 0x00000000u);  // a palette expands to RGB
}

TEST_F(ImageReaderTest, BrokenPngsFail)
{
    // A linear congruential sequence gives samples that compress poorly. The file stays over 2000
    // bytes, so every cut offset below falls inside it.
    std::vector<uint8_t> samples(64 * 64 * 3);
    uint32_t seed = 12345;
    for (uint8_t& v : samples) v = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::string good = fixture::PngBytes(Png8(64, 64, PNG_COLOR_TYPE_RGB, samples));
    ASSERT_GT(good.size(), 2000u);
    RgbaImage image;
    ASSERT_EQ(ReadPngImage(image, Put("good.png", good).c_str(), KEY), 1);
    ASSERT_EQ(ReadPngImage(image, Memory(good).c_str(), KEY), 1);

    size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::vector<std::pair<std::string, std::string>> cases;
    // The cuts: empty, inside the signature, right after it, inside IHDR, right after IHDR (8 + 25
    // = 33), inside IDAT, halfway, and near the end. At size - 13 the file loses all of IEND's 12
    // bytes plus one more; at size - 1 it loses the last byte of IEND's CRC.
    for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(20), size_t(33), idat + 10, good.size() / 2, good.size() - 13, good.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    std::string crc = good;
    // Byte 29 is 8 + 4 + 4 + 13, the first byte of the IHDR's CRC.
    crc[29] ^= 1;  // the IHDR's CRC
    cases.push_back({"IHDR CRC", crc});
    crc = good;
    crc[idat + 100] ^= 0x55;  // inside the IDAT data: its CRC no longer matches
    cases.push_back({"IDAT CRC", crc});
    std::string sig = good;
    sig[0] = 'x';  // bytes 1 to 3 still read "PNG": libpng checks the rest
    cases.push_back({"signature byte 0", sig});
    std::string wide = good;
    // Bytes 16 to 19 are the big-endian width. Changing them also stops the IHDR's CRC from
    // matching.
    wide[16] = 0x00, wide[17] = 0x0F, wide[18] = 0x42, wide[19] = 0x40;  // width 1,000,000
    cases.push_back({"width 1000000", wide});
    cases.push_back({"text", "hello, this is not a picture\n"});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadPngImage(image, Put("b.png", bytes).c_str(), KEY), 0);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(ReadPngImage(image, Memory(bytes).c_str(), KEY), 0);
    }
}

// The reflected CRC-32 with polynomial 0xEDB88320, starting at and finally inverted with all ones,
// as PNG chunk CRCs use. It is worked out bit by bit for each byte.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : bytes) {
        crc ^= ch;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A PNG signature, an IHDR chunk (with a correct CRC) for the given size and the first
// bytes of an IDAT chunk: enough for the header to be read, far too little for the rows.
std::string PngHeaderAndIdatStart(uint32_t width, uint32_t height)
{
    // The CRC covers the type and the data: big-endian width and height, then depth 8, colour type
    // 2 (RGB) and zero compression, filter and interlace.
    std::string ihdr = "IHDR";
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>(v >> s & 255);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    uint32_t crc = Crc32(ihdr);
    std::string s = "\x89PNG\r\n\x1a\n";
    s += std::string("\0\0\0\x0d", 4) + ihdr;
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>(crc >> sh & 255);
    // The IDAT's length field says 10 bytes, but only the two zlib header bytes follow before the
    // file ends.
    return s + std::string("\0\0\0\x0aIDAT\x78\x9c", 10);
}

TEST_F(ImageReaderTest, PngSizesAreCheckedBeforeAllocation)
{
    RgbaImage image;
    // Sides over the limit are refused by libpng's user limits.
    EXPECT_EQ(ReadPngImage(image, Memory(PngHeaderAndIdatStart(1000000, 1000000)).c_str(), KEY), 0);
    EXPECT_EQ(ReadPngImage(image, Memory(PngHeaderAndIdatStart(16385, 1)).c_str(), KEY), 0);
    // Within the limit but far larger than a file this size can hold: refused with the header.
    int w, h, rowBytes, channels;
    // 16384 x 16384 is within the side limit, but opening compares it against the tiny file and
    // refuses. 100 x 100 opens, and only the full read below fails, on the missing rows.
    EXPECT_EQ(PngOpenReader(Memory(PngHeaderAndIdatStart(16384, 16384)).c_str(), &w, &h, &rowBytes, &channels), 0);
    EXPECT_EQ(PngOpenReader(Memory(PngHeaderAndIdatStart(100, 100)).c_str(), &w, &h, &rowBytes, &channels), 1);
    PngCloseReader();
    EXPECT_EQ(ReadPngImage(image, Memory(PngHeaderAndIdatStart(16384, 16384)).c_str(), KEY), 0);
    EXPECT_EQ(ReadPngImage(image, Memory(PngHeaderAndIdatStart(100, 100)).c_str(), KEY), 0);  // no image data
    // The test seam lowers the limit for every reader.
    std::string png = fixture::PngBytes(Png8(5, 4, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(20, 9)));
    // The limit applies to both sides: 5 admits the 5 x 4 picture, and 4 refuses its width of 5.
    // The BMP reader shares the same limit.
    SetImageSideLimit(5);
    EXPECT_EQ(ReadPngImage(image, Memory(png).c_str(), KEY), 1);
    SetImageSideLimit(4);
    EXPECT_EQ(ReadPngImage(image, Memory(png).c_str(), KEY), 0);
    Bmp b = fixture::Bmp24(5, 1, {1, 2, 3, 4, 5});
    EXPECT_EQ(ReadBmpImage(image, Memory(b.Bytes()).c_str(), KEY), 0);
}

// Each size reader answers only for its own format, from the header. It returns 0 wherever the
// full reader would fail before decoding, such as a BMP one byte short or a grey+alpha PNG.
TEST_F(ImageReaderTest, SizesComeFromTheHeaderWithoutDecoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        int bmp, png, width, height;
    };
    Bmp topDown = fixture::Bmp24(3, 2, {1, 2, 3, 4, 5, 6});
    topDown.height = -2;
    Bmp shortData = fixture::Bmp24(3, 2, {1, 2, 3, 4, 5, 6});
    shortData.data.pop_back();
    std::string grey = fixture::PngBytes(Png8(5, 4, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(20, 9)));
    std::string greyAlpha = fixture::PngBytes(Png8(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, {1, 2}));
    // Where the reader would fail before decoding, so does the size.
    for (const Case& c : {Case{"BMP", fixture::Bmp24(3, 2, {1, 2, 3, 4, 5, 6}).Bytes(), 1, 0, 3, 2},
                          Case{"top-down BMP", topDown.Bytes(), 1, 0, 3, 2},
                          Case{"BMP data one byte short", shortData.Bytes(), 0, 0, 0, 0},
                          Case{"PNG", grey, 0, 1, 5, 4}, Case{"grey and alpha PNG", greyAlpha, 0, 0, 0, 0},
                          Case{"PNG far larger than its file", PngHeaderAndIdatStart(16384, 16384), 0, 0, 0, 0},
                          Case{"text", "this is a text file\n", 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        // Each case is run both as a file and as a memory block.
        for (const std::string& name : {Put("s", c.bytes), Memory(c.bytes)}) {
            int width = 0, height = 0;
            EXPECT_EQ(ReadBmpImageSize(name.c_str(), &width, &height), c.bmp);
            if (c.bmp) {
                // A top-down BMP still reports a positive height of 2.
                EXPECT_TRUE(width == c.width && height == c.height) << width << " x " << height;
            }
            width = height = 0;
            EXPECT_EQ(ReadPngImageSize(name.c_str(), &width, &height), c.png);
            if (c.png) {
                EXPECT_TRUE(width == c.width && height == c.height) << width << " x " << height;
            }
        }
    }
    // An 8192 x 8192 PNG states its size without a request anywhere near its 256 MB.
    Png big;
    big.width = big.height = 8192;
    big.colourType = PNG_COLOR_TYPE_GRAY;
    // The repeating-row encoder means the test never holds the whole picture either.
    std::string path = Put("big.png", fixture::PngBytesRepeatingRow(big, std::vector<uint8_t>(8192)));
    AllocationProbe probe;
    int width = 0, height = 0;
    ASSERT_EQ(ReadPngImageSize(path.c_str(), &width, &height), 1);
    EXPECT_EQ(width, 8192);
    EXPECT_EQ(height, 8192);
    // The bound is checked only when the probe reports that it can see allocation requests here.
    if (AllocationProbe::SeesRequests()) {
        EXPECT_LT(AllocationProbe::LargestRequest(), size_t{1} << 20);
    }
}

// ---- JPEG

std::vector<uint8_t> Flat(int width, int height, std::vector<uint8_t> colour)
{
    // Repeats one pixel's samples for every pixel. For example, Flat(8, 8, {1, 2}) gives 128
    // bytes.
    std::vector<uint8_t> out;
    for (int i = 0; i < width * height; ++i) out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

// Compares each of the pixel's 4 bytes with the matching byte of a packed 0xRRGGBBAA value. The
// default tolerance of 3 allows for JPEG's loss.
void ExpectNear(const RgbaImage& image, int x, int y, uint32_t rgba, int tolerance = 3)
{
    const uint8_t* p = image.Pixel(x, y);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(p[i], static_cast<int>(rgba >> (24 - 8 * i) & 255), tolerance) << "channel " << i << " at " << x << "," << y;
}

TEST_F(ImageReaderTest, JpegComponents)
{
    // 16 x 16, left half one flat colour and right half another, each on whole 8 x 8 blocks.
    std::vector<uint8_t> rgb;
    // The left half is (200, 100, 30) = 0xC8641E and the right half is (20, 100, 240) = 0x1464F0.
    // The split at x = 8 falls on a block edge.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) rgb.insert(rgb.end(), {uint8_t(x < 8 ? 200 : 20), 100, uint8_t(x < 8 ? 30 : 240)});
    RgbaImage image;
    std::string path = Put("c.jpg", fixture::JpegBytes(16, 16, 3, JCS_RGB, rgb));
    ASSERT_EQ(ReadJpegImage(image, path.c_str()), 1);
    ExpectNear(image, 0, 0, 0xC8641EFF);
    ExpectNear(image, 15, 15, 0x1464F0FF);

    // 77 is 0x4D, so the grey reads back as equal RGB and full alpha.
    ASSERT_EQ(ReadJpegImage(image, Put("g.jpg", fixture::JpegBytes(8, 8, 1, JCS_GRAYSCALE, Flat(8, 8, {77}))).c_str()), 1);
    ExpectNear(image, 3, 3, 0x4D4D4DFF);

    // CMYK reads as RGBA: the fourth channel becomes alpha.
    ASSERT_EQ(ReadJpegImage(image, Put("k.jpg", fixture::JpegBytes(8, 8, 4, JCS_CMYK, Flat(8, 8, {10, 20, 30, 40}))).c_str()), 1);
    // 10, 20, 30, 40 come back as 0x0A141E28: the four channels pass through without colour
    // conversion.
    ExpectNear(image, 7, 7, 0x0A141E28);

    // Never keyed, whatever the key.
    std::string magenta = Put("m.jpg", fixture::JpegBytes(8, 8, 3, JCS_RGB, Flat(8, 8, {255, 0, 255})));
    // Even through the chain with KEY set, the magenta JPEG stays opaque.
    ASSERT_EQ(ReadImageFile(image, magenta.c_str(), KEY), 1);
    ExpectNear(image, 0, 0, 0xFF00FFFF);

    ASSERT_EQ(ReadJpegImage(image, Put("p.jpg", fixture::JpegBytes(16, 16, 3, JCS_RGB, rgb, true)).c_str()), 1);
    ExpectNear(image, 0, 0, 0xC8641EFF);
}

TEST_F(ImageReaderTest, GreyJpegFillsOneBytePerPixel)
{
    std::vector<uint8_t> grey(200);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) grey[static_cast<size_t>(y * 10 + x)] = y < 8 ? 40 : y < 16 ? 160 : 250;
    std::string path = Put("g.jpg", fixture::JpegBytes(10, 20, 1, JCS_GRAYSCALE, grey));
    int w = 0, h = 0, components = 0;
    uint8_t* pixels = nullptr;
    // The raw decoder gives one byte per component. For 10 x 20 grey that is 200 bytes: rows 0 to
    // 7 hold 40, rows 8 to 15 hold 160 and rows 16 to 19 hold 250. The caller releases the bytes
    // with free.
    ASSERT_EQ(DecodeJpegFile(path.c_str(), &w, &h, &components, &pixels), 1);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(components, 1);
    ASSERT_NE(pixels, nullptr);
    EXPECT_NEAR(pixels[0], 40, 3);
    // Byte 100 is the start of row 10, in the 160 band.
    EXPECT_NEAR(pixels[10 * 10], 160, 3);
    EXPECT_NEAR(pixels[199], 250, 3);  // the last of 200 bytes
    std::free(pixels);
}

// Collects each text the sink receives, in order.
std::vector<std::string> gLogged;
void Capture(const char* text) { gLogged.push_back(text); }

TEST_F(ImageReaderTest, JpegOfTwoComponentsIsLogged)
{
    gLogged.clear();
    SetImageLogSink(Capture);
    RgbaImage image;
    // Two components with an unknown colour space: the reader must log once and fail.
    std::string path = Put("two.jpg", fixture::JpegBytes(8, 8, 2, JCS_UNKNOWN, Flat(8, 8, {1, 2})));
    EXPECT_EQ(ReadJpegImage(image, path.c_str()), 0);
    ASSERT_EQ(gLogged.size(), 1u);
    EXPECT_EQ(gLogged[0], "JPEG: Channels: 2 not supported!\n");
    SetImageLogSink(nullptr);
    EXPECT_EQ(ReadJpegImage(image, path.c_str()), 0);  // without a sink the text is dropped
}

TEST_F(ImageReaderTest, BrokenJpegsFailWithTheProcessAlive)
{
    std::vector<uint8_t> noise(64 * 64 * 3);
    // A multiplicative hash fills the image, so the scan data is long and a halfway cut lands
    // inside it.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    std::string good = fixture::JpegBytes(64, 64, 3, JCS_RGB, noise);
    RgbaImage image;
    ASSERT_EQ(ReadJpegImage(image, Put("good.jpg", good).c_str()), 1);
    // The first FF C0 is searched for as the frame header. Its height is at +5 and +6 and its
    // width at +7 and +8, both big-endian.
    size_t sof = good.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    std::string huge = good;
    // 0x4E20 is 20000, over the side limit and far more rows than the data holds.
    huge[sof + 5] = 0x4E, huge[sof + 6] = 0x20;  // height 20000
    std::string over = good;
    over[sof + 7] = 0x40, over[sof + 8] = 0x01;  // width 16385
    std::vector<std::pair<std::string, std::string>> cases = {
        {"cut in the headers", good.substr(0, 100)},
        {"cut in the scan", good.substr(0, good.size() / 2)},
        {"cut before EOI", good.substr(0, good.size() - 2)},
        {"height 20000", huge},
        {"width 16385", over},
        {"SOI only", "\xFF\xD8"},
        {"text", "Not a picture at all\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadJpegImage(image, Put("b.jpg", bytes).c_str()), 0);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

TEST_F(ImageReaderTest, JpegFromMemoryFails)
{
    std::string jpeg = fixture::JpegBytes(8, 8, 3, JCS_RGB, Flat(8, 8, {1, 2, 3}));
    RgbaImage image;
    // The JPEG reader and the chain both fail on a memory name, while the same picture as PNG
    // loads.
    EXPECT_EQ(ReadJpegImage(image, Memory(jpeg).c_str()), 0);
    EXPECT_EQ(ReadImageFile(image, Memory(jpeg).c_str(), KEY), 0);
    // The same picture as PNG loads from memory.
    EXPECT_EQ(ReadImageFile(image, Memory(fixture::PngBytes(Png8(8, 8, PNG_COLOR_TYPE_RGB, Flat(8, 8, {1, 2, 3})))).c_str(), KEY), 1);
}

// ---- The chain and the sources

TEST_F(ImageReaderTest, ChainTriesBmpThenPngThenJpeg)
{
    RgbaImage image;
    // The chain goes by content, not by name: BMP bytes named .png load as a BMP, and the key
    // makes the pixel 0.
    ASSERT_EQ(ReadImageFile(image, Put("a.png", fixture::Bmp24(1, 1, {0xFF00FF}).Bytes()).c_str(), KEY), 1);
    EXPECT_EQ(At(image, 0, 0), 0u);  // a BMP whatever its name
    ASSERT_EQ(ReadImageFile(image, Put("b.bmp", fixture::PngBytes(Png8(1, 1, PNG_COLOR_TYPE_RGB, {1, 2, 3}))).c_str(), KEY), 1);
    EXPECT_EQ(At(image, 0, 0), 0x010203FFu);
    // JPEG bytes named .png are taken by the third reader.
    ASSERT_EQ(ReadImageFile(image, Put("c.png", fixture::JpegBytes(8, 8, 1, JCS_GRAYSCALE, Flat(8, 8, {9}))).c_str(), KEY), 1);
    EXPECT_EQ(image.width, 8);
}

TEST_F(ImageReaderTest, FilesNoReaderAcceptsFail)
{
    // A folder named like a picture must fail like any other file no reader takes.
    fs::create_directory(dir / "folder.png");
    std::vector<std::string> paths = {
        Put("x.png", "this is a text file\n"),
        Put("g.gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01", 22)),
        Put("ga.png", fixture::PngBytes(Png8(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, {1, 2}))),
        Put("empty.png", ""),
        (dir / "folder.png").string(),
        (dir / "missing.png").string(),
        "",
    };
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        RgbaImage image;
        EXPECT_EQ(ReadImageFile(image, p.c_str(), KEY), 0);
        EXPECT_EQ(image.pixels, nullptr);
    }
    RgbaImage image;
    // Every reader returns 0 for a null path.
    EXPECT_EQ(ReadImageFile(image, nullptr, KEY), 0);
    EXPECT_EQ(ReadBmpImage(image, nullptr, KEY), 0);
    EXPECT_EQ(ReadPngImage(image, nullptr, KEY), 0);
    EXPECT_EQ(ReadJpegImage(image, nullptr), 0);
}

TEST_F(ImageReaderTest, MemoryFilesLoadBmpAndPng)
{
    RgbaImage image;
    ASSERT_EQ(ReadBmpImage(image, Memory(fixture::Bmp24(2, 1, {0xFF00FF, 0x123456}).Bytes()).c_str(), KEY), 1);
    EXPECT_EQ(At(image, 0, 0), 0u);
    EXPECT_EQ(At(image, 1, 0), 0x123456FFu);
    ASSERT_EQ(ReadPngImage(image, Memory(fixture::PngBytes(Png8(1, 1, PNG_COLOR_TYPE_RGB, {255, 0, 255}))).c_str(), KEY), 1);
    EXPECT_EQ(At(image, 0, 0), 0u);
    // A name whose block is gone reads as a missing file.
    std::string name = Memory(fixture::Bmp24(1, 1, {1}).Bytes());
    // Once the block is unregistered, its name behaves like a missing file.
    UnregisterMemoryBlock(handles.back());
    EXPECT_EQ(ReadImageFile(image, name.c_str(), KEY), 0);
    EXPECT_EQ(ReadImageFile(image, "mem://       4.       1", KEY), 0);
}

TEST_F(ImageReaderTest, PathsOver1023CharactersAreRefused)
{
    std::string bytes = fixture::Bmp24(1, 1, {0x0A0B0C}).Bytes();
    Put("p.bmp", bytes);
    Put("p.png", fixture::PngBytes(Png8(1, 1, PNG_COLOR_TYPE_RGB, {1, 2, 3})));
    // The same file named through enough "./" to reach exactly 1023 and then 1024 characters.
    for (const char* file : {"/p.bmp", "/p.png"}) {
        // Inserting "/." segments and then extra "/" keeps the path naming the same file while it
        // grows to exactly 1023 characters.
        std::string base = dir.string();
        std::string fits = base;
        while (fits.size() + 2 + std::strlen(file) <= 1023) fits += "/.";
        while (fits.size() + std::strlen(file) < 1023) fits += "/";
        fits += file;
        ASSERT_EQ(fits.size(), 1023u);
        RgbaImage image;
        EXPECT_EQ(ReadImageFile(image, fits.c_str(), KEY), 1);
        std::string over = fits;
        // One more "/" after the folder still names the same file, but at 1024 characters it must
        // be refused.
        over.insert(base.size(), "/");
        EXPECT_EQ(ReadImageFile(image, over.c_str(), KEY), 0);
    }
}

// ---- Images

TEST(RgbaImageTest, ResizeReusesTheBufferAndZeroes)
{
    RgbaImage image;
    ASSERT_TRUE(image.Resize(4, 4));
    // 4 * 4 pixels of 4 bytes is 64 bytes.
    EXPECT_EQ(image.capacity, 64);
    image.pixels[0] = 9;
    uint8_t* buffer = image.pixels;
    ASSERT_TRUE(image.Resize(2, 3));
    EXPECT_EQ(image.pixels, buffer);  // smaller: kept
    EXPECT_EQ(image.capacity, 64);
    // Shrinking keeps the buffer but zeroes the bytes in use.
    EXPECT_EQ(image.pixels[0], 0);
    ASSERT_TRUE(image.Resize(5, 4));
    // Growing allocates exactly 5 * 4 * 4 = 80 bytes, with no spare room.
    EXPECT_EQ(image.capacity, 80);  // exactly the need
    EXPECT_FALSE(image.Resize(-1, 2));
    EXPECT_EQ(image.pixels, nullptr);
    // 65536 * 65536 * 4 bytes is refused, and the failure leaves capacity at 0.
    EXPECT_FALSE(image.Resize(65536, 65536));
    EXPECT_EQ(image.capacity, 0);
    RgbaImage moved;
    ASSERT_TRUE(image.Resize(1, 1));
    moved = std::move(image);
    EXPECT_EQ(moved.width, 1);
    // A move leaves the source with no buffer.
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(RgbaImageTest, DoubleImageSize)
{
    RgbaImage image;
    ASSERT_TRUE(image.Resize(2, 1));
    image.pixels[0] = 1;
    image.pixels[4] = 2;
    // Each pixel becomes a 2 x 2 block, so the red bytes 1, 2 of the 2 x 1 image become 1, 1, 2, 2
    // on both rows.
    ASSERT_TRUE(DoubleImageSize(image));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    const uint8_t expect[] = {1, 1, 2, 2};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixel(x, y)[0], expect[x]) << x << "," << y;
    // A buffer large enough is kept.
    ASSERT_TRUE(image.Resize(8, 8));
    ASSERT_TRUE(image.Resize(1, 1));
    uint8_t* buffer = image.pixels;
    ASSERT_TRUE(DoubleImageSize(image));
    EXPECT_EQ(image.pixels, buffer);
    EXPECT_EQ(image.capacity, 256);
}

// ---- PngSuite (the public test images, when the shared test data is present)

#ifndef RUCKUS_TESTDATA
#define RUCKUS_TESTDATA ""
#endif

fs::path SuiteFolder()
{
    // With RUCKUS_TESTDATA undefined the path is the relative "pngsuite", and the tests skip when
    // that folder is missing.
    return fs::path(RUCKUS_TESTDATA) / "pngsuite";
}

struct PngFacts {
    // -1 remains when no IHDR chunk is found.
    int colourType = -1;
    bool hasTrns = false;
};

// The IHDR colour type and whether a tRNS chunk is present, by walking the chunks.
PngFacts Facts(const std::string& png)
{
    PngFacts f;
    // Chunks start after the 8-byte signature. Each takes 4 bytes of length, 4 of type, the data
    // and a 4-byte CRC, hence the step of 12 + length. The walk stops once fewer than 8 bytes
    // remain.
    for (size_t at = 8; at + 8 <= png.size();) {
        uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint8_t(png[at + 1]) << 16 | uint8_t(png[at + 2]) << 8 | uint8_t(png[at + 3]);
        std::string type = png.substr(at + 4, 4);
        // The colour type is byte 9 of the IHDR data, which starts 8 bytes into the chunk.
        if (type == "IHDR" && at + 18 < png.size()) f.colourType = uint8_t(png[at + 8 + 9]);
        if (type == "tRNS") f.hasTrns = true;
        at += 12 + static_cast<size_t>(length);
    }
    return f;
}

// The suite's BMP conversions carry a 124-byte header; the same 32-bit BGRA rows under a
// 40-byte header are a file the BMP reader takes.
std::string WithHeader40(const std::string& v5)
{
    // Reads a little-endian 32-bit field. Offsets 10, 18 and 22 are the data offset, width and
    // height in a BMP.
    auto le32 = [&](size_t at) { return uint32_t(uint8_t(v5[at])) | uint8_t(v5[at + 1]) << 8 | uint8_t(v5[at + 2]) << 16 | uint32_t(uint8_t(v5[at + 3])) << 24; };
    Bmp b;
    b.width = static_cast<int>(le32(18));
    b.height = static_cast<int>(le32(22));
    b.bits = 32;
    // The rows from the stored data offset to the end of the file go right after the new 40-byte
    // header, with no palette.
    b.data = v5.substr(le32(10));
    return b.Bytes();
}

TEST_F(ImageReaderTest, PngSuiteImages)
{
    fs::path folder = SuiteFolder() / "png";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no PngSuite at " << folder;
    int loaded = 0, compared = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::string bytes = ReadWhole(entry.path());
        PngFacts facts = Facts(bytes);
        // Names starting with 'x' are treated as files that must fail.
        bool corrupt = name[0] == 'x';
        // Grey+alpha, and grey with tRNS (which expands to grey+alpha), fail quietly.
        bool refused = corrupt || facts.colourType == 4 || (facts.colourType == 0 && facts.hasTrns);
        RgbaImage image;
        int result = ReadPngImage(image, entry.path().c_str(), KEY);
        if (refused) {
            EXPECT_EQ(result, 0);
            continue;
        }
        ASSERT_EQ(result, 1);
        ++loaded;
        fs::path bmp = SuiteFolder() / "bmp" / (entry.path().stem().string() + ".bmp");
        // Only pictures that have a BMP conversion of the same stem are compared.
        if (!fs::exists(bmp)) continue;
        RgbaImage expect;
        ASSERT_EQ(ReadBmpImage(expect, Memory(WithHeader40(ReadWhole(bmp))).c_str(), NO_COLOUR_KEY), 1);
        ASSERT_EQ(expect.width, image.width);
        ASSERT_EQ(expect.height, image.height);
        ++compared;
        // 16-bit samples: the converter rounds where the reader truncates.
        int tolerance = name.substr(6, 2) == "16" ? 1 : 0;
        auto near = [&](const uint8_t* p, const uint8_t* q) {
            return std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance && std::abs(p[2] - q[2]) <= tolerance;
        };
        int differ = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = image.Pixel(x, y);
                const uint8_t* q = expect.Pixel(x, y);
                // The key applies only where the reader keys: no alpha channel (type 6), no tRNS,
                // not grey (type 0). A keyed pixel must come out with alpha 0. Other pixels are
                // compared only where fully opaque, so partly transparent ones are skipped.
                bool keyed = (q[0] | q[1] << 8 | q[2] << 16) == KEY && facts.colourType != 6 && !facts.hasTrns && facts.colourType != 0;
                if (keyed) differ += p[3] != 0;
                else if (p[3] == 255) differ += !near(p, q);
            }
        EXPECT_EQ(differ, 0);
    }
    // Requiring over 100 loads and comparisons makes a suite folder that holds few files fail
    // instead of passing.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(compared, 100);
}

TEST_F(ImageReaderTest, PngSuiteBmpConversionsHaveAnUnreadHeader)
{
    fs::path folder = SuiteFolder() / "bmp";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no PngSuite at " << folder;
    for (const auto& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        RgbaImage image;
        // Every BMP conversion carries a 124-byte header, which both the BMP reader and the chain
        // refuse.
        EXPECT_EQ(ReadBmpImage(image, entry.path().c_str(), KEY), 0);  // 124-byte headers
        EXPECT_EQ(ReadImageFile(image, entry.path().c_str(), KEY), 0);
    }
}

} // namespace
