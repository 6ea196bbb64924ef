// The 2D renderer: the drawing side of OpenGLRainbows (declared in render2d/renderer.h), the
// image readers, the sprite table's upload, and the drawing helpers.
#pragma once

#include "render2d/renderer.h"
#include "render2d/graphics_commands.h"
#include "render2d/image.h"
#include "render2d/image_readers.h"
#include "render2d/primitives.h"
#include "render2d/sprite_drawing.h"
#include "render2d/sprite_table.h"
#include "render2d/texture_buffer.h"

// ---- render screens, screen grabbing, image writers

// The framebuffer-object entry points; all null when the driver lacks GL_EXT_framebuffer_object
// or the test switch hides it.
struct FramebufferExtensionPointers {
    void (*glBindRenderbufferEXT)(GLenum target, GLuint renderbuffer);
    void (*glDeleteRenderbuffersEXT)(GLsizei n, const GLuint* renderbuffers);
    void (*glGenRenderbuffersEXT)(GLsizei n, GLuint* renderbuffers);
    void (*glRenderbufferStorageEXT)(GLenum target, GLenum format, GLsizei width, GLsizei height);
    void (*glBindFramebufferEXT)(GLenum target, GLuint framebuffer);
    void (*glDeleteFramebuffersEXT)(GLsizei n, const GLuint* framebuffers);
    void (*glGenFramebuffersEXT)(GLsizei n, GLuint* framebuffers);
    GLenum (*glCheckFramebufferStatusEXT)(GLenum target);
    void (*glFramebufferTexture2DEXT)(GLenum target, GLenum attachment, GLenum texTarget, GLuint texture, GLint level);
    void (*glFramebufferRenderbufferEXT)(GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer);
    void (*glGetFramebufferAttachmentParameterivEXT)(GLenum target, GLenum attachment, GLenum name, GLint* value);
};
extern FramebufferExtensionPointers gFramebufferExtensions;

// GL_ALPHA_BITS of the framebuffer; 0 until a query found it non-zero.
extern int gFramebufferAlphaBits;
// Releases the buffer of the read-back grab (it also goes at exit).
void DestroySpriteGrabBuffer();
// Largest width or height a grab or a render screen takes: min(MaxTextureSize(), 16384).
int GrabSizeLimit();

// Writers of R, G, B, A pixels with rows top-down. 1 written; 0 for a memory-file name, a name
// that cannot be written, or any failed write (the old file then keeps its bytes).
int WriteBmpFile(const char* name, const uint8_t* pixels, int width, int height);
int WritePngFile(const char* name, const uint8_t* pixels, int width, int height);
int WriteJpegFile(const char* name, const uint8_t* pixels, int width, int height);

// ---- Bitmap fonts (fonts.cpp)

// The built-in 8 x 8 font as a 128 x 64 image: white glyphs with a dark outline, codes
// 32..127 in a 16 x 8 grid of cells; the image is left empty when it cannot be sized.
void MakeBuiltinFontImage(RgbaImage& image);

// ---- Backdrops (backdrops.cpp)

// Fades from the screen to the image file over duration ms and leaves it in backdrop slot 0,
// each step shown through the registered RuntimeServices' showScreen (none: not shown).
// Last-error code 3 (with a black screen) when the name does not resolve or holds no image.
void BlendIntoBackdrop(const BasicString& name, int duration);
// Releases the read-back grab's pixel buffer (registered to run at exit).
void DestroyBackdropGrabBuffer();
