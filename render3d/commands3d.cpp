// The 3D command layer: argument conversion, clamping and forwarding to the renderers.
#include "render3d/commands3d.h"

#include <cstdint>

#include "render2d/renderer.h"
#include "runtime/window_proc.h"
#include "core/debug_output.h"
#include "core/saturate.h"
#include "objects3d/objects3d.h"
#include "render2d/graphics_commands.h"
#include "render3d/rainbows3d.h"

// Sprites bound before each DrawObject3D; -1 means none, as Start3D sets them.
int g3DTexture1 = -1;
int g3DTexture2 = -1;
// The program's cull mode (-1, 0 or 1), put back after DrawSprite3D borrows mode -1.
int g3DCullMode = 0;

namespace {

// DrawSprite3D ignores sprite numbers outside 0..32767.
constexpr int BILLBOARD_SPRITE_LIMIT = 32767;
constexpr double WIDTH_MIN = 1;
constexpr double WIDTH_MAX = 512;

float F(double x) { return static_cast<float>(x); }

// A packed colour given as a number: its 64-bit integer value's low 32 bits.
int ColourNumber(double x) { return static_cast<int>(static_cast<uint32_t>(SaturateToInt64(x))); }

// 1..512; NaN gives 1.
float ClampWidth(double x) { return F(!(x >= WIDTH_MIN) ? WIDTH_MIN : x > WIDTH_MAX ? WIDTH_MAX : x); }

// "TextureID1" = 0 and "TextureID2" = 1 in the current shader, silently.
void NameTextureUnits(Rainbows3D* r3)
{
    // A negative currentShader means no shader, so no uniform is set. The null callback reports
    // nothing, unlike the ShaderMessage3D that SetShaderFloat3D passes.
    if (r3->currentShader < 0) return;
    r3->SetUniformInt("TextureID1", 0, nullptr);
    r3->SetUniformInt("TextureID2", 1, nullptr);
}

}  // namespace

void Start3D(double nearPlane, double farPlane, double fov)
{
    Rainbows3D* r3 = gRainbows3D;
    if (!r3 || !gOpenGLRainbows) return;
    // The previous pass's shadow state and depth are cleared before Begin3D sets up the camera and
    // projection.
    r3->EndPassClearDepth();
    r3->Begin3D(F(nearPlane), F(farPlane), F(fov));
    // Brings g3DCullMode back to 0 as well, so DrawSprite3D restores culling off.
    g3DCullMode = 0;
    r3->SetCullMode(0);
    r3->lightMask = 0;
    r3->specialLightOn = 0;
    // No textures until SetTextures3D; DrawObject3D binds these -1 values.
    g3DTexture1 = -1;
    g3DTexture2 = -1;
    gOpenGLRainbows->BindSpriteTextures(-1, -1, g3DMipFlag != 0, nullptr);
    NameTextureUnits(r3);
}

void End3D()
{
    if (gRainbows3D) gRainbows3D->SetShadowPass(0);
    // Zero sizes restore the whole-screen 2D projection and GL state.
    if (gOpenGLRainbows) gOpenGLRainbows->SetViewport(0, 0, 0, 0);
}

void ClearDepth3D()
{
    if (gRainbows3D) gRainbows3D->EndPassClearDepth();
}

void SetCamera3D(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ)
{
    if (gRainbows3D) gRainbows3D->SetCamera(F(eyeX), F(eyeY), F(eyeZ), F(targetX), F(targetY), F(targetZ));
}

void SetCameraUp3D(double x, double y, double z)
{
    if (gRainbows3D) gRainbows3D->SetCameraUp(F(x), F(y), F(z));
}

void SetCullMode3D(int mode)
{
    // Only the sign is kept: 5 becomes 1 and -3 becomes -1.
    int m = mode > 0 ? 1 : mode < 0 ? -1 : 0;
    g3DCullMode = m;
    if (gRainbows3D) gRainbows3D->SetCullMode(m);
}

void SetLight3D(int id, int colour, double px, double py, double pz, double dx, double dy, double dz, double cutOff)
{
    if (gRainbows3D) {
        gRainbows3D->SetLight(id, colour, F(px), F(py), F(pz), F(dx), F(dy), F(dz), F(cutOff), gDebugMode != 0);
    }
}

void SetCameraLight3D(int id, int colour)
{
    if (gRainbows3D) gRainbows3D->SetCameraLight(id, colour);
}

void SetFog3D(double colour, double exponential, double a, double b)
{
    // For example, 4294967295.0 becomes 0xFFFFFFFF, the int -1; exponential is saturated to int.
    if (gRainbows3D) gRainbows3D->SetFog(ColourNumber(colour), SaturateToInt(exponential), F(a), F(b));
}

void SetTextures3D(int sprite1, int sprite2)
{
    // Stored even without renderers, so a later DrawObject3D still binds these sprites.
    g3DTexture1 = sprite1;
    g3DTexture2 = sprite2;
    if (gOpenGLRainbows) gOpenGLRainbows->BindSpriteTextures(sprite1, sprite2, g3DMipFlag != 0, nullptr);
    if (gRainbows3D) NameTextureUnits(gRainbows3D);
}

void SetTextureOffset3D(double u, double v)
{
    if (gRainbows3D) gRainbows3D->SetTextureOffset(F(u), F(v));
}

void SetSphereMap3D(int flag)
{
    if (gRainbows3D) gRainbows3D->sphereMap = flag != 0 ? 1 : 0;
}

void DrawSprite3D(int sprite, double x, double y, double z, double size)
{
    // Both renderers are needed. Culling is forced to -1 for the billboard and then set back from
    // g3DCullMode, not from the renderer's own cullMode.
    if (sprite < 0 || sprite > BILLBOARD_SPRITE_LIMIT || !gRainbows3D || !gOpenGLRainbows) return;
    gRainbows3D->SetCullMode(-1);
    DrawBillboard(*gOpenGLRainbows, sprite, F(x), F(y), F(z), F(size));
    gRainbows3D->SetCullMode(g3DCullMode);
}

void PrintText3D(const BasicString& text, double x, double y, double z, double size)
{
    if (gOpenGLRainbows) DrawText3D(*gOpenGLRainbows, gCurrentFont, text, F(x), F(y), F(z), F(size));
}

void DrawAxes3D(double x, double y, double z)
{
    if (gRainbows3D && gOpenGLRainbows) gRainbows3D->DrawAxes(F(x), F(y), F(z));
}

void DrawLine3D(double x1, double y1, double z1, double x2, double y2, double z2, double colour, double width)
{
    if (!gRainbows3D || !gOpenGLRainbows) return;
    // Width 0 or NaN becomes 1 and 1000 becomes 512. The colour goes through ColourNumber, while
    // DrawDot3D passes its int colour unchanged.
    gRainbows3D->DrawLine(Vector3{F(x1), F(y1), F(z1)}, Vector3{F(x2), F(y2), F(z2)}, ColourNumber(colour),
                          ClampWidth(width));
}

void DrawDot3D(double x, double y, double z, double size, int colour)
{
    if (gRainbows3D && gOpenGLRainbows) gRainbows3D->DrawPoint(Vector3{F(x), F(y), F(z)}, colour, ClampWidth(size));
}

int DrawObject3D(int object, int frame)
{
    if (!gRainbows3D || !gOpenGLRainbows) return 0;
    // The textures chosen by SetTextures3D are bound before each object, whatever was bound in
    // between.
    gOpenGLRainbows->BindSpriteTextures(g3DTexture1, g3DTexture2, g3DMipFlag != 0, nullptr);
    // Draws one frame: from and to are equal and the blend factor is 0.
    return gRainbows3D->DrawObject(object, frame, frame, 0, false);
}

int DrawObjectAnimated3D(int object, int from, int to, double t, int blend)
{
    if (!gRainbows3D || !gOpenGLRainbows) return 0;
    gOpenGLRainbows->BindSpriteTextures(g3DTexture1, g3DTexture2, g3DMipFlag != 0, nullptr);
    // t is narrowed to float, and any nonzero blend counts as true.
    return gRainbows3D->DrawObject(object, from, to, F(t), blend != 0);
}

int LoadShader3D(int slot, const BasicString& vertexFile, const BasicString& fragmentFile)
{
    if (!gRainbows3D) return 0;
    // Returns 1 when LoadShader succeeds, else 0; its messages go through ShaderMessage3D.
    return gRainbows3D->LoadShader(slot, vertexFile.c_str(), fragmentFile.c_str(), ShaderMessage3D) ? 1 : 0;
}

void UseShader3D(int slot)
{
    if (gRainbows3D) gRainbows3D->UseShader(slot);
}

void SetShaderFloat3D(const BasicString& name, double value)
{
    if (gRainbows3D) gRainbows3D->SetUniformFloat(name.c_str(), F(value), ShaderMessage3D);
}

void ShaderMessage3D(const BasicString& text)
{
    // Shader messages reach debug output only in debug mode, each ending in a newline.
    if (!gDebugMode) return;
    BasicString line = text;
    line += "\n";
    DebugOutput(line);
}
