// The 3D demo's scene through the program's commands: sprites from pixel arrays, objects built
// from code, saved and loaded back, a bundle, a shader slot, and one frame of drawing with
// lights, fog, cel shading, shadows and picking.
#include "tools/demo_scene3d.h"

#include <cmath>
#include <fstream>
#include <utility>

#include "core/basic_string.h"
#include "core/dim_array.h"
#include "render2d/graphics_commands.h"
#include "render3d/commands3d.h"
#include "render3d/object_commands.h"
#include "render3d/picking_commands.h"
#include "render3d/rainbows3d.h"

namespace demo3d {
namespace {

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

constexpr double PI = 3.14159265358979;
constexpr Vec LIGHT = {50, 120, 40};
constexpr Vec TARGET = {0, 5, 0};
constexpr int LIGHT_COLOUR = 0xF0F0FF;  // red in the low byte
constexpr int FOG_COLOUR = 0x403020;
constexpr double CUBE_HALF = 10;
constexpr double BALL_RADIUS = 12;

// Where each object stands and how it turns (degrees per second about y).
struct Placement {
    int object;
    Vec position;
    double turnRate;
};
constexpr Placement PLACES[] = {
    {CUBE_LOADED, {-30, CUBE_HALF, 10}, 30},
    {SHIP, {0, 25, -30}, 45},
    {BALL, {35, BALL_RADIUS, -5}, 0},
    {GEM, {-5, 18, 40}, 90},
};

const Placement& PlaceOf(int object)
{
    for (const Placement& p : PLACES) {
        if (p.object == object) return p;
    }
    return PLACES[0];
}

void Place(int object, double time)
{
    const Placement& p = PlaceOf(object);
    Move3D(p.position.x, p.position.y, p.position.z);
    Rotate3D(std::fmod(time * p.turnRate, 360.0), 0, 1, 0);
}

// A 16 x 16 sprite of two colours in squares of `cell` pixels (colours r | g << 8 | b << 16).
void MakeSprite(int sprite, int colourA, int colourB, int cell)
{
    DimArray<int> pixels;
    pixels.Dim(256, 0, 0, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool a = (x / cell + y / cell) % 2 == 0;
            pixels.At(y * 16 + x) = static_cast<int>(static_cast<unsigned>(a ? colourA : colourB) | 0xFF000000u);
        }
    }
    PixelArrayToSprite(pixels, sprite, 16, 16);
}

// Objects built from code hold strips; each triangle here is a strip of its own, its corners
// turned so that it is clockwise seen from outside (the side away from `inside`).
struct Corner {
    Vec p;
    double u, v;
};

class Builder {
public:
    Builder(int object, Vec inside) : inside_(inside) { StartObject3D(object); }
    ~Builder() { EndObject3D(); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void Triangle(Corner a, Corner b, Corner c, int colour)
    {
        Vec n = Cross(a.p - b.p, c.p - b.p);
        Vec centroid = (a.p + b.p + c.p) * (1.0 / 3);
        if (Dot(n, centroid - inside_) < 0) std::swap(b, c);
        if (!first_) NewStrip3D();
        first_ = false;
        for (const Corner& k : {a, b, c}) AddVertex3D(k.p.x, k.p.y, k.p.z, k.u, k.v, colour);
    }
    void Triangle(Vec a, Vec b, Vec c, int colour) { Triangle({a, 0, 0}, {b, 1, 0}, {c, 1, 1}, colour); }
    // Corners in order around the quad, the texture spread over it once.
    void Quad(Vec a, Vec b, Vec c, Vec d, int colour)
    {
        Corner ca{a, 0, 0}, cb{b, 1, 0}, cc{c, 1, 1}, cd{d, 0, 1};
        Triangle(ca, cb, cc, colour);
        Triangle(ca, cc, cd, colour);
    }

private:
    Vec inside_;
    bool first_ = true;
};

void BuildGround()
{
    Builder b(GROUND, {0, -1, 0});
    constexpr double H = 120;
    b.Quad({-H, 0, -H}, {H, 0, -H}, {H, 0, H}, {-H, 0, H}, 0xFFFFFF);
}

void BuildCube()
{
    Builder b(CUBE, {0, 0, 0});
    constexpr double H = CUBE_HALF;
    for (int axis = 0; axis < 3; ++axis) {
        for (double side : {-H, H}) {
            Vec c[4];
            for (int k = 0; k < 4; ++k) {
                double s = (k == 0 || k == 3) ? -H : H;
                double t = (k < 2) ? -H : H;
                double e[3];
                e[axis] = side;
                e[(axis + 1) % 3] = s;
                e[(axis + 2) % 3] = t;
                c[k] = {e[0], e[1], e[2]};
            }
            b.Quad(c[0], c[1], c[2], c[3], 0xFFFFFF);
        }
    }
}

void BuildBall()
{
    Builder b(BALL, {0, 0, 0});
    constexpr int BANDS = 12, SLICES = 24;
    auto at = [](int i, int j) {
        double theta = PI * i / BANDS, phi = 2 * PI * j / SLICES;
        return Vec{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)} * BALL_RADIUS;
    };
    for (int i = 0; i < BANDS; ++i) {
        // Two colours in bands, so the cel texture has a row for each.
        int colour = i < BANDS / 2 ? 0x3080F0 : 0x2050C0;
        for (int j = 0; j < SLICES; ++j) {
            if (i > 0) b.Triangle(at(i, j), at(i + 1, j), at(i, j + 1), colour);
            if (i < BANDS - 1) b.Triangle(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), colour);
        }
    }
}

// An octahedron: the bundle's hull and the shader's gem.
void BuildGem()
{
    Builder b(GEM, {0, 0, 0});
    constexpr double R = 10;
    Vec top{0, R, 0}, bottom{0, -R, 0};
    Vec ring[4] = {{R, 0, 0}, {0, 0, R}, {-R, 0, 0}, {0, 0, -R}};
    for (int k = 0; k < 4; ++k) {
        b.Triangle(top, ring[k], ring[(k + 1) % 4], 0xFFFFFF);
        b.Triangle(bottom, ring[k], ring[(k + 1) % 4], 0xFFFFFF);
    }
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

BasicString Text(const std::string& s) { return BasicString(s.c_str()); }

const char* const GEM_VERTEX =
    "#version 110\n"
    "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n";
const char* const GEM_FRAGMENT =
    "#version 110\n"
    "uniform float glow;\n"
    "void main() { gl_FragColor = vec4(0.2 * glow, 0.9, 0.3 + 0.7 * glow, 1.0); }\n";

const char* NameOf(int object)
{
    switch (object) {
        case CUBE_LOADED: return "CUBE";
        case SHIP: return "SHIP";
        case BALL: return "BALL";
        case GEM: return "GEM";
        default: return "";
    }
}

// Screen position of a world point, (-1, -1) when it does not project.
void ScreenOf(Vec p, double& x, double& y)
{
    double depth = 0;
    if (!WorldToScreen3D(p.x, p.y, p.z, x, y, depth)) x = y = -1;
}

Vec Normalised(Vec v)
{
    double length = std::sqrt(Dot(v, v));
    return length > 0 ? v * (1 / length) : v;
}

// The nearest pickable object in front along the ray through the screen position.
void Pick(const SceneInput& input, SceneOutput& out)
{
    if (input.mouseX < 0 || input.mouseY < 0) return;
    Vec nearPoint{}, farPoint{};
    if (!ScreenToWorld3D(input.mouseX, input.mouseY, 0, nearPoint.x, nearPoint.y, nearPoint.z)) return;
    if (!ScreenToWorld3D(input.mouseX, input.mouseY, 1, farPoint.x, farPoint.y, farPoint.z)) return;
    Vec direction = Normalised(farPoint - nearPoint);
    for (int object : PICKABLE) {
        Place(object, input.time);
        double d = RayDistance3D(object, 0, nearPoint.x, nearPoint.y, nearPoint.z, direction.x, direction.y, direction.z);
        if (d > 0 && (out.picked < 0 || d < out.pickDistance)) {
            out.picked = object;
            out.pickDistance = d;
            out.pickFace = LastHitFace3D();
        }
    }
}

void SceneLights()
{
    SetLight3D(0, LIGHT_COLOUR, LIGHT.x, LIGHT.y, LIGHT.z, 0, 0, 0, 120);  // a point light
    SetCameraLight3D(1, 0x303030);
}

}  // namespace

const std::vector<std::string>& BundleFiles()
{
    static const std::vector<std::string> files = {"ship.ddw", "hull.ddd", "hull.bmp"};
    return files;
}

void PrepareScene(const std::string& folder)
{
    MakeSprite(GROUND_SPRITE, 0x50A050, 0x408040, 4);
    MakeSprite(CUBE_SPRITE, 0x288CF0, 0xF0F0F0, 8);
    MakeSprite(HULL_SPRITE, 0xDC7840, 0xFFDCC8, 2);
    MakeSprite(GLOW_SPRITE, 0x3CE6FF, 0x3CE6FF, 16);
    BuildGround();
    BuildCube();
    BuildBall();
    BuildGem();
    SaveObject3D(Text(folder + "/cube.ddd"), CUBE);
    SaveObject3D(Text(folder + "/hull.ddd"), GEM);
    SaveSpriteToFile(Text(folder + "/hull.bmp"), HULL_SPRITE);
    WriteText(folder + "/ship.ddw",
              ";DDW\r\n[textures]\r\ncount=1\r\n1=hull.bmp\r\n[objects]\r\ncount=1\r\n1=hull.ddd\r\n1ta=1\r\n");
    WriteText(folder + "/gem.vert", GEM_VERTEX);
    WriteText(folder + "/gem.frag", GEM_FRAGMENT);
}

int LoadScene(const std::string& folder, const std::string& bundleName)
{
    LoadObject3D(Text(folder + "/cube.ddd"), CUBE_LOADED);
    LoadObject3D(Text(bundleName), SHIP);
    return LoadShader3D(SHADER_SLOT, Text(folder + "/gem.vert"), Text(folder + "/gem.frag"));
}

SceneOutput DrawScene(const SceneInput& input)
{
    SceneOutput out;
    const double t = input.time;

    // Camera on a slow orbit.
    Start3D(1, 1000, 45);
    double orbit = t * 0.1;
    SetCameraUp3D(0, 1, 0);
    SetCamera3D(130 * std::sin(orbit), 70, 130 * std::cos(orbit), TARGET.x, TARGET.y, TARGET.z);

    Pick(input, out);
    for (const Placement& p : PLACES) ScreenOf(p.position, out.screenX[p.object], out.screenY[p.object]);
    ScreenOf({-50, 0, 2}, out.shadowX, out.shadowY);
    ScreenOf({40, 0, 45}, out.openX, out.openY);

    SceneLights();
    SetFog3D(FOG_COLOUR, 0, 100, 600);

    // The ground, seen from both sides.
    SetCullMode3D(0);
    Move3D(0, 0, 0);
    SetTextures3D(GROUND_SPRITE, -1);
    DrawObject3D(GROUND, 0);

    SetCullMode3D(1);
    // The cube as loaded back from its file.
    Place(CUBE_LOADED, t);
    SetTextures3D(out.picked == CUBE_LOADED ? GLOW_SPRITE : CUBE_SPRITE, -1);
    DrawObject3D(CUBE_LOADED, 0);

    // The bundle binds its own texture; its texture slides.
    Place(SHIP, t);
    SetTextureOffset3D(std::fmod(t * 0.25, 1.0), 0);
    DrawObjectAnimated3D(SHIP, 0, 0, std::fmod(t, 1.0), 1);
    SetTextureOffset3D(0, 0);

    // The gem through the shader slot (the fixed pipeline when the slot is empty).
    SetTextures3D(out.picked == GEM ? GLOW_SPRITE : -1, -1);
    UseShader3D(SHADER_SLOT);
    SetShaderFloat3D(Text("glow"), 0.5 + 0.5 * std::sin(t * 3));
    Place(GEM, t);
    DrawObject3D(GEM, 0);
    UseShader3D(-1);

    // The ball cel-shaded with its outline; the outline leaves lighting off.
    SetLight3D(-2, LIGHT_COLOUR, LIGHT.x, LIGHT.y, LIGHT.z, 0, 0, 0, 1);
    SetTextures3D(out.picked == BALL ? GLOW_SPRITE : -1, -1);
    Place(BALL, t);
    DrawObject3D(BALL, 0);
    SetLight3D(-2, 0, 0, 0, 0, 0, 0, 0, 0);
    SceneLights();

    // A probe circling the ball, red while it touches it.
    Vec ball = PlaceOf(BALL).position;
    Vec probe = ball + Vec{std::cos(t), 0, std::sin(t)} * (BALL_RADIUS + 2 + 4 * std::sin(t * 0.7));
    Place(BALL, t);
    out.probeHitsBall = HitSphere3D(BALL, 0, 3, probe.x, probe.y, probe.z);
    Move3D(0, 0, 0);
    DrawDot3D(probe.x, probe.y, probe.z, 6, out.probeHitsBall ? 0x0000FF : 0x00FF00);

    // A billboard and the labels.
    Move3D(0, 0, 0);
    DrawSprite3D(GLOW_SPRITE, -55, 35, -20, 1);
    ScreenOf({-55, 35, -20}, out.spriteX, out.spriteY);
    PrintText3D(Text("RUCKUS 3D"), -18, 44, -30, 0);
    if (out.picked >= 0) {
        Vec p = PlaceOf(out.picked).position + Vec{0, 16, 0};
        PrintText3D(Text(NameOf(out.picked)), p.x, p.y, p.z, 0);
        ScreenOf(p, out.labelX, out.labelY);
    }

    // Shadows: the casters drawn while the shadow light is set give their volumes; switching
    // the light off ends the pass and darkens what they shade.
    if (input.shadows) {
        SetLight3D(-3, 0, LIGHT.x, LIGHT.y, LIGHT.z, 0, 0, 0, 1);
        for (const Placement& p : PLACES) {
            Place(p.object, t);
            DrawObject3D(p.object, 0);
        }
        SetLight3D(-3, 0, LIGHT.x, LIGHT.y, LIGHT.z, 0, 0, 0, 0);
    }

    End3D();
    return out;
}

}  // namespace demo3d
