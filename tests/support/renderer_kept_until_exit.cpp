// A program that keeps its renderers in function-local statics until it exits, as a benchmark
// may: made before the window layer registers its release at exit, they are destroyed after it,
// with no context left. It gives them GL objects of every kind they delete (a sprite's textures,
// a render screen left selected, a mesh's vertex buffer, a bundle texture) and returns 0.
// Exit status 0 means the teardown ran without a crash and without calling an extension entry
// point while no context was current (the entry points are wrapped to see it: where closed
// libraries stay mapped, as under the leak checker, such a call would not crash); 3 means one
// was called.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "objects3d/object_store.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render2d/image.h"
#include "render2d/render2d.h"
#include "render2d/renderer.h"
#include "render3d/rainbows3d.h"

#if defined(__SANITIZE_ADDRESS__)
// As in the test programs: the leak checker's thread-local scan of Mesa's library is left out.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

int gCallsWithoutContext = 0;

// True (and counted) when no context is current: the wrapped call is then not passed on.
bool NoContext()
{
    if (ActiveWindowSystem().CurrentGlContext() != 0) return false;
    ++gCallsWithoutContext;
    return true;
}

decltype(GlExtensionPointers::glActiveTextureARB) gActiveTexture = nullptr;
decltype(GlExtensionPointers::glDeleteBuffersARB) gDeleteBuffers = nullptr;
decltype(FramebufferExtensionPointers::glBindFramebufferEXT) gBindFramebuffer = nullptr;
decltype(FramebufferExtensionPointers::glDeleteFramebuffersEXT) gDeleteFramebuffers = nullptr;

void ActiveTexture(GLenum unit)
{
    if (!NoContext()) gActiveTexture(unit);
}
void DeleteBuffers(GLsizei n, const GLuint* names)
{
    if (!NoContext()) gDeleteBuffers(n, names);
}
void BindFramebuffer(GLenum target, GLuint name)
{
    if (!NoContext()) gBindFramebuffer(target, name);
}
void DeleteFramebuffers(GLsizei n, const GLuint* names)
{
    if (!NoContext()) gDeleteFramebuffers(n, names);
}

template <typename F>
void Wrap(F& entry, F& saved, F wrapper)
{
    saved = entry;
    if (entry) entry = wrapper;
}

// Registered before the renderers exist, so it runs after their teardown.
void ReportCallsWithoutContext()
{
    if (gCallsWithoutContext == 0) return;
    std::fprintf(stderr, "%d extension calls with no context current\n", gCallsWithoutContext);
    std::fflush(nullptr);
    std::_Exit(3);
}

}  // namespace

int main()
{
    std::atexit(ReportCallsWithoutContext);
    if (!GetEnvVariable("SDL_VIDEODRIVER")) SetEnvVariable("SDL_VIDEODRIVER", "offscreen");
    static std::unique_ptr<OpenGLRainbows> renderer;
    static std::unique_ptr<Rainbows3D> renderer3D;
    renderer = std::make_unique<OpenGLRainbows>();
    if (!renderer->CreateGLWindow(0, 64, 64, 0, 60, 0)) {
        std::puts("no OpenGL window");
        return 2;
    }
    gOpenGLRainbows = renderer.get();
    Wrap(gGlExtensions.glActiveTextureARB, gActiveTexture, ActiveTexture);
    Wrap(gGlExtensions.glDeleteBuffersARB, gDeleteBuffers, DeleteBuffers);
    Wrap(gFramebufferExtensions.glBindFramebufferEXT, gBindFramebuffer, BindFramebuffer);
    Wrap(gFramebufferExtensions.glDeleteFramebuffersEXT, gDeleteFramebuffers, DeleteFramebuffers);
    RgbaImage image;
    image.Resize(16, 16);
    renderer->SpriteFromImage(1, image, false);
    renderer->CreateRenderScreen(0, 2, 32, 32);
    renderer->SelectRenderScreen(0);

    renderer3D = std::make_unique<Rainbows3D>(renderer.get());
    gRainbows3D = renderer3D.get();
    ObjectRecord& record = renderer3D->objects[0];
    record.parts.Append(MeshObjectX());
    if (gGlExtensions.glGenBuffersARB) {
        GLuint buffer = 0;
        gGlExtensions.glGenBuffersARB(1, &buffer);
        record.parts[0].staticBuffer = buffer;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    record.textureIds.Append(static_cast<int32_t>(texture));
    record.inUse = 1;
    std::printf("renderers kept until exit: sprite texture %d, render screen %d, buffer %u, bundle texture %u; "
                "extension calls with no context so far: %d\n",
                renderer->sprites[1].texture, renderer->screens[0].framebuffer, record.parts[0].staticBuffer, texture,
                gCallsWithoutContext);
    return 0;
}
