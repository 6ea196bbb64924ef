// The main window and its OpenGL context: creation with its progress lines, the multisample
// retry, the software-driver warning, the extension entry points, and destruction.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/clock.h"
#include "files/error_log.h"
#include "render2d/renderer.h"
#include "render2d/sprite_drawing.h"

GlExtensionPointers gGlExtensions = {};
int gWindowClassRegistered = 0;
int gSoftwareGlWarned = 0;
BasicString gGlRendererText;
uint8_t gGlRendererFetched = 0;
int gDesktopWidth = 0;
int gDesktopHeight = 0;

namespace {

constexpr const char* WINDOW_TITLE = "Pelorix";
constexpr const char* DRIVER_NOTE_FILE = "opengldriver.txt";
constexpr const char* DRIVER_NOTE_CAPTION = "No OpenGL Hardware Drivers";
// Byte 0xFC is the u-umlaut of the 8-bit code page.
constexpr const char* DRIVER_NOTE_TEXT =
    "Please update your GFX adapter's driver\nso it can render OpenGL by HARDWARE\n\n\n"
    "Bitte aktualisieren Sie Ihren\nGrafkkartentreiber, damit er OpenGL\nper HARDWARE unterst\xFCtzt!";

}  // namespace

void LookUpMultitexture(GlExtensionPointers& p)
{
    LookUpGlEntry(p.glActiveTextureARB, "glActiveTextureARB");
    TrackTextureUnits(p);
    LookUpGlEntry(p.glMultiTexCoord2fARB, "glMultiTexCoord2fARB");
    LookUpGlEntry(p.glClientActiveTextureARB, "glClientActiveTextureARB");
    LookUpGlEntry(p.glGenBuffersARB, "glGenBuffersARB");
    LookUpGlEntry(p.glBindBufferARB, "glBindBufferARB");
    LookUpGlEntry(p.glBufferDataARB, "glBufferDataARB");
    LookUpGlEntry(p.glDeleteBuffersARB, "glDeleteBuffersARB");
    LookUpGlEntry(p.glMapBufferARB, "glMapBufferARB");
    LookUpGlEntry(p.glUnmapBufferARB, "glUnmapBufferARB");
    LookUpGlEntry(p.glGetBufferParameterivARB, "glGetBufferParameterivARB");
}

void LookUpShaderObjects(GlExtensionPointers& p)
{
    LookUpGlEntry(p.glCreateProgramObjectARB, "glCreateProgramObjectARB");
    LookUpGlEntry(p.glDeleteObjectARB, "glDeleteObjectARB");
    LookUpGlEntry(p.glCreateShaderObjectARB, "glCreateShaderObjectARB");
    LookUpGlEntry(p.glShaderSourceARB, "glShaderSourceARB");
    LookUpGlEntry(p.glCompileShaderARB, "glCompileShaderARB");
    LookUpGlEntry(p.glGetObjectParameterivARB, "glGetObjectParameterivARB");
    LookUpGlEntry(p.glAttachObjectARB, "glAttachObjectARB");
    LookUpGlEntry(p.glGetInfoLogARB, "glGetInfoLogARB");
    LookUpGlEntry(p.glLinkProgramARB, "glLinkProgramARB");
    LookUpGlEntry(p.glUseProgramObjectARB, "glUseProgramObjectARB");
    LookUpGlEntry(p.glGetUniformLocationARB, "glGetUniformLocationARB");
    LookUpGlEntry(p.glUniform1fARB, "glUniform1fARB");
    LookUpGlEntry(p.glUniform1iARB, "glUniform1iARB");
    LookUpGlEntry(p.glGetAttribLocationARB, "glGetAttribLocationARB");
    LookUpGlEntry(p.glVertexAttrib1fARB, "glVertexAttrib1fARB");
}

namespace {

// The warning box's text: the note file's first 2047 bytes up to a NUL, or the built-in text
// when the file is empty. False when the file cannot be opened (no box then).
bool ReadDriverNote(std::string& text)
{
    std::FILE* f = std::fopen(DRIVER_NOTE_FILE, "rb");
    if (!f) return false;
    char buffer[DRIVER_NOTE_LIMIT + 1] = {};
    size_t n = std::fread(buffer, 1, DRIVER_NOTE_LIMIT, f);
    std::fclose(f);
    (void)n;
    text = buffer[0] ? buffer : DRIVER_NOTE_TEXT;
    return true;
}

// Once per process: the renderer text is read, and a software rasteriser is reported.
void WarnOfSoftwareDriver()
{
    if (gSoftwareGlWarned) return;
    if (!gGlRendererFetched) {
        // An owned copy: the text glGetString gives lives only as long as its context.
        gGlRendererText = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        gGlRendererFetched = 1;
    }
    if (!IsSoftwareRenderer(gGlRendererText.c_str())) return;
    gSoftwareGlWarned = 1;
    AppendErrorLog("*** OpenGL Software Emulation - update driver!\n");
    std::string note;
    if (ReadDriverNote(note)) ActiveWindowSystem().ShowMessageBox(DRIVER_NOTE_CAPTION, note.c_str());
}

// Creation failed after the window was made: nothing half made stays behind.
int AbandonWindow(OpenGLRainbows& r)
{
    WindowSystem& ws = ActiveWindowSystem();
    if (r.glContext) {
        ws.DeleteGlContext(r.glContext);
        r.glContext = 0;
    }
    ws.DestroyWindow(r.hwnd);
    r.hwnd = 0;
    r.screenWidth = 0;
    r.screenHeight = 0;
    return 0;
}

// A current context for the window: the kept one, else a new one. False when none works.
bool MakeContextCurrent(OpenGLRainbows& r)
{
    WindowSystem& ws = ActiveWindowSystem();
    if (!r.glContext) r.glContext = ws.CreateGlContext(r.hwnd);
    if (r.glContext && ws.MakeGlCurrent(r.hwnd, r.glContext)) return true;
    if (r.glContext) ws.DeleteGlContext(r.glContext);  // the kept context does not fit
    r.glContext = ws.CreateGlContext(r.hwnd);
    return r.glContext && ws.MakeGlCurrent(r.hwnd, r.glContext);
}

void LookUpExtensions(OpenGLRainbows& r)
{
    std::string ext = ActiveWindowSystem().GetGlExtensions();
    if (!ext.empty()) {
        if (std::strstr(ext.c_str(), "GL_ARB_multitexture")) LookUpMultitexture(gGlExtensions);
        if (std::strstr(ext.c_str(), "GL_ARB_fragment_program")) LookUpShaderObjects(gGlExtensions);
    }
    r.hasBgra = 0;
    if (!ext.empty() &&
        (std::strstr(ext.c_str(), "_texture_format_BGRA8888") || std::strstr(ext.c_str(), "GL_EXT_bgra"))) {
        r.hasBgra = 1;
    }
    if (r.hasBgra) {
        AppendErrorLog("BGRA ext supported\n");
    } else {
        AppendErrorLogFormat("BGRA ext NOT supported\n%s\n", ext.empty() ? "(null)" : ext.c_str());
    }
}

}  // namespace

// ---- creation ----

int OpenGLRainbows::CreateGLWindow(uintptr_t instance_, int width, int height, int bitsPerPixel_,
                                   int framesPerSecond, int multisample)
{
    WindowSystem& ws = ActiveWindowSystem();
    framePeriod = framesPerSecond > 0 ? 1000.0 / framesPerSecond : 2.0;
    if (!gWindowClassRegistered) {
        if (!ws.InitVideo()) return 0;  // nothing logged; the next creation tries again
        gWindowClassRegistered = 1;
    }
    instance = instance_;
    multisampleRequest = multisample;
    AppendErrorLog("WIN32 init video\n");
    DesktopMode desktop = ws.GetDesktopMode();
    gDesktopWidth = desktop.w;
    gDesktopHeight = desktop.h;

    hwnd = ws.CreateWindow(WINDOW_TITLE, 0, 0, width, height, 0);
    if (!hwnd) return 0;
    WindowRect outer = ws.GetWindowPlace(hwnd);
    if (bitsPerPixel_ == 0) bitsPerPixel_ = desktop.bitsPerPixel;
    if (width == 0) width = outer.w < 0 ? -outer.w : outer.w;
    if (height == 0) height = outer.h < 0 ? -outer.h : outer.h;
    fullscreen = 0;
    screenHeight = height;
    screenWidth = width;
    bitsPerPixel = bitsPerPixel_;
    if (!MakeContextCurrent(*this)) return AbandonWindow(*this);

    multisampleRequest = 0;
    if (multisample) {
        int format = ChooseMultisampleFormat(hwnd, multisample);
        if (format) {
            // The visual is fixed at creation: the window is made again with the samples.
            DestroyGLWindow();
            hwnd = ws.CreateWindow(WINDOW_TITLE, 0, 0, width, height, format);
            if (!hwnd) return AbandonWindow(*this);
            ws.DeleteGlContext(glContext);
            glContext = ws.CreateGlContext(hwnd);
            if (!glContext || !ws.MakeGlCurrent(hwnd, glContext)) return AbandonWindow(*this);
        }
    }
    WarnOfSoftwareDriver();

    // The stencil too: the shadow pass clears it only when it ends, so the first pass of a
    // program would count on whatever the window was made with.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    screenHeight = height;
    screenWidth = width;
    bitsPerPixel = bitsPerPixel_;
    fullscreen = 0;
    AppendErrorLog("get accurate timer - 1st call\n");
    nextFrameTime = ClockMs();
    AppendErrorLog("flip - 1st call\n");
    Flip(nullptr);
    LookUpExtensions(*this);
    AppendErrorLog("init fbo\n");
    LoadFramebufferExtension();
    ws.HideWindow(hwnd);
    AppendErrorLog("2D VP\n");
    SetViewport(0, 0, 0, 0);
    AppendErrorLog("OGRB init [OK]\n");
    return 1;
}

void OpenGLRainbows::DestroyGLWindow()
{
    if (sprites) {
        for (int id = 0; id < SPRITE_COUNT; ++id) FreeSprite(id);
    }
    for (int slot = 0; slot < BACKDROP_SLOT_COUNT; ++slot) FreeBackdrop(slot);
    if (!hwnd) return;  // never created, or creation refused: no window and no context to touch
    WindowSystem& ws = ActiveWindowSystem();
    EnterWindowedMode();
    ws.MakeGlCurrent(0, 0);
    ws.DestroyWindow(hwnd);
    hwnd = 0;
    screenWidth = 0;
    screenHeight = 0;
}

// ---- extension texts ----

int ContainsWholeWord(const char* text, const char* word)
{
    if (!text || !word || !*word) return 0;
    size_t n = std::strlen(word);
    for (const char* p = std::strstr(text, word); p; p = std::strstr(p + 1, word)) {
        bool starts = p == text || p[-1] == ' ';
        bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return 1;
    }
    return 0;
}

int ChooseMultisampleFormat(WindowId window, int samples)
{
    WindowSystem& ws = ActiveWindowSystem();
    if (!ws.IsWindow(window) || samples <= 0) return 0;
    std::string ext = ws.GetGlExtensions();
    // This platform has no window-system extension text: the GL name stands for it.
    if (ext.empty() || !ContainsWholeWord(ext.c_str(), "GL_ARB_multisample")) return 0;
    return ws.ProbeSampleCount(samples);
}

int HasGLExtension(const char* name)
{
    std::string ext = ActiveWindowSystem().GetGlExtensions();
    return ext.empty() ? 0 : ContainsWholeWord(ext.c_str(), name);
}

bool IsSoftwareRenderer(const char* text)
{
    if (!text) return false;
    return std::strncmp(text, "llvmpipe", 8) == 0 || std::strncmp(text, "softpipe", 8) == 0 ||
           std::strcmp(text, "Software Rasterizer") == 0 || std::strcmp(text, "Mesa Windows GDI Driver") == 0;
}
