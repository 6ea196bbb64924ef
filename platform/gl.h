// OpenGL 1.1 for the runtime: GL's types and constants, and its entry points as one table of
// function pointers loaded through the window layer. Never include <GL/gl.h> beside this.
#pragma once
#include <cstddef>
#include <cstdint>

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLbyte = signed char;
using GLshort = short;
using GLint = int;
using GLsizei = int;
using GLubyte = unsigned char;
using GLushort = unsigned short;
using GLuint = unsigned int;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;
using GLvoid = void;
using GLchar = char;
using GLcharARB = char;
using GLhandleARB = unsigned int;
using GLsizeiptrARB = ptrdiff_t;
using GLintptrARB = ptrdiff_t;

// Every GL 1.1 call the runtime makes: X(result, name without "gl", (parameters), (arguments)).
#define RUCKUS_GL_FUNCTIONS(X)                                                                  \
    X(void, AlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                \
    X(void, Begin, (GLenum mode), (mode))                                                       \
    X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                    \
    X(void, BlendFunc, (GLenum s, GLenum d), (s, d))                                            \
    X(void, Clear, (GLbitfield mask), (mask))                                                   \
    X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))         \
    X(void, ClearDepth, (GLclampd depth), (depth))                                              \
    X(void, ClearStencil, (GLint s), (s))                                                       \
    X(void, Color3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                              \
    X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                \
    X(void, Color4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a), (r, g, b, a))               \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))      \
    X(void, ColorMaterial, (GLenum face, GLenum mode), (face, mode))                        \
    X(void, ColorPointer, (GLint n, GLenum ty, GLsizei s, const GLvoid* p), (n, ty, s, p))      \
    X(void, CopyTexSubImage2D,                                                                  \
      (GLenum t, GLint l, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h),          \
      (t, l, xo, yo, x, y, w, h))                                                               \
    X(void, CullFace, (GLenum mode), (mode))                                                    \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                 \
    X(void, DepthFunc, (GLenum func), (func))                                                   \
    X(void, DepthMask, (GLboolean flag), (flag))                                                \
    X(void, Disable, (GLenum cap), (cap))                                                       \
    X(void, DisableClientState, (GLenum array), (array))                                        \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))        \
    X(void, DrawBuffer, (GLenum mode), (mode))                                                  \
    X(void, Enable, (GLenum cap), (cap))                                                        \
    X(void, EnableClientState, (GLenum array), (array))                                         \
    X(void, End, (), ())                                                                        \
    X(void, Finish, (), ())                                                                     \
    X(void, Flush, (), ())                                                                      \
    X(void, Fogf, (GLenum p, GLfloat v), (p, v))                                                \
    X(void, Fogfv, (GLenum p, const GLfloat* v), (p, v))                                        \
    X(void, Fogi, (GLenum p, GLint v), (p, v))                                                  \
    X(void, FrontFace, (GLenum mode), (mode))                                                   \
    X(void, Frustum, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),  \
      (l, r, b, t, n, f))                                                                       \
    X(void, GenTextures, (GLsizei n, GLuint* textures), (n, textures))                          \
    X(void, GetBooleanv, (GLenum p, GLboolean* v), (p, v))                                      \
    X(void, GetDoublev, (GLenum p, GLdouble* v), (p, v))                                        \
    X(GLenum, GetError, (), ())                                                                 \
    X(void, GetFloatv, (GLenum p, GLfloat* v), (p, v))                                          \
    X(void, GetIntegerv, (GLenum p, GLint* v), (p, v))                                          \
    X(void, GetLightfv, (GLenum l, GLenum p, GLfloat* v), (l, p, v))                        \
    X(void, GetMaterialfv, (GLenum f, GLenum p, GLfloat* v), (f, p, v))                     \
    X(const GLubyte*, GetString, (GLenum name), (name))                                         \
    X(void, GetTexImage, (GLenum t, GLint l, GLenum f, GLenum ty, GLvoid* px), (t, l, f, ty, px)) \
    X(void, GetTexLevelParameteriv, (GLenum t, GLint l, GLenum p, GLint* v), (t, l, p, v))      \
    X(void, GetTexParameteriv, (GLenum t, GLenum p, GLint* v), (t, p, v))                       \
    X(void, GetTexEnviv, (GLenum t, GLenum p, GLint* v), (t, p, v))                         \
    X(void, Hint, (GLenum target, GLenum mode), (target, mode))                                 \
    X(GLboolean, IsEnabled, (GLenum cap), (cap))                                                \
    X(GLboolean, IsTexture, (GLuint texture), (texture))                                        \
    X(void, Lightfv, (GLenum l, GLenum p, const GLfloat* v), (l, p, v))                         \
    X(void, LightModelfv, (GLenum p, const GLfloat* v), (p, v))                                 \
    X(void, LineWidth, (GLfloat w), (w))                                                        \
    X(void, LoadIdentity, (), ())                                                               \
    X(void, LoadMatrixf, (const GLfloat* m), (m))                                               \
    X(void, Materialfv, (GLenum f, GLenum p, const GLfloat* v), (f, p, v))                      \
    X(void, MatrixMode, (GLenum mode), (mode))                                                  \
    X(void, MultMatrixf, (const GLfloat* m), (m))                                               \
    X(void, Normal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                             \
    X(void, NormalPointer, (GLenum ty, GLsizei s, const GLvoid* p), (ty, s, p))                 \
    X(void, Ortho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),    \
      (l, r, b, t, n, f))                                                                       \
    X(void, PixelStorei, (GLenum p, GLint v), (p, v))                                           \
    X(void, PointSize, (GLfloat s), (s))                                                        \
    X(void, PolygonOffset, (GLfloat f, GLfloat u), (f, u))                                      \
    X(void, PopAttrib, (), ())                                                                  \
    X(void, PopClientAttrib, (), ())                                                            \
    X(void, PopMatrix, (), ())                                                                  \
    X(void, PushAttrib, (GLbitfield mask), (mask))                                              \
    X(void, PushClientAttrib, (GLbitfield mask), (mask))                                        \
    X(void, PushMatrix, (), ())                                                                 \
    X(void, ReadBuffer, (GLenum mode), (mode))                                                  \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLvoid* p), \
      (x, y, w, h, f, t, p))                                                                    \
    X(void, Rotatef, (GLfloat a, GLfloat x, GLfloat y, GLfloat z), (a, x, y, z))                \
    X(void, Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                               \
    X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                    \
    X(void, ShadeModel, (GLenum mode), (mode))                                                  \
    X(void, StencilFunc, (GLenum f, GLint r, GLuint m), (f, r, m))                              \
    X(void, StencilMask, (GLuint m), (m))                                                       \
    X(void, StencilOp, (GLenum f, GLenum zf, GLenum zp), (f, zf, zp))                           \
    X(void, TexCoord2f, (GLfloat s, GLfloat t), (s, t))                                         \
    X(void, TexCoordPointer, (GLint n, GLenum ty, GLsizei s, const GLvoid* p), (n, ty, s, p))   \
    X(void, TexEnvi, (GLenum t, GLenum p, GLint v), (t, p, v))                                  \
    X(void, TexGeni, (GLenum c, GLenum p, GLint v), (c, p, v))                              \
    X(void, TexImage2D,                                                                         \
      (GLenum t, GLint l, GLint inf, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,        \
       const GLvoid* px),                                                                       \
      (t, l, inf, w, h, b, f, ty, px))                                                          \
    X(void, TexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v))                            \
    X(void, TexSubImage2D,                                                                      \
      (GLenum t, GLint l, GLint xo, GLint yo, GLsizei w, GLsizei h, GLenum f, GLenum ty,        \
       const GLvoid* px),                                                                       \
      (t, l, xo, yo, w, h, f, ty, px))                                                          \
    X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                           \
    X(void, Vertex2f, (GLfloat x, GLfloat y), (x, y))                                           \
    X(void, Vertex2i, (GLint x, GLint y), (x, y))                                               \
    X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                             \
    X(void, Vertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w))           \
    X(void, VertexPointer, (GLint n, GLenum ty, GLsizei s, const GLvoid* p), (n, ty, s, p))     \
    X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

// The table. Before a context exists (and under the fake window layer) every entry is a
// harmless default that returns zero, so a call never jumps through null.
struct GlFunctions {
// Each list entry becomes one pointer member, for example void(*ClearColor)(GLclampf r, GLclampf
// g, GLclampf b, GLclampf a). Members follow the order of the list, and gl.cpp walks the same list
// to set and load them, so adding an entry to RUCKUS_GL_FUNCTIONS adds the member, its default,
// its loading and its wrapper together.
#define RUCKUS_GL_MEMBER(ret, name, params, args) ret(*name) params;
    RUCKUS_GL_FUNCTIONS(RUCKUS_GL_MEMBER)
#undef RUCKUS_GL_MEMBER
};
// The one table that every wrapper below calls through. LoadGlFunctions overwrites its entries in
// place and ResetGlFunctions restores the defaults, so a change made by either is seen by every
// caller.
extern GlFunctions gGl;

// Fills the table from a lookup function; entries it cannot find keep their defaults.
void LoadGlFunctions(void* (*lookup)(const char* name));
// Puts every entry back to its default.
void ResetGlFunctions();
// Calls that reached a default entry since the last reset (a test sees GL use without GL).
int64_t GlDefaultCallCount();

// Each list entry becomes an inline function under GL's own name that forwards through the table.
// For example, glClearColor(r, g, b, a) calls gGl.ClearColor(r, g, b, a). A void result is
// returned as a void expression, which the language allows, so one form serves every entry.
#define RUCKUS_GL_WRAPPER(ret, name, params, args) \
    inline ret gl##name params { return gGl.name args; }
// The fourth field of each entry, args, holds the parameter names without their types. A name in
// args that params does not declare stops the build here. A reordering of names is not caught,
// though, so args must list the names in the same order as params.
RUCKUS_GL_FUNCTIONS(RUCKUS_GL_WRAPPER)
#undef RUCKUS_GL_WRAPPER

// Constants (the values of the GL headers).
#define GL_FALSE 0
#define GL_TRUE 1
#define GL_ZERO 0
#define GL_ONE 1
#define GL_NO_ERROR 0
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_ALL_ATTRIB_BITS 0xFFFFFFFF
#define GL_CLIENT_ALL_ATTRIB_BITS 0xFFFFFFFF
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_FRONT_AND_BACK 0x0408
#define GL_CW 0x0900
#define GL_CCW 0x0901
#define GL_POINT_SMOOTH 0x0B10
#define GL_LINE_SMOOTH 0x0B20
#define GL_POLYGON_SMOOTH 0x0B41
#define GL_CULL_FACE 0x0B44
#define GL_FRONT_FACE 0x0B46
#define GL_POLYGON_MODE 0x0B40
#define GL_LIGHTING 0x0B50
#define GL_COLOR_MATERIAL 0x0B57
#define GL_FOG 0x0B60
#define GL_DEPTH_TEST 0x0B71
#define GL_STENCIL_TEST 0x0B90
#define GL_NORMALIZE 0x0BA1
#define GL_VIEWPORT 0x0BA2
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_ALPHA_TEST 0x0BC0
#define GL_ALPHA_TEST_FUNC 0x0BC1
#define GL_ALPHA_TEST_REF 0x0BC2
#define GL_DITHER 0x0BD0
#define GL_BLEND 0x0BE2
#define GL_SCISSOR_TEST 0x0C11
#define GL_COLOR_CLEAR_VALUE 0x0C22
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_POLYGON_SMOOTH_HINT 0x0C53
#define GL_SHADE_MODEL 0x0B54
#define GL_CURRENT_COLOR 0x0B00
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_AUTO_NORMAL 0x0D80
#define GL_TEXTURE_2D 0x0DE1
#define GL_RED_BITS 0x0D52
#define GL_GREEN_BITS 0x0D53
#define GL_BLUE_BITS 0x0D54
#define GL_ALPHA_BITS 0x0D55
#define GL_DEPTH_BITS 0x0D56
#define GL_STENCIL_BITS 0x0D57
#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_TEXTURE 0x1702
#define GL_COLOR_INDEX 0x1900
#define GL_STENCIL_INDEX 0x1901
#define GL_DEPTH_COMPONENT 0x1902
#define GL_RED 0x1903
#define GL_ALPHA 0x1906
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_LUMINANCE 0x1909
#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01
#define GL_KEEP 0x1E00
#define GL_REPLACE 0x1E01
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_EXTENSIONS 0x1F03
#define GL_MODULATE 0x2100
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV 0x2300
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_CLAMP 0x2900
#define GL_REPEAT 0x2901
#define GL_POLYGON_OFFSET_POINT 0x2A01
#define GL_POLYGON_OFFSET_FILL 0x8037
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_BGR 0x80E0
#define GL_BGRA 0x80E1
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_GENERATE_MIPMAP 0x8191
#define GL_MULTISAMPLE 0x809D
#define GL_SAMPLE_BUFFERS 0x80A8
#define GL_SAMPLES 0x80A9
#define GL_TEXTURE0 0x84C0
#define GL_TEXTURE1 0x84C1
#define GL_LIGHT0 0x4000
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#define GL_UNPACK_SKIP_ROWS 0x0CF3
#define GL_UNPACK_SKIP_PIXELS 0x0CF4
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_RGBA8 0x8058
#define GL_TEXTURE_WIDTH 0x1000
#define GL_TEXTURE_HEIGHT 0x1001
#define GL_TEXTURE_INTERNAL_FORMAT 0x1003
#define GL_TEXTURE_BINDING_2D 0x8069
#define GL_ACTIVE_TEXTURE 0x84E0
#define GL_FRAMEBUFFER_EXT 0x8D40
#define GL_RENDERBUFFER_EXT 0x8D41
#define GL_COLOR_ATTACHMENT0_EXT 0x8CE0
#define GL_DEPTH_ATTACHMENT_EXT 0x8D00
#define GL_STENCIL_ATTACHMENT_EXT 0x8D20
#define GL_FRAMEBUFFER_BINDING_EXT 0x8CA6
#define GL_FRAMEBUFFER_COMPLETE_EXT 0x8CD5
#define GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT 0x8CD1
#define GL_DEPTH_COMPONENT24 0x81A6
#define GL_DEPTH24_STENCIL8_EXT 0x88F0
#define GL_READ_BUFFER 0x0C02
#define GL_NONE 0
#define GL_INVALID_VALUE 0x0501
#define GL_EXP 0x0800
#define GL_POINT_SIZE 0x0B11
#define GL_LINE_WIDTH 0x0B21
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#define GL_COLOR_MATERIAL_FACE 0x0B55
#define GL_COLOR_MATERIAL_PARAMETER 0x0B56
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66
#define GL_DEPTH_FUNC 0x0B74
#define GL_MATRIX_MODE 0x0BA0
#define GL_TEXTURE_GEN_S 0x0C60
#define GL_TEXTURE_GEN_T 0x0C61
#define GL_AMBIENT 0x1200
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_CUTOFF 0x1206
#define GL_S 0x2000
#define GL_T 0x2001
#define GL_SPHERE_MAP 0x2402
#define GL_TEXTURE_GEN_MODE 0x2500
#define GL_COMBINE 0x8570
#define GL_COMBINE_RGB 0x8571
#define GL_PRIMARY_COLOR 0x8577
#define GL_SOURCE0_RGB 0x8580
#define GL_SOURCE1_RGB 0x8581
#define GL_OPERAND0_RGB 0x8590
#define GL_OPERAND1_RGB 0x8592
#define GL_DOT3_RGB 0x86AE
#define GL_ARRAY_BUFFER 0x8892
#define GL_ARRAY_BUFFER_BINDING 0x8894
#define GL_BUFFER_SIZE 0x8764
#define GL_BUFFER_USAGE 0x8765
#define GL_CLIENT_ACTIVE_TEXTURE 0x84E1
#define GL_STREAM_DRAW 0x88E0
#define GL_STATIC_DRAW 0x88E4
#define GL_FRAGMENT_SHADER_ARB 0x8B30
#define GL_VERTEX_SHADER_ARB 0x8B31
#define GL_OBJECT_COMPILE_STATUS_ARB 0x8B81
#define GL_OBJECT_LINK_STATUS_ARB 0x8B82
#define GL_OBJECT_INFO_LOG_LENGTH_ARB 0x8B84
#define GL_MODELVIEW_STACK_DEPTH 0x0BA3
#define GL_INVERT 0x150A
#define GL_CULL_FACE_MODE 0x0B45
#define GL_DEPTH_WRITEMASK 0x0B72
#define GL_STENCIL_FUNC 0x0B92
#define GL_STENCIL_VALUE_MASK 0x0B93
#define GL_STENCIL_FAIL 0x0B94
#define GL_STENCIL_PASS_DEPTH_FAIL 0x0B95
#define GL_STENCIL_PASS_DEPTH_PASS 0x0B96
#define GL_STENCIL_REF 0x0B97
#define GL_BLEND_DST 0x0BE0
#define GL_BLEND_SRC 0x0BE1
#define GL_COLOR_WRITEMASK 0x0C23
