// Bitmap fonts on real OpenGL: the built-in font's cells drawn 1:1 and compared with cells
// computed from the glyph words, generated font images measured, drawn and sized.
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/render2d/window_test_support.h"
#include "image_fixtures.h"
#include "render2d/render2d.h"

namespace {

constexpr uint32_t BACKGROUND = 0x00FF0000;  // blue, in r | g << 8 | b << 16
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t OUTLINE = 0x080808;
constexpr int FONT0 = FONT_SPRITE_BASE;

class FontsTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        r_ = std::make_unique<OpenGLRainbows>();
        ASSERT_TRUE(r_->CreateGLWindow(0, 640, 480, 0, 60, 0));
        gOpenGLRainbows = r_.get();
        glColor4f(1, 1, 1, 1);
        ClearTo(BACKGROUND);
    }

    void TearDown() override
    {
        gOpenGLRainbows = nullptr;
        r_.reset();
        WindowTestBase::TearDown();
    }

    static void ClearTo(uint32_t rgb)
    {
        glClearColor((rgb & 255) / 255.0f, (rgb >> 8 & 255) / 255.0f, (rgb >> 16 & 255) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Screen pixels (x, y, w, h) from the top-left, rows top-down, as r | g << 8 | b << 16.
    std::vector<uint32_t> Screen(int x, int y, int w, int h) const
    {
        std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(x, r_->screenHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<uint32_t> out(static_cast<size_t>(w * h));
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const uint8_t* p = &px[static_cast<size_t>(((h - 1 - row) * w + col) * 4)];
                out[static_cast<size_t>(row * w + col)] = p[0] | p[1] << 8 | p[2] << 16;
            }
        return out;
    }

    void Write(const char* name, const std::string& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    std::unique_ptr<OpenGLRainbows> r_;
};

// The 8 x 8 cell of a built-in character, from the glyph word by the bit and outline rules.
std::vector<uint32_t> BuiltinCell(uint32_t word)
{
    auto on = [&](int x, int y) {
        return x >= 1 && x <= 5 && y >= 1 && y <= 6 && (word >> ((y - 1) * 5 + x - 1) & 1);
    };
    std::vector<uint32_t> cell(64, BACKGROUND);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 7; ++x) {
            if (on(x, y)) cell[static_cast<size_t>(y * 8 + x)] = WHITE;
            else if (on(x - 1, y) || on(x + 1, y) || on(x, y - 1) || on(x, y + 1)) cell[static_cast<size_t>(y * 8 + x)] = OUTLINE;
        }
    return cell;
}

std::vector<uint32_t> Part(const std::vector<uint32_t>& s, int stride, int x, int w, int h)
{
    std::vector<uint32_t> out;
    for (int row = 0; row < h; ++row)
        for (int col = x; col < x + w; ++col) out.push_back(s[static_cast<size_t>(row * stride + col)]);
    return out;
}

TEST_F(FontsTest, BuiltinLetterAIsDrawnFromItsGlyphWord)
{
    r_->InstallBuiltinFont(0);
    r_->DrawText(0, "A", 0.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(Screen(0, 0, 8, 8), BuiltinCell(0x00A5394E));
}

TEST_F(FontsTest, BuiltinControlCodesAreBlankAndDeleteIsAHollowBox)
{
    r_->InstallBuiltinFont(0);
    r_->DrawText(0, "\x01\x1f\x7f", 0.0f, 0.0f, 0.0f, true);
    auto s = Screen(0, 0, 24, 8);
    EXPECT_EQ(Part(s, 24, 0, 8, 8), std::vector<uint32_t>(64, BACKGROUND));
    EXPECT_EQ(Part(s, 24, 8, 8, 8), std::vector<uint32_t>(64, BACKGROUND));
    EXPECT_EQ(Part(s, 24, 16, 8, 8), BuiltinCell(0x3F18C63F));
}

TEST_F(FontsTest, BuiltinFontRecordAndMetrics)
{
    r_->InstallBuiltinFont(3);
    const SpriteSlot& s = r_->sprites[FONT0 + 3];
    EXPECT_EQ(s.width, 128);
    EXPECT_EQ(s.height, 64);
    EXPECT_EQ(s.texWidth, 128);
    EXPECT_EQ(s.texHeight, 64);
    EXPECT_FLOAT_EQ(s.uMax, 1.0f);
    EXPECT_FLOAT_EQ(s.vMax, 1.0f);
    for (int i : {0, 32, 65, 127, 128, 255}) {
        EXPECT_EQ(r_->glyphs[3][i].advance, 8) << i;
        EXPECT_EQ(r_->glyphs[3][i].left, 0) << i;
        EXPECT_FLOAT_EQ(r_->glyphs[3][i].u0, (i % 16) * 8 / 128.0f) << i;
        EXPECT_FLOAT_EQ(r_->glyphs[3][i].u1, (i % 16 + 1) * 8 / 128.0f) << i;
    }
    EXPECT_EQ(r_->TextWidth(3, "Hello", false), 40);
    EXPECT_EQ(r_->TextWidth(3, "Hello", true), 40);
    SpriteExtent cell = r_->FontCellSize(3);
    EXPECT_EQ(cell.width, 8);
    EXPECT_EQ(cell.height, 8);
}

TEST_F(FontsTest, BuiltinFixedAndProportionalTextDrawAlike)
{
    r_->InstallBuiltinFont(0);
    r_->DrawText(0, "Hi, j!", 0.0f, 0.0f, 0.0f, false);
    auto fixed = Screen(0, 0, 48, 8);
    ClearTo(BACKGROUND);
    r_->DrawText(0, "Hi, j!", 0.0f, 0.0f, 0.0f, true);
    EXPECT_EQ(Screen(0, 0, 48, 8), fixed);
    EXPECT_EQ(Part(fixed, 48, 8, 8, 8), BuiltinCell(0x00421004));  // 'i'
}

TEST_F(FontsTest, PenIsRoundedUpToWholePixels)
{
    r_->InstallBuiltinFont(0);
    r_->DrawText(0, "A", 10.2f, 5.0f, 0.0f, false);
    auto s = Screen(10, 5, 9, 8);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(s[static_cast<size_t>(row * 9)], BACKGROUND);
    EXPECT_EQ(Part(s, 9, 1, 8, 8), BuiltinCell(0x00A5394E));
}

TEST_F(FontsTest, EmptyTextDrawsNothingAndKeepsTheBinding)
{
    r_->InstallBuiltinFont(0);
    gBoundSprite = 1234;
    r_->DrawText(0, "", 0.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(gBoundSprite, 1234);
    EXPECT_EQ(Screen(0, 0, 8, 8), std::vector<uint32_t>(64, BACKGROUND));
}

// ---- font files

// A generated font image: cell (k, r) of glyph i = r * 16 + k has opaque columns
// first(i) .. first(i) + width(i) - 1 in a colour of its own; everything else is black, the
// font key. Widths include empty glyphs and glyphs that reach the cell's right edge.
struct FontImage {
    int width, height, cellW, cellH, count;

    static int First(int i) { return i % 5; }
    int Width(int i) const
    {
        if (i % 7 == 3) return 0;                                // empty
        if (i % 7 == 5) return cellW - First(i);                 // reaches the right edge
        return 1 + (i * 3) % (cellW - First(i) - 1);            // narrower
    }
    static uint32_t Colour(int i) { return static_cast<uint32_t>((i + 1) | (255 - i) << 8 | 200 << 16); }

    FontImage(int w, int h) : width(w), height(h), cellW(w / 16), cellH(h > w ? h / 16 : h / 8), count(h > w ? 256 : 128) {}

    uint32_t Pixel(int x, int y) const
    {
        int k = x / cellW, row = y / cellH;
        int i = row * 16 + k;
        int c = x % cellW;
        if (i >= count || c < First(i) || c >= First(i) + Width(i)) return 0;
        if (y % cellH == cellH - 1 && i % 2) return 0;  // rows do not matter to the measure
        return Colour(i);
    }
    std::vector<uint32_t> Rgb() const
    {
        std::vector<uint32_t> v;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t c = Pixel(x, y);
                v.push_back((c & 255) << 16 | (c & 0xFF00) | (c >> 16 & 255));  // fixture wants 0xRRGGBB
            }
        return v;
    }
    std::string Bmp() const { return fixture::Bmp24(width, height, Rgb()).Bytes(); }
    std::string Png() const
    {
        fixture::Png p;
        p.width = width;
        p.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t c = Pixel(x, y);
                p.raw.push_back(static_cast<uint8_t>(c & 255));
                p.raw.push_back(static_cast<uint8_t>(c >> 8 & 255));
                p.raw.push_back(static_cast<uint8_t>(c >> 16 & 255));
            }
        return fixture::PngBytes(p);
    }
    // The advance the measure must find.
    int Advance(int i) const
    {
        int w = Width(i);
        if (w == 0) return cellW;
        return First(i) + w < cellW ? w + 1 : w;
    }
};

struct FontCase {
    int width, height;
    bool png;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.width << "x" << c.height << (c.png ? " PNG" : " BMP"); }

class FontFileTest : public FontsTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontFileTest, MeasuresDrawsAndSizesGeneratedFont)
{
    const FontCase c = GetParam();
    FontImage f(c.width, c.height);
    Write("font.img", c.png ? f.Png() : f.Bmp());
    ASSERT_EQ(r_->LoadFontFile(1, "font.img"), 1);
    SpriteExtent cell = r_->FontCellSize(1);
    EXPECT_EQ(cell.width, f.cellW);
    EXPECT_EQ(cell.height, f.cellH);

    const FontGlyph* g = r_->glyphs[1];
    const float t = static_cast<float>(TextureSide(c.width));
    for (int i = 0; i < f.count; ++i) {
        if (i == 32) continue;
        int k = i % 16;
        ASSERT_EQ(g[i].advance, f.Advance(i)) << i;
        EXPECT_EQ(g[i].left, f.Width(i) ? FontImage::First(i) : 0) << i;
        float u0 = static_cast<float>(k * f.cellW + (f.Width(i) ? FontImage::First(i) : 0)) / t;
        EXPECT_FLOAT_EQ(g[i].u0, u0) << i;
        EXPECT_FLOAT_EQ(g[i].u1, f.Width(i) ? u0 + f.Advance(i) / t : u0) << i;
    }
    // The space takes the advance of 'j', drawn from the start of its own cell.
    EXPECT_EQ(g[32].advance, f.Advance(106));
    EXPECT_FLOAT_EQ(g[32].u0, 0.0f);
    EXPECT_FLOAT_EQ(g[32].u1, g[106].u1 - g[106].u0);
    EXPECT_EQ(g[32].left, FontImage::First(32));
    if (f.count == 128) {
        for (int i : {1, 72, 106, 127}) EXPECT_EQ(std::memcmp(&g[i + 128], &g[i], sizeof(FontGlyph)), 0) << i;
        EXPECT_EQ(g[160].advance, f.Advance(32));  // copied before the space took j's measure
    }

    // Byte 200: glyph 72 in a 128-glyph font, glyph 200 in a 256-glyph one, drawn 1:1.
    int shown = f.count == 128 ? 72 : 200;
    r_->DrawText(1, "\xc8", 0.0f, 0.0f, 0.0f, false);
    auto s = Screen(0, 0, f.cellW, f.cellH);
    int x0 = shown % 16 * f.cellW, y0 = shown / 16 * f.cellH;
    for (int y = 0; y < f.cellH; ++y)
        for (int x = 0; x < f.cellW; ++x) {
            uint32_t want = f.Pixel(x0 + x, y0 + y);
            ASSERT_EQ(s[static_cast<size_t>(y * f.cellW + x)], want ? want : BACKGROUND) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FontFileTest,
                         ::testing::Values(FontCase{256, 128, false}, FontCase{256, 128, true}, FontCase{256, 256, false},
                                           FontCase{256, 512, true}),
                         [](const ::testing::TestParamInfo<FontCase>& info) {
                             const FontCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.png ? "Png" : "Bmp");
                         });

TEST_F(FontsTest, ProportionalTextAdvancesByMeasuredWidths)
{
    FontImage f(256, 128);
    Write("font.bmp", f.Bmp());
    ASSERT_EQ(r_->LoadFontFile(2, "font.bmp"), 1);
    // 'A' (65) and 'B' (66) side by side, each cut to its drawn part.
    r_->DrawText(2, "AB", 0.0f, 0.0f, 0.0f, true);
    int a = f.Advance(65), b = f.Advance(66);
    auto s = Screen(0, 0, a + b + 2, f.cellH);
    int stride = a + b + 2;
    for (int y = 0; y < f.cellH; ++y) {
        for (int x = 0; x < a + b + 2; ++x) {
            int i = x < a ? 65 : x < a + b ? 66 : -1;
            uint32_t want = 0;
            if (i > 0) {
                int col = x < a ? x : x - a;
                want = f.Pixel(i % 16 * f.cellW + FontImage::First(i) + col, i / 16 * f.cellH + y);
            }
            ASSERT_EQ(s[static_cast<size_t>(y * stride + x)], want ? want : BACKGROUND) << x << "," << y;
        }
    }
    EXPECT_EQ(r_->TextWidth(2, "AB", true), a + b);
    EXPECT_EQ(r_->TextWidth(2, "AB", false), 32);
}

TEST_F(FontsTest, ByteZeroOfTheGridEndsDrawingButNotMeasuring)
{
    FontImage f(256, 128);
    Write("font.bmp", f.Bmp());
    ASSERT_EQ(r_->LoadFontFile(2, "font.bmp"), 1);
    r_->DrawText(2, "A\x80" "A", 0.0f, 0.0f, 0.0f, false);
    auto s = Screen(16, 0, 32, 16);
    EXPECT_EQ(s, std::vector<uint32_t>(32 * 16, BACKGROUND));  // only the first 'A' was drawn
    EXPECT_EQ(r_->TextWidth(2, "A\x80" "A", true), 2 * f.Advance(65) + f.Advance(0));
    EXPECT_EQ(r_->TextWidth(2, "A\x80" "A", false), 48);
}

TEST_F(FontsTest, LongTextReservesItsVerticesOnce)
{
    r_->InstallBuiltinFont(0);
    struct Case {
        std::string text;
        int vertices;
        int capacity;  // one reservation for all of them: the step rule, no growth by half
    };
    const Case cases[] = {
        {"AB", 8, 512},
        {std::string(1100, 'A'), 4400, 4480},
        {std::string(128, 'A'), 512, 512},  // a request equal to the capacity keeps its size
        {"A\x80" + std::string(5000, 'A'), 4, 512},  // a 128-glyph font ends at byte 128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        GrowArray<TexturedVertex>& v = r_->vertices;
        v.Release();
        r_->DrawText(0, c.text.c_str(), 0.5f, 0.0f, 0.0f, false);
        ASSERT_EQ(v.count, c.vertices);
        EXPECT_EQ(v.capacity, c.capacity);
        // The last character's four corners, eight pixels on from the one before.
        const float x = 1.0f + 8.0f * static_cast<float>(c.vertices / 4 - 1);
        EXPECT_EQ(v[c.vertices - 4].x, x);
        EXPECT_EQ(v[c.vertices - 4].y, 8.0f);
        EXPECT_EQ(v[c.vertices - 1].x, x + 8.0f);
        EXPECT_EQ(v[c.vertices - 1].y, 0.0f);
    }
}

TEST_F(FontsTest, MissingFileFreesTheFontButKeepsItsMetrics)
{
    r_->InstallBuiltinFont(2);
    EXPECT_EQ(r_->LoadFontFile(2, "missing.png"), 0);
    EXPECT_EQ(r_->sprites[FONT0 + 2].width, 0);
    EXPECT_EQ(r_->sprites[FONT0 + 2].texture, 0);
    EXPECT_EQ(r_->glyphs[2][65].advance, 8);
    EXPECT_EQ(r_->TextWidth(2, "AB", true), 16);  // a freed slot still answers old widths
    EXPECT_EQ(r_->TextWidth(2, "AB", false), 0);
}

TEST_F(FontsTest, ImageNarrowerThanSixteenGivesEmptyGlyphsAndAFreeSlot)
{
    Write("tiny.bmp", fixture::Bmp24(8, 8, std::vector<uint32_t>(64, 0xFFFFFF)).Bytes());
    r_->InstallBuiltinFont(0);
    EXPECT_EQ(r_->LoadFontFile(1, "tiny.bmp"), 1);
    EXPECT_EQ(r_->glyphs[1][65].advance, 0);
    EXPECT_EQ(r_->TextWidth(1, "AB", true), 0);
    EXPECT_EQ(r_->FirstFreeFont(), 1);
}

TEST_F(FontsTest, FirstFreeFontNeverOffersSlot31)
{
    EXPECT_EQ(r_->FirstFreeFont(), 0);
    for (int font = 0; font < 31; ++font) r_->InstallBuiltinFont(font);
    EXPECT_EQ(r_->sprites[FONT0 + 31].width, 0);
    EXPECT_EQ(r_->FirstFreeFont(), -1);
    r_->FreeSprite(FONT0 + 7);
    EXPECT_EQ(r_->FirstFreeFont(), 7);
}

TEST_F(FontsTest, FontKeyFollowsTheTransparentColour)
{
    // White pixels are the key after SetTransparentColour(0xFFFFFF): every glyph is empty.
    Write("white.bmp", fixture::Bmp24(256, 128, std::vector<uint32_t>(256 * 128, 0xFFFFFF)).Bytes());
    ASSERT_EQ(r_->LoadFontFile(4, "white.bmp"), 1);
    EXPECT_EQ(r_->glyphs[4][65].advance, 16);  // whole cell opaque: reaches the edge
    r_->SetTransparentColour(0xFFFFFF);
    ASSERT_EQ(r_->LoadFontFile(4, "white.bmp"), 1);
    EXPECT_EQ(r_->glyphs[4][65].advance, 16);  // empty glyph: the cell width
    EXPECT_FLOAT_EQ(r_->glyphs[4][65].u1, r_->glyphs[4][65].u0);
}

TEST_F(FontsTest, CellsWiderThan255PixelsWrapTheAdvance)
{
    // 4096 x 8: cells of 256 x 1; a glyph filling its cell measures 256, which a byte holds as 0.
    Write("wide.bmp", fixture::Bmp24(4096, 8, std::vector<uint32_t>(4096 * 8, 0x102030)).Bytes());
    ASSERT_EQ(r_->LoadFontFile(5, "wide.bmp"), 1);
    EXPECT_EQ(r_->glyphs[5][65].advance, 0);
    EXPECT_FLOAT_EQ(r_->glyphs[5][65].u1 - r_->glyphs[5][65].u0, 256.0f / 4096.0f);
}

// Widths past the int range saturate instead of wrapping negative, in both modes.
TEST_F(FontsTest, TextWidthOfLongTextsSaturates)
{
    r_->sprites[FONT0 + 4].width = 32752;  // cells 2047 wide
    r_->sprites[FONT0 + 4].height = 16;
    std::string text(1100000, 'A');  // 1.1 million cells of 2047: beyond 2^31
    EXPECT_EQ(r_->TextWidth(4, text.c_str(), false), INT_MAX);
    EXPECT_EQ(r_->TextWidth(4, text.substr(0, 1000).c_str(), false), 2047000);
    r_->glyphs[4]['A'].advance = 255;
    std::string longer(8500000, 'A');  // 8.5 million advances of 255
    EXPECT_EQ(r_->TextWidth(4, longer.c_str(), true), INT_MAX);
    EXPECT_EQ(r_->TextWidth(4, longer.substr(0, 1000).c_str(), true), 255000);
    r_->sprites[FONT0 + 4] = SpriteSlot{};
}

// Without a texture (no current context here) the built-in font is not recorded: the slot stays
// free, its old metrics stay, and the log says why.
TEST_F(FontsTest, FailedBuiltinFontUploadLeavesTheSlotEmptyAndIsLogged)
{
    r_->glyphs[6][65].advance = 3;
    ASSERT_TRUE(ActiveWindowSystem().MakeGlCurrent(r_->hwnd, 0));
    r_->InstallBuiltinFont(6);
    ASSERT_TRUE(ActiveWindowSystem().MakeGlCurrent(r_->hwnd, r_->glContext));
    const SpriteSlot& s = r_->sprites[FONT0 + 6];
    EXPECT_EQ(s.texture, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(r_->FontCellSize(6).width, 0);
    EXPECT_EQ(r_->glyphs[6][65].advance, 3);
    EXPECT_EQ(Count(Log(), "InstallBuiltinFont: texture upload failed for font slot 6\n"), 1);
    r_->InstallBuiltinFont(6);  // with the context back it installs
    EXPECT_NE(r_->sprites[FONT0 + 6].texture, 0);
    EXPECT_EQ(r_->sprites[FONT0 + 6].width, 128);
}

TEST_F(FontsTest, FontSlotsOutsideTheTableAreRefused)
{
    for (int font : {-1, 32, 1 << 30}) {
        r_->InstallBuiltinFont(font);
        EXPECT_EQ(r_->LoadFontFile(font, "missing.png"), 0) << font;
        r_->DrawText(font, "A", 0.0f, 0.0f, 0.0f, false);
        EXPECT_EQ(r_->TextWidth(font, "A", true), 0);
        EXPECT_EQ(r_->FontCellSize(font).width, 0);
    }
    EXPECT_EQ(Screen(0, 0, 8, 8), std::vector<uint32_t>(64, BACKGROUND));
}

}  // namespace
