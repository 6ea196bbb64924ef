// OpenGLRainbows: the one object that holds the main window, its OpenGL context, the frame
// limiter's times and the 2D renderer's state; the window side and the viewport live here.
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/grow_array.h"
#include "platform/gl.h"
#include "platform/window.h"

inline constexpr int SPRITE_COUNT = 65536;
inline constexpr int RENDER_SCREEN_COUNT = 32;
inline constexpr int BACKDROP_SLOT_COUNT = 8;
inline constexpr int FONT_SLOT_COUNT = 32;
inline constexpr int FONT_GLYPH_COUNT = 256;
inline constexpr int BACKDROP_TILE_LIMIT = 8;

// Window descriptors, kept with their values; the window layer maps each to a look.
inline constexpr uint32_t CLASS_STYLE = 0x3020;
inline constexpr uint32_t WINDOWED_STYLE = 0xCA0000;
inline constexpr uint32_t FULLSCREEN_STYLE = 0x81000000;
inline constexpr uint32_t HIDDEN_STYLE = 0x06000000;
inline constexpr uint32_t CREATED_STYLE = 0x00C00000;
inline constexpr uint32_t PFD_FLAGS_MAIN = 0x8025;
inline constexpr int MAIN_ICON_ID = 101;
inline constexpr int DRIVER_NOTE_LIMIT = 2047;
inline constexpr int SAVED_PLACEMENT_LIMIT = 256;

// A 24-bit colour r | g << 8 | b << 16 (red in the low byte).
using PackedColour = int;
inline constexpr PackedColour DEFAULT_TRANSPARENT_COLOUR = 0x8000FF;

// The drawing records, owned by the 2D renderer; declared here as the window side uses them.
struct TexturedVertex {
    float x, y, z, u, v;
};

struct FontGlyph {
    uint8_t left;
    uint8_t advance;
    float u0;
    float u1;
};

struct SpriteSlot {
    int32_t texture;
    int32_t mipTexture;
    float uMax;
    float vMax;
    int16_t texWidth;
    int16_t texHeight;
    int16_t width;  // 0: a free slot
    int16_t height;
    int16_t cellWidth;
    int16_t cellHeight;
};

struct BackdropSlot {
    int32_t tileTexture[BACKDROP_TILE_LIMIT][BACKDROP_TILE_LIMIT];  // [column][row]; 0 = none
    int16_t textureWidth[BACKDROP_TILE_LIMIT][BACKDROP_TILE_LIMIT];
    int16_t textureHeight[BACKDROP_TILE_LIMIT][BACKDROP_TILE_LIMIT];
    int16_t tileWidth[BACKDROP_TILE_LIMIT][BACKDROP_TILE_LIMIT];
    int16_t tileHeight[BACKDROP_TILE_LIMIT][BACKDROP_TILE_LIMIT];
    int8_t tilesX;  // 0: an empty slot
    int8_t tilesY;
};

struct RenderScreen {
    int32_t framebuffer;
    int32_t depthRenderbuffer;
    int32_t savedBinding;
    int32_t width;  // not 0 exactly while the framebuffer object exists
    int32_t height;
    int32_t sprite;

    // Deletes the framebuffer and renderbuffer, then zeroes the record.
    void Destroy();
};

class Rainbows3D;

// A program subroutine handed to the message pump (the "PRX_WIN32_MSG" callback), or null.
using MessageHook = void (*)();

class OpenGLRainbows {
public:
    // Builds the record with its defaults and no window; logs five progress lines.
    OpenGLRainbows();
    // Leaves any render screen, destroys them, the window, the context and the tables.
    virtual ~OpenGLRainbows();
    OpenGLRainbows(const OpenGLRainbows&) = delete;
    OpenGLRainbows& operator=(const OpenGLRainbows&) = delete;

    // Window and context. 1 with a hidden window and a current context; 0 when the window
    // layer, the window or the context cannot be made (nothing half made is kept current).
    int CreateGLWindow(uintptr_t instance, int width, int height, int bitsPerPixel, int framesPerSecond,
                       int multisample);
    // Frees sprites and backdrops, leaves fullscreen, detaches the context, destroys the window.
    void DestroyGLWindow();

    // Modes and viewport. EnterFullscreen: 0 when no display mode fits (then windowed) or the
    // window cannot be made.
    int EnterFullscreen();
    int EnterWindowedMode();
    int ChangeMode(int width, int height, int bitsPerPixel, int fullscreen);
    int HideWindow();
    void SetViewport(int x, int y, int width, int height);
    // colour -1: stop clearing each frame; another colour: clear to it, now and each frame.
    void SetClearColour(PackedColour colour);
    void SetSize(int width, int height);

    // Frame loop: every pending message of the window handled; the frame presented and paced.
    int PumpMessages(MessageHook hook);
    int Flip(MessageHook hook);

    // Sprites and render screens, as far as the window side needs them.
    void FreeSprite(int sprite);
    void BindSpriteTextures(int first, int second, bool mipmapped, const int* table);
    void LeaveScreen();

    // Fields, in the record's order.
    GrowArray<TexturedVertex> vertices;
    int boundSprite = 0;
    int boundSprite2 = 0;
    int boundMipmapped = 0;
    FontGlyph glyphs[FONT_SLOT_COUNT][FONT_GLYPH_COUNT];
    SpriteSlot* sprites = nullptr;
    float alphaLevel = 0.0f;
    uint8_t clearEachFrame = 1;
    uint8_t depthDirty = 1;
    uint8_t hasBgra = 0;
    RenderScreen screens[RENDER_SCREEN_COUNT];
    int currentScreen = -1;
    uint8_t* alphaCache[SPRITE_COUNT];
    BackdropSlot backdrops[BACKDROP_SLOT_COUNT];
    uint8_t smoothFiltering = 1;
    WindowId hwnd = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int bitsPerPixel = 0;
    uint8_t fullscreen = 0;
    int multisampleRequest = 0;
    int viewport[4] = {0, 0, 0, 0};
    int screenRotated = 0;
    PackedColour transparentColour = DEFAULT_TRANSPARENT_COLOUR;
    PackedColour fontTransparentColour = 0;
    Rainbows3D* renderer3D = nullptr;
    double nextFrameTime = 0.0;
    double framePeriod = 0.0;
    uintptr_t instance = 0;  // no meaning on this platform; kept for re-creation
    GlContextId glContext = 0;
};

extern OpenGLRainbows* gOpenGLRainbows;
extern int gBoundSprite;  // first sprite of the last texture bind; -1 for none

// The extension entry points; null means absent.
struct GlExtensionPointers {
    // with "GL_ARB_multitexture"
    void (*glActiveTextureARB)(GLenum texture);
    void (*glMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
    void (*glClientActiveTextureARB)(GLenum texture);
    void (*glGenBuffersARB)(GLsizei n, GLuint* buffers);
    void (*glBindBufferARB)(GLenum target, GLuint buffer);
    void (*glBufferDataARB)(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage);
    void (*glDeleteBuffersARB)(GLsizei n, const GLuint* buffers);
    void* (*glMapBufferARB)(GLenum target, GLenum access);
    GLboolean (*glUnmapBufferARB)(GLenum target);
    void (*glGetBufferParameterivARB)(GLenum target, GLenum name, GLint* params);
    // with "GL_ARB_fragment_program"
    GLhandleARB (*glCreateProgramObjectARB)();
    void (*glDeleteObjectARB)(GLhandleARB object);
    GLhandleARB (*glCreateShaderObjectARB)(GLenum type);
    void (*glShaderSourceARB)(GLhandleARB shader, GLsizei count, const GLcharARB** text, const GLint* length);
    void (*glCompileShaderARB)(GLhandleARB shader);
    void (*glGetObjectParameterivARB)(GLhandleARB object, GLenum name, GLint* params);
    void (*glAttachObjectARB)(GLhandleARB program, GLhandleARB shader);
    void (*glGetInfoLogARB)(GLhandleARB object, GLsizei maxLength, GLsizei* length, GLcharARB* log);
    void (*glLinkProgramARB)(GLhandleARB program);
    void (*glUseProgramObjectARB)(GLhandleARB program);
    GLint (*glGetUniformLocationARB)(GLhandleARB program, const GLcharARB* name);
    void (*glUniform1fARB)(GLint location, GLfloat v);
    void (*glUniform1iARB)(GLint location, GLint v);
    GLint (*glGetAttribLocationARB)(GLhandleARB program, const GLcharARB* name);
    void (*glVertexAttrib1fARB)(GLuint index, GLfloat v);
};
extern GlExtensionPointers gGlExtensions;

extern int gWindowClassRegistered;  // 1 once the video layer is up
extern int gSoftwareGlWarned;       // the software-driver warning is given once per process
extern BasicString gGlRendererText; // GL_RENDERER, an owned copy
extern uint8_t gGlRendererFetched;
extern int gDesktopWidth;           // refreshed at every window creation
extern int gDesktopHeight;

// A sample-count "format" for the window; 0 when multisampling is not offered or no count works.
int ChooseMultisampleFormat(WindowId window, int samples);
// 1 when the name is a whole word of the extension text, else 0.
int HasGLExtension(const char* name);
// 1 when word occurs in text delimited by the text's ends or blanks, else 0.
int ContainsWholeWord(const char* text, const char* word);
// Whether a GL_RENDERER text names a software rasteriser.
bool IsSoftwareRenderer(const char* rendererText);

// Placements of other windows; this platform lists none, so the table stays empty.
struct WindowPlacement {
    uint32_t length;
    uint32_t flags;
    uint32_t showCmd;
    int minX, minY, maxX, maxY;
    int left, top, right, bottom;
};
struct SavedPlacements {
    WindowPlacement entries[SAVED_PLACEMENT_LIMIT];
    WindowId handles[SAVED_PLACEMENT_LIMIT];
    int count;
};
extern SavedPlacements gSavedPlacements;
void SaveWindowPlacements();
int SaveWindowPlacementProc(WindowId window, intptr_t parameter);
void RestoreWindowPlacements();
void RestoreWindowPlacementsTwice();

// The framebuffer-object entry points, looked up with every window creation.
void LoadFramebufferExtension();
