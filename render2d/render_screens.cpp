// Render screens: drawing into a sprite's texture through an EXT framebuffer object, or, without
// one, on the window's top-left area that is grabbed into the sprite when the screen is left.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/last_error.h"
#include "platform/window.h"
#include "render2d/render2d.h"

// Zero until LoadFramebufferExtension fills it; CreateGLWindow calls that once its context is
// current.
FramebufferExtensionPointers gFramebufferExtensions{};

namespace {

// Every entry point that Create and IsComplete call; the attachment query is left out because only
// AttachmentName uses it, and that method checks its own pointer.
bool HasCreationEntries()
{
    const FramebufferExtensionPointers& f = gFramebufferExtensions;
    return f.glGenFramebuffersEXT && f.glGenRenderbuffersEXT && f.glBindRenderbufferEXT &&
           f.glRenderbufferStorageEXT && f.glCheckFramebufferStatusEXT && f.glBindFramebufferEXT &&
           f.glFramebufferTexture2DEXT && f.glFramebufferRenderbufferEXT && f.glDeleteFramebuffersEXT &&
           f.glDeleteRenderbuffersEXT;
}

// GL_FRAMEBUFFER_BINDING_EXT; 0 means the window's own framebuffer.
GLint CurrentFramebuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    return binding;
}

// Deletes only the names that are non-zero; the fields keep their values, so callers clear the
// struct afterwards.
void DeleteNames(const RenderScreen& screen)
{
    const FramebufferExtensionPointers& f = gFramebufferExtensions;
    GLuint framebuffer = static_cast<GLuint>(screen.framebuffer);
    GLuint renderbuffer = static_cast<GLuint>(screen.depthRenderbuffer);
    if (framebuffer && f.glDeleteFramebuffersEXT) f.glDeleteFramebuffersEXT(1, &framebuffer);
    if (renderbuffer && f.glDeleteRenderbuffersEXT) f.glDeleteRenderbuffersEXT(1, &renderbuffer);
}

// The depth renderbuffer on the bound framebuffer: as its stencil attachment too when it has
// stencil bits, so that shadow passes count in the screen and not in nothing.
void AttachDepth(const RenderScreen& screen)
{
    const FramebufferExtensionPointers& f = gFramebufferExtensions;
    // Without a renderbuffer nothing is attached, and any earlier depth attachment on the bound
    // framebuffer stays.
    if (!screen.depthRenderbuffer) return;
    const GLuint depth = static_cast<GLuint>(screen.depthRenderbuffer);
    f.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    // Name 0 on the stencil point detaches a stencil left from a packed attempt, as after Create
    // falls back to depth alone.
    f.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                   screen.depthHasStencil ? depth : 0);
}

// GL answers completeness for the bound framebuffer, so the new one is bound with a colour
// attachment (the given texture, else a scratch one) and the old binding put back.
bool IsComplete(const RenderScreen& screen, int width, int height, int32_t colourTexture)
{
    const FramebufferExtensionPointers& f = gFramebufferExtensions;
    GLuint scratch = 0;
    if (!colourTexture) {
        // The check needs a colour attachment of the real size; the scratch texture gets no pixels
        // (null data) and is deleted again below.
        glGenTextures(1, &scratch);
        glBindTexture(GL_TEXTURE_2D, scratch);
        ResetUnpackState();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        colourTexture = static_cast<int32_t>(scratch);
    }
    // Saved so the caller's binding is restored whatever the outcome.
    GLint previous = CurrentFramebuffer();
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(screen.framebuffer));
    f.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                static_cast<GLuint>(colourTexture), 0);
    AttachDepth(screen);
    bool complete = f.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    if (complete && screen.depthHasStencil) {
        // A new renderbuffer's stencil is undefined, and the shadow pass counts from 0.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
    }
    if (scratch) {
        // Detached while this framebuffer is still bound, before the scratch texture is deleted.
        f.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        glDeleteTextures(1, &scratch);
    }
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
    return complete;
}

}  // namespace

// ---- entry points ----

void LoadFramebufferExtension()
{
    FramebufferExtensionPointers& f = gFramebufferExtensions;
    // Cleared first, so on a context without the extension every pointer ends up null and not
    // stale.
    f = FramebufferExtensionPointers{};
    // Some drivers hand out pointers for any name: only the extension text proves support.
    if (!HasGLExtension("GL_EXT_framebuffer_object")) return;
    LookUpGlEntry(f.glBindRenderbufferEXT, "glBindRenderbufferEXT");
    LookUpGlEntry(f.glDeleteRenderbuffersEXT, "glDeleteRenderbuffersEXT");
    LookUpGlEntry(f.glGenRenderbuffersEXT, "glGenRenderbuffersEXT");
    LookUpGlEntry(f.glRenderbufferStorageEXT, "glRenderbufferStorageEXT");
    LookUpGlEntry(f.glBindFramebufferEXT, "glBindFramebufferEXT");
    LookUpGlEntry(f.glDeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
    LookUpGlEntry(f.glGenFramebuffersEXT, "glGenFramebuffersEXT");
    LookUpGlEntry(f.glCheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
    LookUpGlEntry(f.glFramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
    LookUpGlEntry(f.glFramebufferRenderbufferEXT, "glFramebufferRenderbufferEXT");
    LookUpGlEntry(f.glGetFramebufferAttachmentParameterivEXT, "glGetFramebufferAttachmentParameterivEXT");
}

// ---- RenderScreen ----

int RenderScreen::Create(int width_, int height_, bool withDepth, int32_t colourTexture)
{
    // Destroy first, so a repeated Create releases the earlier names; every refusal below leaves
    // the struct all zero.
    Destroy();
    if (!HasCreationEntries() || width_ <= 0 || height_ <= 0) return 0;
    const FramebufferExtensionPointers& f = gFramebufferExtensions;
    GLuint name = 0;
    f.glGenFramebuffersEXT(1, &name);
    framebuffer = static_cast<int32_t>(name);
    if (!name) {
        std::puts("glGenFramebuffersExt failed");
        return 0;
    }
    if (withDepth) {
        GLuint depth = 0;
        f.glGenRenderbuffersEXT(1, &depth);
        depthRenderbuffer = static_cast<int32_t>(depth);
        if (!depth) {
            std::puts("glGenRenderbuffersExt failed");
            DeleteNames(*this);
            std::memset(this, 0, sizeof *this);
            return 0;
        }
        f.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
        // Packed depth and stencil only when the extension text lists it; otherwise the
        // renderbuffer holds depth alone.
        depthHasStencil = HasGLExtension("GL_EXT_packed_depth_stencil") ? 1 : 0;
        f.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, depthHasStencil ? GL_DEPTH24_STENCIL8_EXT : GL_DEPTH_COMPONENT24,
                                   width_, height_);
        // The packed storage is tested first; if that fails, the storage is made again as depth
        // only and tested by the check below.
        if (depthHasStencil && !IsComplete(*this, width_, height_, colourTexture)) {
            // A driver that names packed depth and stencil but cannot draw into it: depth alone.
            depthHasStencil = 0;
            f.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width_, height_);
        }
    }
    // Runs in every case: after the packed fallback, or without depth, this is the only
    // completeness test.
    if (!IsComplete(*this, width_, height_, colourTexture)) {
        std::puts("glCheckFramebufferStatusExt failed");
        DeleteNames(*this);
        std::memset(this, 0, sizeof *this);
        return 0;
    }
    // width stays 0 on every failure, and the other members read width 0 as having no framebuffer.
    width = width_;
    height = height_;
    return 1;
}

void RenderScreen::Destroy()
{
    // width 0 means Create never succeeded, and its failure paths already deleted what they had
    // made.
    if (width != 0) DeleteNames(*this);
    std::memset(this, 0, sizeof *this);
}

int RenderScreen::BindTexture(int32_t texture)
{
    const FramebufferExtensionPointers& f = gFramebufferExtensions;
    if (width == 0 || !f.glBindFramebufferEXT || !f.glFramebufferTexture2DEXT) return 0;
    savedBinding = 0;
    // Kept for Unbind; a second BindTexture without an Unbind in between would save this
    // framebuffer itself.
    savedBinding = CurrentFramebuffer();
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    f.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                static_cast<GLuint>(texture), 0);
    // The depth renderbuffer, and its stencil when packed, is attached again on each bind.
    if (depthRenderbuffer && f.glBindRenderbufferEXT && f.glFramebufferRenderbufferEXT) {
        f.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, static_cast<GLuint>(depthRenderbuffer));
        AttachDepth(*this);
    }
    return 1;
}

int RenderScreen::Unbind()
{
    if (width == 0 || !gFramebufferExtensions.glBindFramebufferEXT) return 0;
    // Puts back the binding saved by the last BindTexture; if there was none, savedBinding is 0,
    // the window.
    gFramebufferExtensions.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(savedBinding));
    return 1;
}

int RenderScreen::AttachmentName()
{
    // Reads the colour attachment of whichever framebuffer is bound now, not necessarily this one;
    // 0 without the entry point.
    if (!gFramebufferExtensions.glGetFramebufferAttachmentParameterivEXT) return 0;
    GLint name = 0;
    gFramebufferExtensions.glGetFramebufferAttachmentParameterivEXT(
        GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    return name;
}

// ---- screens of the renderer ----

void OpenGLRainbows::CreateRenderScreen(int screen, int sprite, int width, int height)
{
    // Beyond the limit the sizes overflow the slot's 16-bit fields and the texture buffer.
    int limit = GrabSizeLimit();
    // The unsigned cast also rejects negative screen numbers.
    if (static_cast<unsigned>(screen) >= RENDER_SCREEN_COUNT || !SpriteAt(sprite)) return;
    if (width < 0 || height < 0 || width > limit || height > limit) return;
    int texWidth = TextureSide(width);
    int texHeight = TextureSide(height);
    // The sprite's old texture and data go before the slot is refilled.
    FreeSprite(sprite);
    SpriteSlot& slot = *SpriteAt(sprite);
    RgbaImage blank;
    if (blank.Resize(texWidth, texHeight)) {
        UploadImageTexture(blank, 0, 0, 0, 0, &slot.texture, nullptr, false, false);
    }
    slot.texWidth = static_cast<int16_t>(texWidth);
    slot.texHeight = static_cast<int16_t>(texHeight);
    slot.width = static_cast<int16_t>(width);
    slot.height = static_cast<int16_t>(height);
    // The share of the texture the sprite covers: width 100 on a 128-wide texture gives 0.78125.
    slot.uMax = static_cast<float>(width) / static_cast<float>(texWidth);
    slot.vMax = static_cast<float>(height) / static_cast<float>(texHeight);
    RenderScreen& target = screens[screen];
    // The framebuffer gets the texture's size, not the sprite's.
    target.Create(texWidth, texHeight, true, slot.texture);  // on failure: emulated
    target.sprite = sprite;
    target.created = 1;
}

int OpenGLRainbows::SelectRenderScreen(int screen)
{
    // Leaving first means an emulated screen's drawing is grabbed into its sprite before another
    // screen starts.
    if (currentScreen != -1) LeaveScreen();
    // After this, any out-of-range number leaves drawing on the window, with currentScreen at -1.
    if (static_cast<unsigned>(screen) >= RENDER_SCREEN_COUNT) return -1;
    RenderScreen& target = screens[screen];
    currentScreen = screen;
    if (!target.created) {
        // Nothing to draw into: drawing is discarded until the screen is left.
        SetLastErrorCode(RTERR_OUT_OF_MEMORY);
        // LeaveScreen sets the draw buffer back to GL_BACK.
        glDrawBuffer(GL_NONE);
        return -1;
    }
    int sprite = target.sprite;
    SpriteExtent size = SpriteSize(sprite);
    const SpriteSlot* slot = SpriteAt(sprite);
    if (target.width != 0) target.BindTexture(slot ? slot->texture : 0);
    SetViewport(0, 0, size.width, size.height);
    if (target.width != 0) {
        glViewport(0, 0, size.width, size.height);
    } else {
        // Emulated: the window's top-left area is saved in the scratch sprite, cleared to the key
        // colour, and the sprite's current pixels are drawn there to draw on; LeaveScreen reverses
        // this.
        GrabScreenToSprite(SCRATCH_SPRITE, 0, 0, size.width, size.height);
        DrawFilledRect(0, 0, size.width, size.height, transparentColour);
        DrawSprite(sprite, 0, 0);
    }
    // The freed cache pointer is nulled, so it is not freed twice.
    std::free(alphaCache[sprite]);  // its pixels are about to change
    alphaCache[sprite] = nullptr;
    return sprite;
}

const RenderScreen* OpenGLRainbows::FramebufferScreen() const
{
    // The unsigned cast also turns -1 (the window) into nullptr.
    if (static_cast<unsigned>(currentScreen) >= RENDER_SCREEN_COUNT) return nullptr;
    const RenderScreen& screen = screens[currentScreen];
    return screen.width != 0 ? &screen : nullptr;
}

int OpenGLRainbows::TargetHeight() const
{
    const RenderScreen* screen = FramebufferScreen();
    // Emulated screens draw into the window, so they take the window's height like no screen at
    // all.
    return screen ? SpriteSize(screen->sprite).height : screenHeight;
}

SpriteExtent OpenGLRainbows::WholeScreenSize() const
{
    if (static_cast<unsigned>(currentScreen) < RENDER_SCREEN_COUNT && screens[currentScreen].created) {
        // A selected screen keeps its own size, larger or smaller than the window; one whose
        // sprite has gone falls back to the window.
        SpriteExtent size = SpriteSize(screens[currentScreen].sprite);
        if (size.width > 0 && size.height > 0) return size;
    }
    // The rotated swap applies only while drawing to the window.
    if (screenRotated != 0 && currentScreen == -1) return {screenHeight, screenWidth};
    return {screenWidth, screenHeight};
}

void OpenGLRainbows::LeaveScreen()
{
    if (static_cast<unsigned>(currentScreen) < RENDER_SCREEN_COUNT) {
        RenderScreen& target = screens[currentScreen];
        if (!target.created) {
            glDrawBuffer(GL_BACK);
        } else if (target.width != 0) {
            target.Unbind();
        } else {
            int sprite = target.sprite;
            SpriteExtent size = SpriteSize(sprite);
            // The drawn area goes into the sprite, the texture-size area is cleared to colour 0,
            // and the saved window pixels are drawn back.
            GrabScreenToSprite(sprite, 0, 0, size.width, size.height);
            const SpriteSlot* slot = SpriteAt(sprite);
            DrawFilledRect(0, 0, slot ? slot->texWidth : 0, slot ? slot->texHeight : 0, 0);
            DrawSprite(SCRATCH_SPRITE, 0, 0);
        }
    }
    // Drawing returns to the window, with the viewport set the way CreateGLWindow sets it.
    currentScreen = -1;
    SetViewport(0, 0, 0, 0);
}
