// Image writers: BMP bytes against bytes computed here, PNG read back with the test's own
// libpng reader, round trips through the readers, name dispatch, and failed writes that keep
// the old file.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "render2d/render2d.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as binary bytes; if the file cannot be opened, the stream copies nothing
// and the result is an empty string, which fails any comparison with real content.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the old bytes
    // are on disk before the caller sets a file fault.
    std::ofstream(p, std::ios::binary) << bytes;
}

// A w x h image whose pixel (x, y) has a colour of its own and the given alpha.
void Pattern(RgbaImage& image, int w, int h, uint8_t alpha = 255)
{
    ASSERT_TRUE(image.Resize(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // The channels wrap modulo 256 through the cast. For example, x = 7 gives 285, stored
            // as 29. For the small sizes used in these tests, each pixel still gets its own
            // colour.
            p[0] = static_cast<uint8_t>(x * 40 + 5);
            p[1] = static_cast<uint8_t>(y * 60 + 7);
            p[2] = static_cast<uint8_t>((x + y) * 17);
            p[3] = alpha;
        }
    }
}

class ImageWritersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The writers take relative names, so each test runs inside its own fresh folder, and
        // TearDown goes back to the saved one.
        savedDir_ = GetCurrentFolder();
        dir_ = FreshTestFolder("ruckus_writers_");
        SetCurrentFolder(dir_.c_str());
    }
    void TearDown() override
    {
        // Clearing the fault here keeps a fault set by a test that failed part-way from reaching
        // the next test.
        SetFileFault(FILE_FAULT_NONE);
        SetCurrentFolder(savedDir_.c_str());
    }

    // Files left in the folder (a failed save leaves no temporary behind).
    int FileCount() const
    {
        int n = 0;
        // Counts every entry, folders included, so a stray temporary or an extra file changes the
        // total.
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++n;
        return n;
    }

    OpenGLRainbows& Renderer()
    {
        // Created once for the whole process and never deleted, so every test shares one renderer
        // and its destructor never runs.
        static OpenGLRainbows* r = new OpenGLRainbows();  // SaveImageFile touches no GL state
        return *r;
    }

    fs::path dir_;
    std::string savedDir_;
};

TEST_F(ImageWritersTest, BmpOfThreeByTwoIsSeventyEightComputedBytes)
{
    RgbaImage image;
    Pattern(image, 3, 2);
    // Each row is 3 pixels × 3 bytes = 9 bytes, padded to 12 to reach a multiple of 4. Two rows
    // give 24 bytes, and 54 + 24 = 78 bytes in the file.
    ASSERT_EQ(WriteBmpFile("a.bmp", image.pixels, 3, 2), 1);

    std::string want = "BM";
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) want += static_cast<char>(v >> (8 * i) & 255);
    };
    // The values are: file size 78, two reserved zeros, pixel offset 54, info header size 40,
    // width 3, positive height 2, 1 plane and 24 bits per pixel. Next come no compression, an
    // image size of 0, 10000 pixels per metre both ways, and no palette counts.
    le(78, 4), le(0, 2), le(0, 2), le(54, 4), le(40, 4), le(3, 4), le(2, 4), le(1, 2), le(24, 2);
    le(0, 4), le(0, 4), le(10000, 4), le(10000, 4), le(0, 4), le(0, 4);
    for (int k = 0; k < 2; ++k) {
        for (int x = 0; x < 3; ++x) {
            // A positive height means the rows are stored bottom-up, so k = 0 takes image row y =
            // 1. Within each pixel the bytes go blue, green, red.
            const uint8_t* p = image.Pixel(x, 1 - k);
            want += static_cast<char>(p[2]);
            want += static_cast<char>(p[1]);
            want += static_cast<char>(p[0]);
        }
        want += std::string(3, '\0');
    }
    EXPECT_EQ(ReadAll(dir_ / "a.bmp"), want);
}

TEST_F(ImageWritersTest, BmpWritesEveryNonOpaquePixelAsBlue255Green0Red128)
{
    RgbaImage image;
    Pattern(image, 2, 1, 254);
    image.Pixel(1, 0)[3] = 0;
    ASSERT_EQ(WriteBmpFile("t.bmp", image.pixels, 2, 1), 1);
    std::string bytes = ReadAll(dir_ / "t.bmp");
    // The two 3-byte pixels make 6 bytes, padded to 8, and 54 + 8 = 62. Alpha 254 and alpha 0 both
    // count as not opaque.
    ASSERT_EQ(bytes.size(), 62u);
    EXPECT_EQ(bytes.substr(54, 6), std::string("\xFF\x00\x80\xFF\x00\x80", 6));
}

TEST_F(ImageWritersTest, NameEndingChoosesTheWriter)
{
    RgbaImage image;
    Pattern(image, 4, 4);
    // The ending is compared without regard to case and needs no dot, as "photojpg" shows. ".jpeg"
    // falls back to BMP, and so do the bare "png" and the four-letter "xpng".
    struct Case {
        const char* name;
        const char* magic;
    } cases[] = {
        {"a.png", "\x89PNG"}, {"shot.PNG", "\x89PNG"}, {"b.Jpg", "\xFF\xD8"}, {"photojpg", "\xFF\xD8"},
        {"c.jpeg", "BM"},     {"png", "BM"},           {"d.bmp", "BM"},       {"e.txt", "BM"},
        {"xpng", "BM"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Renderer().SaveImageFile(c.name, image), 1) << c.name;
        std::string bytes = ReadAll(dir_ / c.name);
        // These are the first bytes of each format: the PNG signature, the JPEG start-of-image
        // marker and "BM".
        EXPECT_EQ(bytes.substr(0, std::strlen(c.magic)), c.magic) << c.name;
    }
}

// The PNG as libpng itself reads it: header, palette and the pixels with their alpha.
TEST_F(ImageWritersTest, PngIsColourType6Depth8WithBlackPaletteAndAlphaAsGiven)
{
    RgbaImage image;
    Pattern(image, 5, 3);
    image.Pixel(2, 1)[3] = 77;
    ASSERT_EQ(WritePngFile("p.png", image.pixels, 5, 3), 1);

    FILE* f = std::fopen((dir_ / "p.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    EXPECT_EQ(png_get_image_width(png, info), 5u);
    EXPECT_EQ(png_get_image_height(png, info), 3u);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    png_colorp palette = nullptr;
    int entries = 0;
    // The PNG_INFO_PLTE bit is set only when a palette chunk is present. The writer must add 256
    // all-black entries even though the colour type is RGBA.
    ASSERT_TRUE(png_get_PLTE(png, info, &palette, &entries) & PNG_INFO_PLTE);
    EXPECT_EQ(entries, 256);
    for (int i = 0; i < entries; ++i) EXPECT_EQ(palette[i].red | palette[i].green | palette[i].blue, 0);
    // Each row is 5 × 4 = 20 bytes, read top row first. The memcmp expects image.pixels to hold
    // the same rows with no padding.
    std::vector<uint8_t> pixels(5 * 3 * 4);
    std::vector<png_bytep> rows(3);
    for (int i = 0; i < 3; ++i) rows[i] = pixels.data() + i * 20;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(pixels.data(), image.pixels, pixels.size()), 0);
}

TEST_F(ImageWritersTest, RoundTripsThroughTheReaders)
{
    RgbaImage image;
    Pattern(image, 6, 5);
    RgbaImage back;

    ASSERT_EQ(Renderer().SaveImageFile("r.bmp", image), 1);
    ASSERT_EQ(ReadBmpImage(back, "r.bmp", NO_COLOUR_KEY), 1);
    // Checks width 6 and height 5 in one comparison. This works only because the height is below
    // 10.
    ASSERT_EQ(back.width * 10 + back.height, 65);
    // Pattern left every alpha at 255, and the reader fills alpha back in, so the bytewise match
    // holds even though BMP keeps no alpha.
    EXPECT_EQ(std::memcmp(back.pixels, image.pixels, 6 * 5 * 4), 0);

    // The half-transparent pixel is set only now. A BMP save would have turned it into the fixed
    // non-opaque colour.
    image.Pixel(0, 0)[3] = 128;
    ASSERT_EQ(Renderer().SaveImageFile("r.png", image), 1);
    ASSERT_EQ(ReadPngImage(back, "r.png", NO_COLOUR_KEY), 1);
    ASSERT_EQ(back.width * 10 + back.height, 65);
    EXPECT_EQ(std::memcmp(back.pixels, image.pixels, 6 * 5 * 4), 0);

    // JPEG is lossy: a flat picture comes back within a small tolerance, fully opaque.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) std::memcpy(image.Pixel(x, y), "\xC8\x50\x1E\x10", 4);
    ASSERT_EQ(Renderer().SaveImageFile("r.jpg", image), 1);
    ASSERT_EQ(ReadJpegImage(back, "r.jpg"), 1);
    ASSERT_EQ(back.width * 10 + back.height, 65);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = back.Pixel(x, y);
            EXPECT_NEAR(p[0], 0xC8, 6);
            EXPECT_NEAR(p[1], 0x50, 6);
            EXPECT_NEAR(p[2], 0x1E, 6);
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST_F(ImageWritersTest, MemoryFileNamesAreRefusedByAllThree)
{
    RgbaImage image;
    Pattern(image, 2, 2);
    const char* name = "mem://      10.       1";
    EXPECT_EQ(WriteBmpFile(name, image.pixels, 2, 2), 0);
    EXPECT_EQ(WritePngFile(name, image.pixels, 2, 2), 0);
    EXPECT_EQ(WriteJpegFile(name, image.pixels, 2, 2), 0);
    EXPECT_EQ(Renderer().SaveImageFile("mem://      10.       1.png", image), 0);
    // Nothing may be created for a refused memory name, so the fresh folder stays empty.
    EXPECT_EQ(FileCount(), 0);
}

TEST_F(ImageWritersTest, FolderNamesAndFoldersMatchedWithoutCase)
{
    RgbaImage image;
    Pattern(image, 2, 2);
    fs::create_directories(dir_ / "Shots");
    // The lowercase "shots" must resolve to the existing "Shots" folder rather than create a
    // second one.
    EXPECT_EQ(Renderer().SaveImageFile("shots/one.png", image), 1);
    EXPECT_TRUE(fs::exists(dir_ / "Shots" / "one.png"));
    EXPECT_EQ(Renderer().SaveImageFile("Shots", image), 0);  // a folder is never written as a file
    EXPECT_TRUE(fs::is_directory(dir_ / "Shots"));
}

// A write that fails part-way gives 0 and leaves the old file with its bytes, for each writer.
TEST_F(ImageWritersTest, FailedWriteKeepsTheOldFile)
{
    RgbaImage image;
    Pattern(image, 8, 8);
    for (const char* name : {"k.bmp", "k.png", "k.jpg"}) {
        WriteAll(dir_ / name, "old bytes");
        // The fault is set again before each writer, so each of the three saves meets a failing
        // write.
        SetFileFault(FILE_FAULT_WRITE);
        EXPECT_EQ(Renderer().SaveImageFile(name, image), 0) << name;
        EXPECT_EQ(ReadAll(dir_ / name), "old bytes") << name;
    }
    // Three files means each old file is still there and no temporary was left behind.
    EXPECT_EQ(FileCount(), 3);
}

TEST_F(ImageWritersTest, FileSizeLimitMidWriteKeepsTheOldFile)
{
    RgbaImage image;
    ASSERT_TRUE(image.Resize(128, 128));
    // A linear congruential sequence gives bytes that compress poorly. Even uncompressed, the BMP
    // would be 54 + 128 × 384 = 49206 bytes, far above the 600-byte limit.
    uint32_t seed = 12345;  // noise: no writer gets it under the limit
    for (int i = 0; i < 128 * 128 * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of this sequence repeat with a
        // short period.
        image.pixels[i] = static_cast<uint8_t>(seed >> 16);
    }
    for (const char* name : {"big.bmp", "big.png", "big.jpg"}) {
        WriteAll(dir_ / name, "old bytes");
        int files = FileCount();
        // EXPECT_EXIT runs this in a child process, so the file-size limit and the signal setting
        // never reach the test process. With SIGXFSZ ignored, a write past the limit fails with an
        // error instead of killing the child.
        auto child = [&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 600;
            setrlimit(RLIMIT_FSIZE, &limit);
            int result = Renderer().SaveImageFile(name, image);
            bool kept = ReadAll(dir_ / name) == "old bytes";
            // _Exit skips exit handlers and test teardown in the child. Code 0 means the save
            // returned 0, the old bytes survived and the file count is unchanged.
            std::_Exit(result == 0 && kept && FileCount() == files ? 0 : 1);
        };
        // The empty pattern accepts any output on stderr, so only the exit code decides the
        // result.
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << name;
    }
}

}  // namespace
