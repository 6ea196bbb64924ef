// Deletes of OpenGL objects owned by 3D data: mesh buffers, cel textures, shader objects.
#include "render2d/renderer.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"

// The process has one context, owned by the 2D renderer: current while that renderer holds a
// window and a context. Shutdown deletes the 2D renderer first, so this is false there.
bool GlContextIsCurrent()
{
    return gOpenGLRainbows && gOpenGLRainbows->hwnd && gOpenGLRainbows->glContext;
}

void DeleteGlBuffer(uint32_t& name)
{
    if (name && gGlExtensions.glDeleteBuffersARB && GlContextIsCurrent()) {
        GLuint held = name;
        gGlExtensions.glDeleteBuffersARB(1, &held);
    }
    name = 0;
}

void DeleteGlTexture(uint32_t& name)
{
    if (name && GlContextIsCurrent()) {
        GLuint held = name;
        glDeleteTextures(1, &held);
    }
    name = 0;
}

void DeleteGlShaderObject(uint32_t& handle)
{
    if (handle && gGlExtensions.glDeleteObjectARB && GlContextIsCurrent()) gGlExtensions.glDeleteObjectARB(handle);
    handle = 0;
}
