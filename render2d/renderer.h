// OpenGLRainbows: the one object that holds the main window, its OpenGL context, the frame
// limiter's times and the 2D renderer's state; the window side and the viewport live here.
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/grow_array.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "runtime/callbacks.h"

inline constexpr int SPRITE_COUNT = 65536;
inline constexpr int RENDER_SCREEN_COUNT = 32;
inline constexpr int BACKDROP_SLOT_COUNT = 8;
inline constexpr int FONT_SLOT_COUNT = 32;
inline constexpr int FONT_GLYPH_COUNT = 256;
inline constexpr int BACKDROP_TILE_LIMIT = 8;

// Whether slot numbers one of count slots (0..count-1).
inline bool SlotInRange(int slot, int count) { return static_cast<unsigned>(slot) < static_cast<unsigned>(count); }
inline bool ValidFontSlot(int slot) { return SlotInRange(slot, FONT_SLOT_COUNT); }
inline bool ValidBackdropSlot(int slot) { return SlotInRange(slot, BACKDROP_SLOT_COUNT); }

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
    int32_t created;  // 1 once CreateRenderScreen set the screen up (with or without an object)
    int32_t depthHasStencil;  // the depth renderbuffer carries 8 stencil bits (shadow passes)

    // A framebuffer object width x height, with a depth renderbuffer when asked (with stencil
    // bits where GL packs them with the depth, its stencil cleared), checked complete with colourTexture (0: a scratch texture) attached; 1, or 0 when the entry
    // points are missing or GL refuses (names made on the way are deleted).
    int Create(int width, int height, bool withDepth, int32_t colourTexture = 0);
    // Deletes the framebuffer and renderbuffer, then zeroes the record.
    void Destroy();
    // Binds the object with texture as its colour; 0 when the screen has no object.
    int BindTexture(int32_t texture);
    // Binds what was bound before BindTexture; 0 when the screen has no object.
    int Unbind();
    // The colour attachment of the bound framebuffer; 0 without the entry point.
    int AttachmentName();
};

class Rainbows3D;
struct RgbaImage;
struct PreparedSprite;

// Width and height of a sprite's image, as SpriteSize gives them.
struct SpriteExtent {
    int width;
    int height;
};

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
    // framePeriod = 1000 / fps; 2.0 ms for 0 or fewer frames per second.
    void SetFramePeriod(int framesPerSecond);

    // Sprites and render screens, as far as the window side needs them.
    void FreeSprite(int sprite);
    void BindSpriteTextures(int first, int second, bool mipmapped, const int* table);
    void LeaveScreen();

    // Sprite table (render2d/sprite_table.cpp). Every method that indexes the table goes
    // through SpriteAt, which refuses ids outside 0..65535: loads give 0, draws do nothing.
    SpriteSlot* SpriteAt(int sprite) const;
    int LoadSpriteFile(int sprite, const char* path, int key, bool normalMap);
    int SpriteFromImage(int sprite, const RgbaImage& image, bool normalMap);
    // A sprite whose texels a prefetch worker prepared; as SpriteFromImage for a picture of
    // that size loaded into a sprite below the fonts without a normal map.
    int SpriteFromPrepared(int sprite, PreparedSprite& prepared);
    void FreeAllSprites();
    SpriteExtent SpriteSize(int sprite) const;  // (0, 0) for a free slot or a refused id
    int FirstFreeSprite() const;                // lowest free id below the fonts, else -1
    void SetTransparentColour(PackedColour colour);

    // Sprite drawing (render2d/sprite_drawing.cpp). A slot without a texture draws nothing.
    void SetSmoothFiltering(uint8_t flag);
    void ApplyFiltering();
    void DrawVertexArray(GLenum mode);
    void DrawSprite(int sprite, int x, int y);
    void DrawSpriteStretched(int sprite, int x, int y, int width, int height);
    void DrawSpriteRotatedZoomed(int sprite, int x, int y, float angle, float zoom);
    void SetAnimCellSize(int sprite, int cellWidth, int cellHeight);
    void DrawAnimFrame(int sprite, int frame, int x, int y);
    void DrawAnimFrameRotatedZoomed(int sprite, int frame, int x, int y, float angle, float zoom);
    void DrawAnimFrameStretched(int sprite, int frame, int x, int y, int width, int height);

    // Primitives and the polygon batch (render2d/primitives.cpp).
    void BeginPolygon(int sprite, int mode);
    void AddPolygonVertex(float x, float y, float tx, float ty, PackedColour colour);
    void NewPolygonStrip();
    void EndPolygon();
    void PlotPixel(int x, int y, PackedColour colour);
    void DrawLine(int x1, int y1, int x2, int y2, PackedColour colour);
    void DrawFilledRect(int x, int y, int width, int height, PackedColour colour);
    int StoredTransparentColour();
    // The colour the drawing target stores for transparentColour: drawn at the probe pixel
    // (4, 4), read back as r | g << 8 | b << 16 | a << 24, the old pixel put back.
    uint32_t ProbeTransparentColour();

    // Pixel reads, grabs and saving (render2d/screen_grab.cpp, render2d/image_writers.cpp).
    // Selects the read buffer of the current drawing target and gives the framebuffer row (GL
    // counts upward from the target's bottom) of the lowest of `rows` screen rows from row y.
    // Every read of the drawing target takes its rows from here.
    int SelectReadRow(int y, int rows = 1);
    PackedColour ReadPixel(int x, int y);  // 0 outside the drawing target
    int GrabScreenToSprite(int sprite, int x, int y, int width, int height);
    int SpriteToImage(int sprite, RgbaImage& image);  // 0 for an empty sprite
    int SaveImageFile(const char* name, const RgbaImage& image);
    int SaveSpriteToFile(int sprite, const char* name);
    int SaveScreen(const char* name);

    // Render screens (render2d/render_screens.cpp). Numbers outside 0..31 are ignored.
    void CreateRenderScreen(int screen, int sprite, int width, int height);
    int SelectRenderScreen(int screen);  // the screen's sprite; -1 when nothing was selected
    // The current render screen when it draws through a framebuffer object; null for the
    // window and for an emulated screen, which draw on the back buffer.
    const RenderScreen* FramebufferScreen() const;
    // Rows of the drawing target, from which GL's bottom-up rows are counted: the screen
    // image's height for a framebuffer screen, else the window's height.
    int TargetHeight() const;
    // The whole screen of a viewport of zero size: the selected render screen's image size,
    // else the window's (turned with the display).
    SpriteExtent WholeScreenSize() const;

    // Pixel collision on alpha caches (render2d/collision.cpp).
    void CacheSpriteAlpha(int sprite);
    int PixelsOverlap(int a, int ax, int ay, int b, int bx, int by, int x0, int y0, int x1, int y1);
    int SpritesCollide(int a, int b, int xa, int ya, int xb, int yb);
    int AnimFramesCollide(int a, int frameA, int xa, int ya, int b, int frameB, int xb, int yb);

    // Bitmap fonts and text (render2d/fonts.cpp). Font slots 0..31 are checked by the commands.
    void InstallBuiltinFont(int font);
    int LoadFontFile(int font, const char* path);
    void DrawText(int font, const char* text, float x, float y, float z, bool proportional);
    int TextWidth(int font, const char* text, bool proportional) const;
    SpriteExtent FontCellSize(int font) const;
    int FirstFreeFont() const;  // lowest free slot in 0..30, else -1

    // Backdrops (render2d/backdrops.cpp). Slots 0..7 are checked by the commands.
    int LoadBackdropFile(int slot, const char* path);
    void GrabScreenToBackdrop(int slot);
    void DrawBackdrop(int slot);
    void FreeBackdrop(int slot);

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
// The entry points of "GL_ARB_multitexture" (with the buffer objects) and of
// "GL_ARB_fragment_program" (the shader objects), looked up in the current context.
void LookUpMultitexture(GlExtensionPointers& p);
void LookUpShaderObjects(GlExtensionPointers& p);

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
