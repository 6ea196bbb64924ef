// Deletes of OpenGL objects owned by 3D data: mesh buffers, cel textures, shader objects.
#include "render2d/renderer.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"

// The window layer knows: shutdown deletes the 2D renderer (detaching its context) before the
// 3D data, and at exit the layer itself may be released before data kept in statics.
bool GlContextIsCurrent() { return ActiveWindowSystem().CurrentGlContext() != 0; }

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
