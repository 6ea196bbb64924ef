// The "GLEXT:" platform query: whether an OpenGL entry point or extension is usable now.
// Mesa resolves any name, so presence comes from the pointers the runtime looked up after
// the last window creation and from the (possibly filtered) extension text.
#include "render2d/gl_extension_query.h"

#include <cstring>

#include "render2d/renderer.h"
#include "render2d/render2d.h"

namespace {

// Pairs a function name, as text, with a getter that reads the table's pointer when the query
// runs, so a lookup redone after a later window creation is what gets reported.
struct NamedPointer {
    const char* name;
    const void* (*get)();
};

// The macro stringizes the field, so the name matched is exactly the field's identifier, such as
// "glActiveTextureARB"; the capture-free lambda converts to the plain function pointer get.
#define RUCKUS_EXT(table, field) {#field, [] { return reinterpret_cast<const void*>(table.field); }}
// Names in this table are answered from their looked-up pointers only; any other name falls
// through to the extension text.
const NamedPointer kLookedUp[] = {
    RUCKUS_EXT(gGlExtensions, glActiveTextureARB),
    RUCKUS_EXT(gGlExtensions, glMultiTexCoord2fARB),
    RUCKUS_EXT(gGlExtensions, glClientActiveTextureARB),
    RUCKUS_EXT(gGlExtensions, glGenBuffersARB),
    RUCKUS_EXT(gGlExtensions, glBindBufferARB),
    RUCKUS_EXT(gGlExtensions, glBufferDataARB),
    RUCKUS_EXT(gGlExtensions, glDeleteBuffersARB),
    RUCKUS_EXT(gGlExtensions, glMapBufferARB),
    RUCKUS_EXT(gGlExtensions, glUnmapBufferARB),
    RUCKUS_EXT(gGlExtensions, glGetBufferParameterivARB),
    RUCKUS_EXT(gGlExtensions, glCreateProgramObjectARB),
    RUCKUS_EXT(gGlExtensions, glDeleteObjectARB),
    RUCKUS_EXT(gGlExtensions, glCreateShaderObjectARB),
    RUCKUS_EXT(gGlExtensions, glShaderSourceARB),
    RUCKUS_EXT(gGlExtensions, glCompileShaderARB),
    RUCKUS_EXT(gGlExtensions, glGetObjectParameterivARB),
    RUCKUS_EXT(gGlExtensions, glAttachObjectARB),
    RUCKUS_EXT(gGlExtensions, glGetInfoLogARB),
    RUCKUS_EXT(gGlExtensions, glLinkProgramARB),
    RUCKUS_EXT(gGlExtensions, glUseProgramObjectARB),
    RUCKUS_EXT(gGlExtensions, glGetUniformLocationARB),
    RUCKUS_EXT(gGlExtensions, glUniform1fARB),
    RUCKUS_EXT(gGlExtensions, glUniform1iARB),
    RUCKUS_EXT(gGlExtensions, glGetAttribLocationARB),
    RUCKUS_EXT(gGlExtensions, glVertexAttrib1fARB),
    RUCKUS_EXT(gFramebufferExtensions, glBindRenderbufferEXT),
    RUCKUS_EXT(gFramebufferExtensions, glDeleteRenderbuffersEXT),
    RUCKUS_EXT(gFramebufferExtensions, glGenRenderbuffersEXT),
    RUCKUS_EXT(gFramebufferExtensions, glRenderbufferStorageEXT),
    RUCKUS_EXT(gFramebufferExtensions, glBindFramebufferEXT),
    RUCKUS_EXT(gFramebufferExtensions, glDeleteFramebuffersEXT),
    RUCKUS_EXT(gFramebufferExtensions, glGenFramebuffersEXT),
    RUCKUS_EXT(gFramebufferExtensions, glCheckFramebufferStatusEXT),
    RUCKUS_EXT(gFramebufferExtensions, glFramebufferTexture2DEXT),
    RUCKUS_EXT(gFramebufferExtensions, glFramebufferRenderbufferEXT),
    RUCKUS_EXT(gFramebufferExtensions, glGetFramebufferAttachmentParameterivEXT),
};
#undef RUCKUS_EXT

}  // namespace

int QueryGlExtension(const char* name)
{
    // A null or empty name, a missing renderer, or a renderer with no window or no GL context all
    // give 0 before any lookup.
    if (!name || !*name || !gOpenGLRainbows || !gOpenGLRainbows->hwnd || !gOpenGLRainbows->glContext) return 0;
    for (const NamedPointer& entry : kLookedUp) {
        // Matching is exact and case-sensitive; a listed name returns here on its pointer alone
        // and never reaches the extension text, so a null pointer gives 0 whatever the driver
        // advertises.
        if (std::strcmp(entry.name, name) == 0) return entry.get() ? 1 : 0;
    }
    // Unlisted names, extension names among them, are checked as whole words of the extension
    // text.
    return HasGLExtension(name);
}
