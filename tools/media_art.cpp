// Placeholder art for the game's pictures, drawn with a few shapes and the built-in font.
#include "tools/media_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// ---- Colours

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour MAGENTA{255, 0, 255};
constexpr Colour BLACK{12, 12, 16};
constexpr Colour WHITE{250, 250, 250};
constexpr Colour YELLOW{255, 220, 40};
constexpr Colour ORANGE{245, 140, 30};
constexpr Colour RED{215, 35, 30};
constexpr Colour SKIN{240, 190, 150};

// Blends channel by channel, rounding each result, and clamps t first so values outside 0 to 1
// give a or b. For example, blending black into {200, 100, 50} at 0.5 gives {100, 50, 25}.
Colour Mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Multiplies every channel by factor and clamps to 0..255, so a factor above 1 brightens until a
// channel saturates. For example, {100, 200, 50} at 0.6 becomes {60, 120, 30}.
Colour Shade(Colour c, double factor)
{
    auto channel = [factor](uint8_t x) { return static_cast<uint8_t>(std::clamp(std::lround(x * factor), 0L, 255L)); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

// ---- The built-in 5 x 7 font (bit 4 is the left column)

struct Glyph {
    char ch;
    // rows[0] is the top row of the glyph, and only the low five bits of each row are read.
    uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}}, {'#', {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00}},
    {'*', {0x00, 0x15, 0x0E, 0x1F, 0x0E, 0x15, 0x00}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
};
constexpr int GLYPH_W = 5;
constexpr int GLYPH_H = 7;
// The glyph count, used to pick a random glyph by index.
constexpr int FONT_SIZE = sizeof(kFont) / sizeof(kFont[0]);

const Glyph* FindGlyph(char ch)
{
    // The table holds upper case letters only, so lower case letters are folded to upper case
    // before the search.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // A linear search that returns the first entry whose character matches.
    for (const Glyph& glyph : kFont)
        if (glyph.ch == ch) return &glyph;
    return nullptr;  // space and anything unknown draw nothing
}

// Each glyph takes 5 columns plus a 1-column gap, so 6 per character, less the gap after the last
// one, all times scale. For example, "AB" at scale 2 is (12 - 1) * 2 = 22 pixels wide.
int TextWidth(const std::string& text, int scale) { return text.empty() ? 0 : (static_cast<int>(text.size()) * 6 - 1) * scale; }

// ---- Canvas

struct Canvas {
    int width;
    int height;
    // When set, Set wraps x onto the canvas, so a shape drawn past either side reappears on the
    // other. y is still clipped.
    bool wrapX = false;  // backdrops tile horizontally, so their drawing wraps
    // Row-major RGB bytes with 3 per pixel and the top row first, which is the layout
    // DrawMediaImage hands back.
    std::vector<uint8_t> rgb;

    // The byte count is computed in size_t, and the fill starts every pixel as MAGENTA, the colour
    // Blit treats as empty.
    Canvas(int w, int h, Colour fill = MAGENTA) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3)
    {
        Fill(fill);
    }
    void Fill(Colour c)
    {
        for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = c.r, rgb[i + 1] = c.g, rgb[i + 2] = c.b;
    }
    void Set(int x, int y, Colour c)
    {
        // A double modulo that also handles negative x. For example, x = -3 on a 960-wide canvas
        // gives ((-3 % 960) + 960) % 960 = 957.
        if (wrapX) x = ((x % width) + width) % width;
        // Every drawing helper goes through Set, so off-canvas pixels are dropped here and no
        // caller has to clip.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    Colour Get(int x, int y) const
    {
        // Get neither wraps nor clips, so x and y must already lie on the canvas.
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    void FillRect(int x, int y, int w, int h, Colour c)
    {
        // Clipping happens per pixel in Set, and a zero or negative w or h leaves the loops empty.
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Set(i, j, c);
    }
    void FrameRect(int x, int y, int w, int h, Colour c)
    {
        // Draws the four one-pixel edges. The corners are written twice, which is harmless.
        FillRect(x, y, w, 1, c), FillRect(x, y + h - 1, w, 1, c);
        FillRect(x, y, 1, h, c), FillRect(x + w - 1, y, 1, h, c);
    }
    // Pixel centres inside the ellipse around (cx, cy).
    void FillEllipse(double cx, double cy, double rx, double ry, Colour c)
    {
        // A zero or negative radius draws nothing and avoids dividing by zero below.
        if (rx <= 0 || ry <= 0) return;
        // Scans the ellipse's bounding box, widened to whole pixels.
        for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y)
            for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
                // Tests the pixel centre (x + 0.5, y + 0.5) in coordinates where the ellipse is
                // the unit circle. A circle at 4 with radius 3.6 therefore covers columns 0
                // through 7.
                double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
            }
    }
    void Line(int x0, int y0, int x1, int y1, Colour c)
    {
        // Integer Bresenham line that plots both end points. dy is kept negative so one error term
        // serves both axes.
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
        for (;;) {
            Set(x0, y0, c);
            if (x0 == x1 && y0 == y1) return;
            int e2 = 2 * err;
            // A step can advance x, y or both, which yields the diagonal moves.
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
    // Even-odd scanline fill over pixel centres.
    void FillPolygon(const std::vector<std::pair<double, double>>& points, Colour c)
    {
        // Finds the vertical extent of the points. An empty list leaves top above bottom, so the
        // scan loop does not run.
        double top = 1e9, bottom = -1e9;
        for (auto [px, py] : points) top = std::min(top, py), bottom = std::max(bottom, py);
        for (int y = static_cast<int>(std::floor(top)); y <= static_cast<int>(std::ceil(bottom)); ++y) {
            // Each row is sampled through its pixel centres.
            double sy = y + 0.5;
            std::vector<double> xs;
            for (size_t i = 0; i < points.size(); ++i) {
                auto [ax, ay] = points[i];
                auto [bx, by] = points[(i + 1) % points.size()];
                // Half-open crossing test: an edge counts only when exactly one end lies at or
                // above the sample line. A shared vertex is counted once, and a horizontal edge
                // never passes, so by - ay is never zero in the division.
                if ((ay <= sy) != (by <= sy)) xs.push_back(ax + (sy - ay) / (by - ay) * (bx - ax));
            }
            // Sorted crossings pair up as inside spans under the even-odd rule.
            std::sort(xs.begin(), xs.end());
            // Fills the pixels whose centres lie within each span. For example, crossings at 2.3
            // and 5.7 start at ceil(1.8) = 2 and stop after 5, since 5.5 <= 5.7 but 6.5 is not.
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int x = static_cast<int>(std::ceil(xs[i] - 0.5)); x + 0.5 <= xs[i + 1]; ++x) Set(x, y, c);
        }
    }
    void Text(const std::string& text, int x, int y, int scale, Colour c)
    {
        for (char ch : text) {
            // 0x10 >> col tests the glyph's columns from left to right, and each lit bit becomes a
            // scale by scale block.
            if (const Glyph* glyph = FindGlyph(ch))
                for (int row = 0; row < GLYPH_H; ++row)
                    for (int col = 0; col < GLYPH_W; ++col)
                        if (glyph->rows[row] & (0x10 >> col)) FillRect(x + col * scale, y + row * scale, scale, scale, c);
            // The pen advances one cell even for spaces and unknown characters, which keeps widths
            // in line with TextWidth.
            x += 6 * scale;
        }
    }
    // Text with a dark rim of `rim` pixels, so it reads on any background.
    void OutlinedText(const std::string& text, int x, int y, int scale, Colour c, Colour rimColour, int rim = 1)
    {
        // Stamps the text in rimColour at every offset of a square of half-width rim, except the
        // centre. For example, rim 2 makes 24 copies, and the coloured text is then drawn over
        // them.
        for (int dy = -rim; dy <= rim; ++dy)
            for (int dx = -rim; dx <= rim; ++dx)
                if (dx || dy) Text(text, x + dx, y + dy, scale, rimColour);
        Text(text, x, y, scale, c);
    }
    void CentredText(const std::string& text, int y, int scale, Colour c, Colour rimColour, int rim = 1)
    {
        // Centres by the measured width. Text wider than the canvas gets a negative x, and Set
        // clips whatever falls off.
        OutlinedText(text, (width - TextWidth(text, scale)) / 2, y, scale, c, rimColour, rim);
    }
    // Copies the non-magenta pixels of `source`, each as a scale x scale block.
    void Blit(const Canvas& source, int x, int y, int scale = 1)
    {
        // Copies the source pixel by pixel, so the source must fit its own width and height. The
        // destination is clipped by Set.
        for (int j = 0; j < source.height; ++j)
            for (int i = 0; i < source.width; ++i) {
                Colour c = source.Get(i, j);
                // Pixels exactly equal to MAGENTA are skipped, so the undrawn parts of a cell keep
                // what is already underneath.
                if (c.r != MAGENTA.r || c.g != MAGENTA.g || c.b != MAGENTA.b)
                    FillRect(x + i * scale, y + j * scale, scale, scale, c);
            }
    }
    void VerticalGradient(Colour top, Colour bottom)
    {
        // The top row gets the top colour exactly and the last row the bottom colour, with a
        // linear blend between them.
        for (int y = 0; y < height; ++y) FillRect(0, y, width, 1, Mix(top, bottom, y / double(height - 1)));
    }
};

// ---- Shared figures

// Heart in a box of w x h at (x, y).
void DrawHeart(Canvas& c, int x, int y, int w, int h, Colour fill)
{
    double r = w / 4.0;
    c.FillEllipse(x + r, y + r, r, r, fill);
    c.FillEllipse(x + w - r, y + r, r, r, fill);
    c.FillPolygon({{x + 0.0, y + r}, {x + double(w), y + r}, {x + w / 2.0, y + double(h)}}, fill);
}

void DrawStar(Canvas& c, double cx, double cy, double outer, double inner, double degrees, Colour fill)
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart alternate between outer and inner radius. Subtracting 90
        // puts the first outer point straight up when degrees is 0, and degrees turns the whole
        // star.
        double a = (degrees + i * 36.0 - 90.0) * PI / 180.0, r = i % 2 ? inner : outer;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.FillPolygon(points, fill);
}

void DrawCoin(Canvas& c, double cx, double cy, double r)
{
    // The darker disc shows only as a one-pixel rim around the lighter one drawn next.
    c.FillEllipse(cx, cy, r, r, Colour{170, 115, 10});
    c.FillEllipse(cx, cy, r - 1, r - 1, Colour{240, 190, 30});
    // A highlight stripe a third of the radius left of centre, r rows tall but never less than
    // one.
    c.FillRect(static_cast<int>(cx - r / 3), static_cast<int>(cy - r / 2), 1, std::max(1, static_cast<int>(r)),
               Colour{255, 245, 160});
}

void DrawBomb(Canvas& c, double cx, double cy, double r)
{
    // A dark ball with a one-pixel glint. The fuse runs up and right from the top, and the spark
    // pixel is placed at its end.
    c.FillEllipse(cx, cy, r, r, Colour{35, 35, 45});
    c.Set(static_cast<int>(cx - r / 3), static_cast<int>(cy - r / 3), Colour{150, 150, 170});
    c.Line(static_cast<int>(cx), static_cast<int>(cy - r), static_cast<int>(cx + 2), static_cast<int>(cy - r - 2),
           Colour{140, 100, 50});
    c.Set(static_cast<int>(cx + 3), static_cast<int>(cy - r - 3), YELLOW);
}

// Hero ship facing right; body inside (23,1)-(50,32) of a 61 x 34 cell, the flame left of it.
void DrawHeroShip(Canvas& c, int frame)
{
    static const int kFlame[8] = {4, 14, 18, 12, 20, 16, 11, 19};
    // Cycles the flame length through the table by frame, so eight cells make one loop.
    int flame = kFlame[frame % 8];
    // The flame ellipse's right edge always lands at x = 24, touching the hull. For example, a
    // length of 14 is centred at 16 with radius 8, spanning 8 to 24. The smaller yellow core
    // inside it is drawn next.
    c.FillEllipse(23 - flame / 2.0, 16.5, flame / 2.0 + 1, 3.5, ORANGE);
    c.FillEllipse(23 - flame / 4.0, 16.5, flame / 4.0 + 1, 2, YELLOW);
    Colour wing{60, 100, 170}, wingEdge{35, 60, 120};
    c.FillPolygon({{28, 15}, {41, 15}, {33, 1}, {28, 1}}, wing);
    c.FillPolygon({{28, 18}, {41, 18}, {33, 32}, {28, 32}}, wing);
    c.Line(28, 1, 33, 1, wingEdge), c.Line(28, 31, 33, 31, wingEdge);
    c.FillPolygon({{23, 11}, {29, 11}, {26, 5}, {23, 5}}, wingEdge);  // tail fin
    // Later shapes overwrite earlier ones, so the hull is drawn after the wings and fin, and the
    // nose, canopy and stripe go on top of it.
    c.FillEllipse(36.5, 16.5, 13.5, 5, Colour{200, 205, 215});
    c.FillRect(25, 18, 22, 1, Colour{140, 145, 160});
    c.FillPolygon({{45, 13}, {50, 16.5}, {45, 20}}, RED);
    c.FillEllipse(40, 14.5, 4, 2, Colour{80, 200, 230});
    c.FillRect(26, 16, 14, 1, RED);
}

// A person facing left (toward the hero) in a cell; weapon 0 rifle, 1 machine gun, 2 rocket tube.
void DrawTrooper(Canvas& c, int frame, int frames, Colour uniform, int weapon, bool kneel)
{
    // cx is the body's centre column, and all parts are placed relative to it and to the cell's
    // bottom row h.
    int w = c.width, h = c.height, cx = w / 2 + 1;
    Colour dark = Shade(uniform, 0.6), boots{50, 35, 25};
    // Kneeling lowers the whole upper body by 6 rows.
    int top = kneel ? 7 : 1;
    // One full sine period over the cell count, so the walk loops. frames is at least 1 as passed
    // by DrawCell.
    double step = std::sin(frame * 2 * PI / frames);
    int legTop = top + 21;
    if (kneel) {
        c.FillRect(cx - 4, legTop, 4, h - legTop - 6, dark);       // thigh forward
        c.FillRect(cx - 7, h - 7, 7, 4, dark);                      // shin along the ground
        c.FillRect(cx + 1, legTop, 4, h - legTop - 3, uniform);     // kneeling leg
        c.FillRect(cx - 8, h - 3, 5, 3, boots), c.FillRect(cx + 1, h - 3, 6, 3, boots);
    } else {
        // The stride is rounded to -3..3 columns, and the two legs shift in opposite directions.
        int stride = static_cast<int>(std::lround(3 * step));
        c.FillRect(cx - 3 + stride, legTop, 3, h - legTop - 3, dark);
        c.FillRect(cx + 1 - stride, legTop, 3, h - legTop - 3, uniform);
        c.FillRect(cx - 5 + stride, h - 3, 5, 3, boots), c.FillRect(cx - 1 - stride, h - 3, 5, 3, boots);
    }
    c.FillRect(cx - 4, top + 10, 9, 12, uniform);  // torso
    c.FillRect(cx - 4, top + 18, 9, 2, boots);     // belt
    c.FillRect(cx - 3, top + 4, 6, 6, SKIN);       // face
    c.Set(cx - 2, top + 6, BLACK);
    c.FillEllipse(cx + 0.5, top + 4, 5, 3.5, dark);  // helmet
    c.FillRect(cx - 5, top + 4, 11, 1, dark);
    Colour metal{45, 45, 50};
    // The weapon extends left from the body, toward the cell's left edge where x is clamped to 0.
    if (weapon == 0) {
        c.FillRect(std::max(0, cx - 10), top + 14, 12, 2, metal);
        c.FillRect(cx - 3, top + 12, 3, 5, uniform);  // arm
    } else if (weapon == 1) {
        c.FillRect(0, top + 13, cx + 2, 4, metal);
        c.FillRect(cx - 4, top + 17, 3, 3, metal);  // grip
        // The muzzle flash shows on odd frames only, so it flickers.
        if (frame % 2 == 1) DrawStar(c, 1.5, top + 15, 3, 1.3, 0, YELLOW);  // muzzle flash
    } else {
        c.FillRect(0, top + 8, std::min(w, cx + 8), 4, Colour{85, 100, 60});
        c.FillRect(0, top + 7, 2, 6, metal);
        // The rocket is shown in two cells out of every three.
        if (frame % 3 != 2) c.FillPolygon({{0, top + 10}, {3, top + 8.5}, {3, top + 11.5}}, RED);  // loaded rocket
        c.FillRect(cx - 3, top + 11, 3, 5, uniform);
    }
}

// First boss: a capped brawler facing left in rows top..top+38.
void DrawBossOneBody(Canvas& c, int top, int armRaise, int stride)
{
    Colour shirt{225, 120, 30}, overalls{40, 100, 60}, shoes{100, 55, 20}, hair{70, 40, 20};
    // stride spreads the legs and shoes apart in opposite directions.
    c.FillRect(8 - stride, top + 32, 5, 4, overalls), c.FillRect(14 + stride, top + 32, 5, 4, overalls);
    c.FillRect(4 - stride, top + 35, 8, 4, shoes), c.FillRect(14 + stride, top + 35, 8, 4, shoes);
    c.FillRect(6, top + 16, 15, 11, shirt);
    c.FillRect(8, top + 20, 11, 13, overalls);
    c.Set(9, top + 21, YELLOW), c.Set(17, top + 21, YELLOW);
    c.FillRect(20, top + 17, 4, 8, shirt), c.FillEllipse(22, top + 26, 2, 2, WHITE);  // back arm
    // Front arm: from the shoulder down, forward, or up.
    static const int kHandX[3] = {3, 1, 4}, kHandY[3] = {26, 19, 11};
    // armRaise indexes the hand tables, so it must be 0, 1 or 2.
    int handX = kHandX[armRaise], handY = top + kHandY[armRaise];
    // The arm is a four-sided shape from the shoulder to the hand, and the white fist is drawn
    // over its end.
    c.FillPolygon({{5, top + 17.0}, {9, top + 17.0}, {handX + 3.0, double(handY)}, {handX - 1.0, double(handY)}}, shirt);
    c.FillEllipse(handX + 1, handY, 2.2, 2.2, WHITE);
    c.FillEllipse(13, top + 10.5, 6.5, 5.5, SKIN);
    c.FillRect(15, top + 6, 6, 4, hair);
    c.Set(10, top + 9, BLACK), c.Set(10, top + 10, BLACK);
    c.FillEllipse(7.5, top + 11, 2, 2, SKIN);
    c.FillRect(6, top + 13, 8, 2, hair);  // moustache
    c.FillRect(7, top + 1, 14, 6, shirt);  // cap
    c.FillRect(2, top + 5, 9, 2, Shade(shirt, 0.75));
}

void DrawExplosion(Canvas& c, int frame, int frames, GenRandom& random)
{
    double cx = c.width / 2.0, cy = c.height / 2.0;
    // grow rises from 0.45 + 0.55 / frames at frame 0 to exactly 1 at the last frame, and late
    // runs from 0 to 1. For example, 3 frames give a grow of 0.63, 0.82 and 1.0 and a late of 0,
    // 0.5 and 1.
    double grow = 0.45 + 0.55 * (frame + 1) / frames, late = double(frame) / std::max(1, frames - 1);
    double rx = (cx - 0.5) * grow, ry = (cy - 0.5) * grow;
    // One random phase per cell, so cells of one explosion get different lobes. It is drawn before
    // the pixel loop, so each cell takes one value from the shared sequence.
    double lobes = 0.6 + random.Unit();
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            // The boundary radius wobbles with angle by up to 0.16 around 0.84, which gives the
            // ragged edge.
            double angle = std::atan2(dy, dx), edge = 0.84 + 0.1 * std::sin(5 * angle + frame + lobes) +
                                                        0.06 * std::sin(9 * angle + 2 * frame);
            // d is the distance from the centre relative to that wobbling edge, so d <= 1 is
            // inside the blast.
            double d = std::sqrt(dx * dx + dy * dy) / edge;
            if (d > 1.0) continue;
            // Colour bands by d. The two inner bands shrink as late grows, so the core cools over
            // the frames.
            Colour col = d < 0.35 - 0.2 * late ? Colour{255, 250, 205}
                         : d < 0.6 - 0.1 * late ? Colour{255, 210, 60}
                         : d < 0.85            ? ORANGE
                                               : Colour{195, 50, 20};
            // Once more than 60% of the way through, the centre turns grey.
            if (late > 0.6 && d < 0.45) col = Colour{110, 105, 100};  // smoke in the burnt-out centre
            c.Set(x, y, col);
        }
}

// ---- Pictures by kind

void DrawFlier(Canvas& c, int frame, int variant)
{
    static const Colour kBody[3] = {{60, 170, 60}, {230, 130, 30}, {60, 110, 220}};
    // Wing tip offsets from row 17 for the four wing frames, where negative values raise the tip.
    static const int kTip[4] = {-15, -7, 8, -7};
    // variant picks one of three body colours, and the wings are a darker shade of it.
    Colour body = kBody[variant % 3], wing = Shade(body, 0.7);
    c.Line(13, 26, 12, 31, ORANGE), c.Line(18, 26, 19, 31, ORANGE);
    c.FillEllipse(16, 19, 8.5, 7, body);
    c.FillEllipse(9, 15, 5, 5, body);
    c.FillPolygon({{4.5, 13.5}, {0, 16}, {4.5, 18.5}}, YELLOW);
    c.FillRect(7, 12, 3, 3, WHITE), c.Set(7, 13, BLACK);
    c.FillPolygon({{13, 17}, {23, 17}, {25, 17.0 + kTip[frame % 4]}}, wing);
    c.FillPolygon({{24, 18}, {30, 15}, {30, 22}}, wing);  // tail
}

void DrawHomingEnemy(Canvas& c, int frame, int variant)
{
    Colour body = variant ? Colour{200, 50, 40} : Colour{40, 170, 170}, fin = Shade(body, 0.65);
    // Tail fin spread per frame, going out and back over five frames.
    static const int kTail[5] = {0, 2, 4, 2, 0};
    int t = kTail[frame % 5];
    c.FillPolygon({{21, 13}, {28.5, 3.0 + t}, {28.5, 23.0 - t}}, fin);
    c.FillPolygon({{10, 6}, {17, 1.0 + t / 2.0}, {20, 7}}, fin);
    c.FillEllipse(13, 13, 10.5, 8, body);
    c.FillEllipse(13, 16, 7, 3.5, Mix(body, WHITE, 0.35));
    c.FillRect(6, 9, 4, 4, WHITE), c.FillRect(6, 10, 2, 2, BLACK);
    c.Line(3, 15, 8, 16, BLACK);
}

void DrawBulletEnemy(Canvas& c, int frame)
{
    Colour body{30, 30, 38};
    c.FillEllipse(10, 9.5, 9, 7.5, body);
    c.FillRect(10, 2, 21, 16, body);
    c.FillRect(30, 3, 4, 14, Colour{70, 70, 85});
    c.FillRect(12, 11, 14, 2, Colour{80, 80, 95});  // arm band
    c.FillEllipse(11, 7, 3, 3, WHITE), c.FillRect(10, 6, 2, 3, BLACK);
    for (int i = 0; i < 3; ++i) {
        // frame 0 draws small smoke puffs, and any other frame draws larger ones, shifted right by
        // the frame number.
        double r = frame ? 2.5 + i * 0.4 : 1.5 + i * 0.3;
        c.FillEllipse(35.5 + i * 1.4 + frame, 5.5 + i * 4, r, r, Colour{180, 180, 185});
    }
}

void DrawScreen(Canvas& c, const MediaImage& image, GenRandom& random)
{
    // A null label is treated as empty.
    std::string label = image.label ? image.label : "";
    auto starField = [&](int count) {
        // Stars are kept to the top three quarters of the screen, and every fifth one is yellow.
        for (int i = 0; i < count; ++i) c.Set(random.Below(c.width), random.Below(c.height * 3 / 4), i % 5 ? WHITE : YELLOW);
    };
    switch (image.variant) {
    case 0:  // menu: night sky, hills, a panel behind the three lines
        c.VerticalGradient({10, 15, 50}, {30, 60, 120});
        starField(90);
        for (int x = 0; x < c.width; ++x) {
            // The hill line is 218 plus two sine waves, so its top stays within 12 rows of 218.
            // The hills are filled down to the bottom.
            int top = static_cast<int>(218 + 8 * std::sin(x * 2 * PI / 160) + 4 * std::sin(x * 2 * PI / 55));
            c.FillRect(x, top, 1, c.height - top, Colour{15, 35, 45});
        }
        c.FillRect(24, 134, 160, 84, Colour{15, 25, 60});
        c.FrameRect(24, 134, 160, 84, Colour{90, 140, 220});
        break;
    case 1:  // game over
        c.VerticalGradient({70, 5, 5}, {10, 0, 0});
        // Dark lines every 4 rows over the gradient.
        for (int y = 0; y < c.height; y += 4) c.FillRect(0, y, c.width, 1, Colour{45, 0, 0});
        c.CentredText(label, 50, 4, YELLOW, BLACK, 2);
        break;
    case 2: {  // splash
        c.VerticalGradient({10, 20, 60}, {60, 120, 200});
        starField(70);
        c.CentredText(label, 40, 4, YELLOW, Colour{60, 20, 0}, 2);
        Canvas ship(61, 34);
        DrawHeroShip(ship, 3);
        c.Blit(ship, 99, 100, 2);
        c.CentredText("PRESS X", 210, 1, WHITE, BLACK);
        break;
    }
    case 3: {  // sponsor: the label in centred lines that fit
        c.VerticalGradient({5, 5, 8}, {35, 35, 45});
        std::vector<std::string> lines;
        std::string line, word;
        // Word wrap. The loop runs one past the end so the last word is flushed, with i == size
        // acting like a space.
        for (size_t i = 0; i <= label.size(); ++i) {
            if (i < label.size() && label[i] != ' ') { word += label[i]; continue; }
            std::string candidate = line.empty() ? word : line + " " + word;
            // A word is added to the current line unless the result would exceed the width less 20
            // at scale 3, in which case the line is closed. A word alone on a line is never split,
            // even if it is too wide.
            if (!line.empty() && TextWidth(candidate, 3) > c.width - 20) lines.push_back(line), candidate = word;
            line = candidate, word.clear();
        }
        // The last line is always pushed, so an empty label yields one empty line, which draws
        // nothing.
        lines.push_back(line);
        // Lines are 30 rows apart, and the block is shifted up by 15 rows per line. For example,
        // two lines print at rows 70 and 100.
        int y = 100 - static_cast<int>(lines.size()) * 15;
        for (const std::string& text : lines) c.CentredText(text, y, 3, WHITE, Colour{60, 60, 80}), y += 30;
        c.CentredText("PRESS X", 210, 1, Colour{180, 180, 190}, BLACK);
        break;
    }
    default: {  // the end: sunset over the sea
        c.VerticalGradient({250, 170, 80}, {60, 40, 110});
        c.FillEllipse(160, 150, 40, 40, Colour{255, 235, 150});
        // The sea starts at row 160 and darkens over 80 rows.
        for (int y = 160; y < c.height; ++y)
            c.FillRect(0, y, c.width, 1, Mix(Colour{30, 60, 120}, Colour{10, 25, 60}, (y - 160) / 80.0));
        // Reflection strokes every 6 rows, alternately shifted by 6 columns through y % 12, and
        // narrowing with depth. The first, at 166, is 77 pixels wide.
        for (int y = 166; y < 214; y += 6) c.FillRect(120 + (y % 12), y, 80 - (y - 160) / 2, 1, Colour{230, 190, 120});
        c.CentredText(label, 24, 4, WHITE, Colour{90, 30, 10}, 2);
        c.CentredText("THANK YOU FOR PLAYING", 222, 1, WHITE, BLACK);
        break;
    }
    }
}

// Wavy silhouettes of a backdrop layer; heights repeat every 960 pixels.
double Ridge(int x, double base, const double (&waves)[3][3])
{
    double y = base;
    for (const auto& wave : waves) y += wave[0] * std::sin(2 * PI * x * wave[1] / 960.0 + wave[2]);
    return y;
}

void DrawMountains(Canvas& c)
{
    static const double kWaves[3][3] = {{35, 3, 0}, {18, 7, 1.3}, {8, 13, 0.5}};
    for (int x = 0; x < c.width; ++x) {
        double top = Ridge(x, 140, kWaves);
        // The column is shaded when the next column's ground sits lower on screen, that is, where
        // the surface falls away to the right.
        bool shadow = Ridge(x + 1, 140, kWaves) > top;
        for (int y = static_cast<int>(top); y < c.height; ++y) {
            Colour rock = shadow ? Colour{75, 85, 115} : Colour{100, 110, 140};
            // Snow only on columns whose top is above row 122, and only in their first 7 rows.
            if (top < 122 && y < top + 7) rock = Colour{235, 240, 250};  // snow on the high peaks
            c.Set(x, y, rock);
        }
    }
}

void DrawBushes(Canvas& c, GenRandom& random)
{
    c.FillRect(0, 222, c.width, 18, Colour{45, 100, 40});
    for (int i = 0; i < 30; ++i) {
        // Thirty bushes about 32 pixels apart span the 960-wide layer. A random offset and radius
        // come from the shared sequence for each one.
        double x = i * 32 + random.Below(16), r = 10 + random.Below(14);
        // Each bush is a dark, slightly wider mound, with a lighter highlight drawn up and left of
        // its centre.
        c.FillEllipse(x, 224, r + 3, r, Colour{40, 120, 45});
        c.FillEllipse(x - r / 3, 224 - r / 3, r / 2, r / 2.5, Colour{90, 175, 70});
    }
}

void DrawDunes(Canvas& c, int variant)
{
    static const double kWaves[3][3][3] = {{{14, 2, 0}, {8, 5, 0.7}, {3, 11, 2}},
                                           {{18, 3, 1}, {7, 6, 2.1}, {3, 9, 0.3}},
                                           {{20, 4, 2}, {9, 7, 0.4}, {2, 15, 1}}};
    static const double kBase[3] = {200, 172, 146};
    static const Colour kSand[3] = {{220, 170, 90}, {230, 190, 110}, {240, 210, 150}};
    for (int x = 0; x < c.width; ++x) {
        // variant indexes all three tables, so it must be 0, 1 or 2. DrawCell passes variant % 3.
        double top = Ridge(x, kBase[variant], kWaves[variant]);
        bool shadow = Ridge(x + 1, kBase[variant], kWaves[variant]) > top;
        for (int y = static_cast<int>(top); y < c.height; ++y) {
            Colour sand = shadow ? Shade(kSand[variant], 0.85) : kSand[variant];
            // Ripples are rows 4 below the crest and then every 9 rows, darkened in alternating
            // 3-column groups.
            if ((y - static_cast<int>(top)) % 9 == 4 && (x / 3) % 2) sand = Shade(sand, 0.9);  // ripples
            c.Set(x, y, sand);
        }
    }
}

void DrawStorm(Canvas& c, int variant, GenRandom& random)
{
    // A nonzero variant is the heavy storm with 700 streaks, and zero is light rain with 120.
    int count = variant ? 700 : 120;
    for (int i = 0; i < count; ++i) {
        int x = random.Below(c.width), y = random.Below(c.height), length = 6 + random.Below(10);
        Colour streak = random.Below(3) ? Colour{190, 200, 215} : WHITE;
        // Streaks slant down and left, length rows tall and half as wide.
        c.Line(x, y, x - length / 2, y + length, streak);
    }
}

void DrawAsciiBackdrop(Canvas& c, GenRandom& random)
{
    c.Fill(Colour{0, 18, 6});
    // Character cells are 6 by 10 pixels, so partial cells at the right and bottom edges are left
    // blank.
    for (int row = 0; row < c.height / 10; ++row)
        for (int col = 0; col < c.width / 6; ++col) {
            // Some cells are skipped at random. The skip test, the glow and the glyph each draw
            // from the shared sequence, so reordering these calls changes the whole picture.
            if (random.Below(5) == 0) continue;
            double glow = 0.35 + 0.65 * random.Unit();
            // A fixed diagonal pattern of cells always glows at full strength, whatever the random
            // draw.
            if ((col * 7 + row) % 23 == 0) glow = 1.0;
            // Glyphs are picked from the font table itself, so every picked glyph can be drawn.
            char ch = kFont[random.Below(FONT_SIZE)].ch;
            c.Text(std::string(1, ch), col * 6, row * 10 + 1, 1, Mix(Colour{0, 40, 10}, Colour{120, 255, 140}, glow));
        }
}

void DrawCredits(Canvas& c)
{
    static const char* const kLines[] = {
        "RUCKUS_ACE", "", "A SIDE-SCROLLING SHOOTER", "", "GAME DESIGN", "THE RUCKUS TEAM", "",
        "PROGRAMMING", "THE RUCKUS TEAM", "", "RUNTIME", "THE BASIC ENGINE CREW", "", "GRAPHICS",
        "THE MEDIA GENERATOR", "", "SOUND", "SYNTHESISED KICK", "AND EXPLOSION", "", "MUSIC",
        "STRAW FIELDS", "CHIPTUNED", "BLEEPBLOOP", "", "TESTING", "EVERY FRAME, EXACTLY", "", "SPECIAL THANKS",
        "YOU, THE PILOT", "", "", "THANK YOU FOR PLAYING!", "", "THE END",
    };
    // Lines stand 46 rows apart from row 80, and blank entries advance too. The 35 entries put the
    // last one at row 80 + 34 * 46 = 1644.
    int y = 80;
    // A blank entry makes the next text line a heading. The flag starts true, so the first line
    // also counts as one, but the title check below takes priority.
    bool heading = true;
    for (const char* line : kLines) {
        std::string text = line;
        if (text.empty()) {
            heading = true;
        } else {
            // The line at row 80 and "THE END" are titles, drawn at scale 3 in yellow. Other lines
            // after a blank are headings in light blue, and the rest are white.
            bool title = y == 80 || text == "THE END";
            int scale = title ? 3 : 2;
            Colour colour = title ? YELLOW : heading ? Colour{120, 210, 255} : WHITE;
            c.CentredText(text, y, scale, colour, BLACK);
            heading = false;
        }
        y += 46;
    }
}

void DrawBossTwo(Canvas& c, int frame)
{
    Colour olive{100, 120, 70}, darkOlive{75, 95, 55}, tread{50, 50, 55};
    c.FillEllipse(36, 13, 12, 8, darkOlive);
    c.FillRect(33, 3, 6, 3, darkOlive);
    c.Line(44, 7, 48, 0, Colour{60, 60, 60});
    c.FillPolygon({{8, 28}, {59, 28}, {55, 16}, {12, 16}}, olive);
    DrawStar(c, 32, 22, 4, 1.6, 0, WHITE);
    c.FillEllipse(32, 33, 28, 5.5, tread);
    for (int x = 10; x <= 54; x += 11) c.FillEllipse(x, 33, 3.5, 3.5, Colour{120, 120, 125});
    // The tread marks shift 2 columns per frame and repeat every 3 frames, since the offset is
    // (frame * 2) % 6.
    for (int x = 6 + (frame * 2) % 6; x < 58; x += 6) c.FillRect(x, 28, 2, 1, Colour{90, 90, 95});
}

void DrawLastBoss(Canvas& c, int frame)
{
    Colour steel{150, 160, 180}, armour{80, 90, 120}, joint{55, 60, 80};
    c.FillRect(18, 82, 14, 26, armour), c.FillRect(38, 82, 14, 26, armour);
    c.FillRect(14, 106, 20, 8, joint), c.FillRect(36, 106, 20, 8, joint);
    c.FillRect(54, 34, 10, 38, armour), c.FillRect(54, 70, 10, 6, joint);  // back arm
    c.FillRect(12, 32, 46, 50, armour);
    c.FillRect(18, 40, 34, 22, steel);
    c.Text("ABC", 19, 47, 2, Colour{230, 190, 30});
    c.FillRect(18, 4, 34, 27, steel);
    c.FillRect(22, 14, 14, 5, RED);
    c.Line(35, 4, 38, 0, joint);
    // frame 0 hangs the arm down, and any other frame raises it holding a letter card.
    if (frame == 0) {
        c.FillRect(2, 34, 10, 38, armour);
        c.FillRect(1, 72, 12, 7, joint);
    } else {  // arm raised forward with a letter ready
        // The raised arm is thirteen overlapping discs running up and slightly left from the
        // shoulder.
        for (int k = 0; k <= 12; ++k) c.FillEllipse(8 - k * 0.25, 40 - k * 2.0, 4.5, 4.5, armour);
        c.FillRect(0, 2, 12, 14, Colour{245, 235, 200});
        c.Text("Z", 4, 5, 1, Colour{150, 20, 20});
    }
}

void DrawEndingFrame(Canvas& c, int frame)
{
    Canvas ship(61, 34);
    DrawHeroShip(ship, 1 + frame % 7);
    // The ship moves 45 pixels right per frame from x = -20 and bobs up to 15 rows about row 110.
    int x = -20 + frame * 45, y = 110 + static_cast<int>(std::lround(15 * std::sin(frame * 0.9)));
    // Six small stars trail behind the ship at 14-pixel steps, alternating in height and turning
    // 20 degrees apart.
    for (int i = 1; i <= 6; ++i) DrawStar(c, x + 10 - i * 14, y + 34 + (i % 2) * 6, 3, 1.3, i * 20, YELLOW);
    // Drawn at scale 2, the ship covers 122 by 68 pixels, and the cell's magenta stays
    // see-through.
    c.Blit(ship, x, y, 2);
    static const Colour kBurst[4] = {{255, 220, 40}, {90, 220, 255}, {120, 255, 120}, {255, 140, 40}};
    // The burst hops to a new place each frame, and its radius cycles through 6, 9 and 12.
    double bx = 40 + (frame * 97) % 240, by = 30 + (frame * 53) % 60, radius = 6 + 3 * (frame % 3);
    for (int ray = 0; ray < 12; ++ray) {
        double a = ray * PI / 6;
        // Twelve rays run from 40% of the radius out to the full radius, and the colour cycles
        // every four frames.
        c.Line(static_cast<int>(bx + radius * 0.4 * std::cos(a)), static_cast<int>(by + radius * 0.4 * std::sin(a)),
               static_cast<int>(bx + radius * std::cos(a)), static_cast<int>(by + radius * std::sin(a)), kBurst[frame % 4]);
    }
}

void DrawConfetti(Canvas& c, GenRandom& random)
{
    static const Colour kPaper[7] = {{230, 40, 40}, {255, 220, 40}, {60, 200, 80}, {60, 200, 230},
                                     {60, 90, 230}, {250, 150, 40}, {250, 250, 250}};
    for (int i = 0; i < 650; ++i) {
        // Each piece is 3 by 2 or 2 by 3 at random. Position, size and colour all come from the
        // shared sequence.
        bool wide = random.Below(2);
        c.FillRect(random.Below(c.width), random.Below(c.height), wide ? 3 : 2, wide ? 2 : 3, kPaper[random.Below(7)]);
    }
}

// One cell (or the whole picture) of `image`.
void DrawCell(Canvas& c, const MediaImage& image, int frame, GenRandom& random)
{
    // Never below 1, so the trooper and explosion math have a non-zero cell count even for still
    // pictures.
    int frames = std::max(1, image.cellCount);
    switch (image.art) {
    case MediaArt::HeroShip: DrawHeroShip(c, frame); break;
    case MediaArt::HeroShot:
        c.FillEllipse(4, 4, 3.6, 3.6, Colour{255, 200, 40});
        c.FillEllipse(4, 4, 1.8, 1.8, WHITE);
        break;
    case MediaArt::Flier: DrawFlier(c, frame, image.variant); break;
    case MediaArt::Hearts:
        // variant is how many of the three hearts are filled red. The rest are grey.
        for (int i = 0; i < 3; ++i)
            DrawHeart(c, i * 16 + 2, 1, 12, 10, i < image.variant ? Colour{220, 30, 40} : Colour{70, 70, 80});
        break;
    case MediaArt::Sky:
        c.VerticalGradient({40, 90, 190}, {170, 210, 245});
        // Eight clouds about 120 pixels apart across the 960-wide layer. Each is four puffs that
        // alternate in colour and height.
        for (int i = 0; i < 8; ++i) {
            double x = 60 + i * 120 + random.Below(40), y = 20 + random.Below(90);
            for (int k = 0; k < 4; ++k)
                c.FillEllipse(x + k * 12 - 18, y - (k % 2) * 5, 14, 8, k % 2 ? WHITE : Colour{225, 232, 245});
        }
        break;
    case MediaArt::Mountains: DrawMountains(c); break;
    case MediaArt::Bushes: DrawBushes(c, random); break;
    case MediaArt::StoneBlock:
        c.Fill(Colour{130, 130, 140});
        c.FillRect(0, 0, 17, 1, Colour{185, 185, 195}), c.FillRect(0, 0, 1, 17, Colour{185, 185, 195});
        c.FillRect(0, 16, 17, 1, Colour{75, 75, 85}), c.FillRect(16, 0, 1, 17, Colour{75, 75, 85});
        c.FillRect(1, 8, 15, 1, Colour{90, 90, 100});
        c.FillRect(8, 1, 1, 7, Colour{90, 90, 100}), c.FillRect(4, 9, 1, 7, Colour{90, 90, 100});
        c.FillRect(12, 9, 1, 7, Colour{90, 90, 100});
        break;
    case MediaArt::QuestionBox:
        c.Fill(Colour{230, 170, 40});
        c.FrameRect(0, 0, 17, 17, Colour{120, 70, 10});
        // Dark corner studs, set one pixel in from each corner.
        for (int p : {2, 14}) c.Set(p, 2, Colour{120, 70, 10}), c.Set(p, 14, Colour{120, 70, 10});
        // The label is drawn first one pixel down and right in brown as a shadow, then in white on
        // top.
        c.Text(image.label, 7, 6, 1, Colour{120, 70, 10});
        c.Text(image.label, 6, 5, 1, WHITE);
        break;
    case MediaArt::FallingEnemy:
        for (int k = 0; k < 8; ++k) {
            double a = k * PI / 4;
            c.Line(11, 24, static_cast<int>(11.5 + 11 * std::cos(a)), static_cast<int>(24.5 + 11 * std::sin(a)),
                   Colour{150, 150, 160});
        }
        c.FillEllipse(11.5, 24.5, 9, 9, Colour{70, 70, 85});
        c.FillRect(6, 21, 4, 3, RED), c.FillRect(13, 21, 4, 3, RED);
        c.FillRect(8, 28, 7, 1, BLACK);
        c.Line(11, 15, 15, 6, Colour{140, 100, 50});
        DrawStar(c, 16, 4, 4, 1.7, 0, YELLOW);
        break;
    case MediaArt::HomingEnemy: DrawHomingEnemy(c, frame, image.variant); break;
    case MediaArt::BulletEnemy: DrawBulletEnemy(c, frame); break;
    // An animated explosion uses its own cell index. A still one, with no cells, shows the frame
    // numbered by variant out of a 3-frame sequence.
    case MediaArt::Explosion: DrawExplosion(c, image.cellCount ? frame : image.variant, image.cellCount ? frames : 3, random); break;
    // Cells 0 and 1 alternate the arm between down and forward with the stride, and cell 2 raises
    // it fully.
    case MediaArt::BossOneAttack: DrawBossOneBody(c, 0, frame == 2 ? 2 : frame % 2, frame % 2); break;
    case MediaArt::BossOne: DrawBossOneBody(c, 0, 0, 0); break;
    case MediaArt::BossOneThrow: {
        // t runs 0 to 1 across the cells, and lift peaks mid-throw. For example, 5 cells give arm
        // poses 0, 2, 2, 2, 0, and the object rises to row 4 at the middle.
        double t = frame / double(frames - 1), lift = std::sin(PI * t);
        DrawBossOneBody(c, 20, lift > 0.5 ? 2 : lift > 0.2 ? 1 : 0, 0);
        double ox = 6 - 4 * t, oy = 28 - 24 * lift;
        // variant chooses what is thrown: a bomb, a spinning star or a coin.
        if (image.variant == 0) DrawBomb(c, ox + 1, oy + 2, 4);
        else if (image.variant == 1) DrawStar(c, ox + 1, oy, 5, 2.2, frame * 12, YELLOW);
        else DrawCoin(c, ox + 1, oy, 4);
        break;
    }
    case MediaArt::Screen: DrawScreen(c, image, random); break;
    case MediaArt::Star:
        DrawStar(c, 7.5, 7.5, 7.4, 3, frame * 9, Colour{230, 150, 20});
        DrawStar(c, 7.5, 7.5, 5.5, 2.2, frame * 9, YELLOW);
        break;
    case MediaArt::Logo:
        c.FillRect(0, 18, 240, 56, Colour{20, 30, 80});
        c.FillRect(0, 18, 240, 2, YELLOW), c.FillRect(0, 72, 240, 2, YELLOW);
        c.FillRect(10, 63, 220, 3, RED);
        c.CentredText(image.label, 28, 4, YELLOW, Colour{60, 20, 0});
        c.FillPolygon({{96, 80}, {144, 80}, {120, 89}}, RED);
        break;
    case MediaArt::StageTitle: c.CentredText(image.label, 100, 5, WHITE, Colour{20, 30, 90}, 2); break;
    case MediaArt::Tile:
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) c.Set(x, y, (x / 4 + y / 4) % 2 ? Colour{40, 60, 120} : Colour{60, 90, 160});
        break;
    case MediaArt::Cursor:
        c.FillRect(0, 3, 9, 4, YELLOW);
        c.FillPolygon({{8, 0}, {16, 5}, {8, 10}}, YELLOW);
        c.FillRect(0, 6, 9, 1, Colour{160, 110, 10});
        break;
    case MediaArt::MenuLine:
        if (image.variant == 1) {  // pause title on its own panel
            c.Fill(Colour{20, 30, 70});
            c.FrameRect(0, 0, c.width, c.height, Colour{120, 170, 255});
            c.FrameRect(2, 2, c.width - 4, c.height - 4, Colour{20, 30, 70});
            // The panel's four corner pixels are set back to magenta, the colour Blit leaves out,
            // which rounds the frame.
            c.FillRect(0, 0, 1, 1, MAGENTA), c.FillRect(c.width - 1, 0, 1, 1, MAGENTA);
            c.FillRect(0, c.height - 1, 1, 1, MAGENTA), c.FillRect(c.width - 1, c.height - 1, 1, 1, MAGENTA);
            c.CentredText(image.label, 8, 2, YELLOW, BLACK);
        } else {
            c.Text(image.label, 3, 4, 2, Colour{30, 30, 60});  // shadow
            c.Text(image.label, 2, 3, 2, WHITE);
        }
        break;
    case MediaArt::Coin: DrawCoin(c, 6, 6, 6); break;
    case MediaArt::DesertSky:
        c.VerticalGradient({110, 170, 230}, {250, 220, 160});
        c.FillEllipse(700, 60, 26, 26, Colour{255, 245, 200});
        for (int y = 170; y < 240; y += 7) c.FillRect(0, y, c.width, 1, Colour{250, 228, 175});
        break;
    case MediaArt::Dunes: DrawDunes(c, image.variant % 3); break;
    case MediaArt::Soldier:
    case MediaArt::Gunner:
    case MediaArt::RocketSoldier: {
        static const Colour kUniform[4] = {{70, 110, 50}, {170, 150, 90}, {110, 110, 120}, {170, 50, 40}};
        int weapon = image.art == MediaArt::Soldier ? 0 : image.art == MediaArt::Gunner ? 1 : 2;
        // A rocket soldier with variant 2 takes the fourth, red uniform. Other types pick by
        // variant, and the gunner is limited to the first three.
        int colour = image.art == MediaArt::RocketSoldier && image.variant == 2 ? 3 : image.variant % 4;
        if (image.art == MediaArt::Gunner) colour = image.variant % 3;
        // Only gunners and rocket soldiers with exactly 3 cells kneel. Soldiers always stand.
        bool kneel = image.art != MediaArt::Soldier && frames == 3;
        DrawTrooper(c, frame, frames, kUniform[colour], weapon, kneel);
        break;
    }
    case MediaArt::Storm: DrawStorm(c, image.variant, random); break;
    case MediaArt::Rocket:
        c.FillRect(3, 0, 6, 3, Colour{170, 170, 180});
        c.FillRect(0, 1, 3, 1, RED), c.FillRect(2, 0, 1, 3, RED);
        c.FillRect(8, 0, 2, 1, Colour{90, 90, 100}), c.FillRect(8, 2, 2, 1, Colour{90, 90, 100});
        c.FillRect(10, 0, 2, 3, frame ? YELLOW : ORANGE);
        break;
    case MediaArt::AsciiBackdrop: DrawAsciiBackdrop(c, random); break;
    case MediaArt::Ghost: {
        Colour green{60, 230, 90};
        c.FillEllipse(14.5, 13, 12, 12, green);
        c.FillRect(3, 13, 24, 19, green);
        for (int x = 3; x < 27; ++x)
            c.FillRect(x, 32, 1, 2 + static_cast<int>(std::lround(2 + 2 * std::sin(x * 0.8 + frame * 2.1))), green);
        c.FillRect(7, 10, 4, 5, BLACK), c.FillRect(15, 10, 4, 5, BLACK);
        c.Text("01", 9, 20, 1, Colour{20, 140, 50});
        break;
    }
    case MediaArt::Jelly: {
        Colour cyan{60, 200, 230};
        c.FillEllipse(16.5, 16, 15.5, 14, cyan);
        // Repaints the lower half of the ellipse magenta so only the dome is left, and the
        // tentacles are drawn over that.
        c.FillRect(0, 16, 33, 14, MAGENTA);  // only the bell's dome stays
        c.FillRect(2, 15, 29, 2, Shade(cyan, 0.7));
        for (int k = 0; k < 5; ++k)
            for (int y = 17; y < 42; ++y)
                c.FillRect(static_cast<int>(5 + k * 5 + std::lround(2 * std::sin(y * 0.45 + frame * 2.1 + k))), y, 2, 1,
                           Shade(cyan, 0.8));
        c.FillRect(10, 8, 3, 3, BLACK), c.FillRect(19, 8, 3, 3, BLACK);
        break;
    }
    case MediaArt::Mite:
        for (int k = 0; k < 3; ++k) c.Line(1, 5 + k * 2, 9, 5 + k * 2, Colour{90, 50, 10});
        c.FillEllipse(5, 7, 3.5, 4, Colour{240, 140, 30});
        c.Line(3, 3, 1, 0, Colour{90, 50, 10}), c.Line(6, 3, 8, 0, Colour{90, 50, 10});
        c.Set(3, 5, BLACK), c.Set(6, 5, BLACK);
        break;
    case MediaArt::Saucer:
        c.FillEllipse(26, 10, 10, 8, Colour{120, 200, 230});
        c.FillEllipse(26, 15, 25.5, 6, Colour{160, 165, 175});
        c.FillRect(3, 17, 46, 2, Colour{100, 105, 115});
        c.FillRect(0, 18, 6, 2, Colour{60, 60, 70});  // gun
        for (int i = 0; i < 5; ++i) c.FillRect(7 + i * 9, 14, 3, 2, (i + frame) % 3 ? Colour{120, 30, 20} : YELLOW);
        break;
    case MediaArt::HeartItem: {
        // The heart grows one pixel per cell and is offset by (7 - size) / 2 to stay centred. For
        // example, size 5 sits 1 pixel in.
        int size = 4 + frame;  // pulses; cell 2 is the full heart
        DrawHeart(c, (7 - size) / 2, (7 - size) / 2, size, size, Colour{230, 30, 50});
        break;
    }
    case MediaArt::SpreadItem:
        c.Fill(Colour{40, 90, 200});
        c.FrameRect(0, 0, 17, 17, Colour{200, 220, 255});
        for (int dy : {-4, 0, 4}) {
            c.Line(4, 8, 12, 8 + dy, WHITE);
            c.FillRect(12, 7 + dy, 2, 2, YELLOW);
        }
        break;
    case MediaArt::Fireball:
        for (int x = 5; x < 9; ++x) c.Set(x, 2 + (x + frame) % 3, x % 2 ? ORANGE : RED);
        c.FillEllipse(3.5, 3.5, 3.5, 3.5, ORANGE);
        c.FillEllipse(3, 3.5, 1.8, 1.8, YELLOW);
        break;
    case MediaArt::EnemyShot:
        c.FillRect(0, 1, 9, 1, Colour{120, 255, 120});
        c.FillRect(1, 0, 5, 1, Colour{40, 150, 60}), c.FillRect(1, 2, 5, 1, Colour{40, 150, 60});
        c.FillRect(0, 1, 2, 1, WHITE);
        break;
    case MediaArt::Bullet:
        c.FillEllipse(4, 4, 3.6, 3.6, Colour{60, 60, 70});
        c.FillRect(2, 2, 2, 1, Colour{180, 180, 190});
        break;
    case MediaArt::Credits: DrawCredits(c); break;
    case MediaArt::BossTwo: DrawBossTwo(c, frame); break;
    case MediaArt::BossTwoGun:
        c.FillRect(2, 3, 18, 4, Colour{70, 75, 70});
        c.FillRect(0, 2, 3, 6, Colour{50, 52, 50});
        c.FillRect(18, 1, 6, 9, Colour{100, 120, 70});
        break;
    case MediaArt::LastBoss: DrawLastBoss(c, frame); break;
    case MediaArt::Letter:
        c.Fill(Colour{245, 235, 200});
        c.FrameRect(0, 0, 10, 12, Colour{90, 50, 20});
        c.Text(image.label, 3, 3, 1, Colour{150, 20, 20});
        break;
    case MediaArt::LetterBox:
        c.Fill(Colour{150, 100, 50});
        c.FrameRect(0, 0, 10, 12, Colour{80, 50, 20});
        c.Line(1, 1, 8, 10, Colour{80, 50, 20}), c.Line(8, 1, 1, 10, Colour{80, 50, 20});
        break;
    case MediaArt::EndingAnimation: DrawEndingFrame(c, frame); break;
    case MediaArt::Confetti: DrawConfetti(c, random); break;
    }
}

}  // namespace

std::vector<uint8_t> DrawMediaImage(const MediaImage& image)
{
    // The picture starts all magenta, so anything no cell draws over stays magenta.
    Canvas picture(image.width, image.height);
    // One random sequence, made from the file and variant, feeds every cell in turn. Cells
    // therefore differ from one another, and their order matters.
    GenRandom random(image.file, image.variant);
    if (IsAnimationImage(image)) {
        // Each cell is drawn on its own cell-sized canvas, so cell drawings clip at their own
        // edges and cannot spill into a neighbour.
        for (int frame = 0; frame < image.cellCount; ++frame) {
            Canvas cell(image.cellWidth, image.cellHeight);
            DrawCell(cell, image, frame, random);
            // Cells are laid left to right in one row, each cellWidth wide. The cell's magenta
            // pixels are skipped, which leaves the picture's magenta there.
            picture.Blit(cell, frame * image.cellWidth, 0);
        }
    } else {
        // Only 960-wide pictures wrap horizontally. Everything else is clipped at its edges.
        picture.wrapX = image.width == 960;  // backdrops: pieces stand 960 apart
        DrawCell(picture, image, 0, random);
    }
    // Moves the byte buffer out, 3 bytes per pixel, row by row from the top.
    return std::move(picture.rgb);
}
