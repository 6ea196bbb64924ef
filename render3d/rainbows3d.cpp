// Rainbows3D's construction and destruction, and the calls the frame loop makes each frame.
#include "render3d/rainbows3d.h"

#include "render2d/graphics_commands.h"
#include "render2d/renderer.h"
#include "objects3d/objects3d.h"

Rainbows3D* gRainbows3D = nullptr;
int g3DMipFlag = 0;

Rainbows3D::Rainbows3D(OpenGLRainbows* renderer2D_)
{
    lightMask = 0;
    currentLevel = 0;
    normalsMode = 2;
    renderer2D = renderer2D_;
    shadowPassActive = 0;
    objects.Reserve(OBJECT_COUNT);  // 4224 records: one growth step above the table
    for (int i = 0; i < OBJECT_COUNT; ++i) objects.data[i] = ObjectRecord{};
    objects.count = OBJECT_COUNT;
    for (ShaderSlot& slot : shaders) slot = ShaderSlot{0, 0, 0};
    if (renderer2D) renderer2D->renderer3D = this;
}

Rainbows3D::~Rainbows3D()
{
    // Last record first: parts cleared and freed, bundle textures deleted (only while a
    // context is current; the memory goes either way).
    for (int i = objects.count - 1; i >= 0; --i) objects.data[i].Empty();
    objects.count = 0;
    objects.Release();
    // Without shader objects the slots are left as they are; the delete seam skips the calls
    // when no context is current any more.
    if (!gGlExtensions.glDeleteObjectARB) return;
    for (ShaderSlot& slot : shaders) {
        DeleteGlShaderObject(slot.program);
        DeleteGlShaderObject(slot.vertexShader);
        DeleteGlShaderObject(slot.fragmentShader);
    }
}

void Rainbows3D::UseShader(int slot)
{
    if (!gGlExtensions.glUseProgramObjectARB) return;
    if (static_cast<unsigned>(slot) < static_cast<unsigned>(SHADER_SLOT_COUNT)) {
        currentShader = slot;
        gGlExtensions.glUseProgramObjectARB(shaders[slot].program);
        return;
    }
    gGlExtensions.glUseProgramObjectARB(0);
    currentShader = -1;
}

void SetMipFlag3D(int flag) { g3DMipFlag = flag; }

// The viewport command: the 3D renderer leaves its shadow pass first.
void SetViewport(int x, int y, int width, int height)
{
    if (gRainbows3D) gRainbows3D->SetShadowPass(0);
    if (gOpenGLRainbows) gOpenGLRainbows->SetViewport(x, y, width, height);
}
