// Sprite drawing: texture binding for 2D and 3D, the filter switch, plain, stretched,
// rotated and zoomed sprites and animation cells. A slot without a texture draws nothing.
#include "render2d/sprite_drawing.h"

#include <climits>
#include <cmath>

#include "core/saturate.h"

// Set to the first sprite by each BindSpriteTextures call; DrawTexturedQuad and DrawVertexArray
// send texture coordinates only while it is 0 or more, so -1 draws untextured.
int gBoundSprite = -1;

namespace {

// Integer vertex coordinates; sums beyond the int range stop at its ends.
GLint Coord(int64_t v)
{
    return ClampToInt(v);
}

void FilterBoundTexture(uint8_t smooth)
{
    // Only a flag of exactly 1 gives linear filtering; 0, 2 or any other value gives nearest. It
    // changes whichever texture is bound, so callers bind first.
    GLint filter = smooth == 1 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
}

// Texture unit selections. GL cannot say whether unit 1 is textured without selecting it,
// and on Mesa every selection flushes the immediate-mode vertices queued so far, so a bind
// that visited unit 1 made each sprite its own draw. Every selection in the program passes
// through gGlExtensions.glActiveTextureARB; once tracked, that entry counts the selections
// of other units than 0, and the bind skips unit 1 while nothing can have touched it since
// it switched it off.
void (*gDriverActiveTexture)(GLenum) = nullptr;
uint64_t gOtherUnitSelections = 0;
bool gUnitOneOff = false;       // the bind left unit 1 off ...
uint64_t gUnitOneOffAt = 0;     // ... when gOtherUnitSelections had this value

// Counts every selection of a unit other than 0 before passing it on. With no driver entry saved,
// the count still grows but nothing reaches GL.
void TrackedActiveTexture(GLenum unit)
{
    if (unit != GL_TEXTURE0) ++gOtherUnitSelections;
    if (gDriverActiveTexture) gDriverActiveTexture(unit);
}

// Unit 1 is off as the bind left it and unit 0 is selected (asked of GL, which answers that
// without a flush).
bool UnitOneKnownOff()
{
    // Both must hold: the bind left unit 1 off, and no other unit was selected since. For example,
    // off when the count was 5, then a selection of GL_TEXTURE2 makes it 6, the values differ and
    // the bind disables unit 1 again.
    if (!gUnitOneOff || gUnitOneOffAt != gOtherUnitSelections) return false;
    // Once the table entry is no longer the tracker, selections go uncounted, so nothing about
    // unit 1 can be assumed.
    if (gGlExtensions.glActiveTextureARB != TrackedActiveTexture) return false;
    GLint active = 0;
    // Unit 0 must also be the active unit, because the bind that follows binds on whatever unit is
    // active.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return active == GL_TEXTURE0;
}

}  // namespace

void TrackTextureUnits(GlExtensionPointers& p)
{
    // A null entry has nothing to wrap. An entry already wrapped is left as it is, since wrapping
    // it twice would make the tracker call itself.
    if (!p.glActiveTextureARB || p.glActiveTextureARB == TrackedActiveTexture) return;
    gDriverActiveTexture = p.glActiveTextureARB;
    p.glActiveTextureARB = TrackedActiveTexture;
    gUnitOneOff = false;  // a new entry may mean a new context: look once more
}

// Cells are taken row by row from the top of the image. v is measured from the bottom, as texture
// rows are. Example: a 64x64 sprite in a 64x64 texture with 32x32 cells, frame 3: perRow 2, row 1,
// column 1, u 0.5..1.0, vBottom (64-64)/64 = 0, vTop 0.5. Frame 0 gives v 0.5..1.0.
bool ComputeAnimCell(const SpriteSlot& slot, int frame, AnimCell& cell)
{
    // A zero cell size means no cells are set (GrabScreenToSprite resets both to 0), so every
    // frame draw returns without drawing.
    if (slot.cellWidth == 0 || slot.cellHeight == 0) return false;
    // 64 bits: a negative cell width makes perRow negative, and INT_MIN / -1 must not trap.
    int64_t perRow = int64_t{slot.width} / slot.cellWidth;
    int64_t row = 0, column = frame;
    // A cell wider than the sprite gives perRow 0. The frame is then used as a column of row 0,
    // which also avoids dividing by zero.
    if (perRow != 0) {
        row = frame / perRow;
        column = frame % perRow;
    }
    float texWidth = static_cast<float>(slot.texWidth), texHeight = static_cast<float>(slot.texHeight);
    float du = static_cast<float>(slot.cellWidth) / texWidth;
    cell.uLeft = static_cast<float>(column) * du;
    cell.uRight = cell.uLeft + du;
    cell.vBottom = static_cast<float>(slot.height - int64_t{slot.cellHeight} * (row + 1)) / texHeight;
    cell.vTop = cell.vBottom + static_cast<float>(slot.cellHeight) / texHeight;
    return true;
}

// Draws four corners as a triangle fan from client arrays. The bound texture is switched to clamp
// at its edges, so texels from the opposite edge do not bleed in; the next BindSpriteTextures sets
// repeat again.
void DrawTexturedQuad(const QuadCorner corners[4])
{
    bool textured = gBoundSprite >= 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(QuadCorner), &corners[0].x);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(QuadCorner), &corners[0].u);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// With two sprites, first is bound on unit 1 and second on unit 0. With one, unit 0 gets first and
// unit 1 is switched off. table, when given, supplies texture names by sprite id in place of the
// slots.
void OpenGLRainbows::BindSpriteTextures(int first, int second, bool mipmapped, const int* table)
{
    gBoundSprite = first;
    boundSprite = first;
    boundSprite2 = second;
    boundMipmapped = mipmapped ? 1 : 0;
    auto bind = [&](int s) {
        GLuint name = 0;  // a refused id binds no texture, as a free slot does
        if (table) {
            name = static_cast<GLuint>(table[s]);
        } else if (const SpriteSlot* slot = SpriteAt(s)) {
            name = static_cast<GLuint>(mipmapped ? slot->mipTexture : slot->texture);
        }
        glBindTexture(GL_TEXTURE_2D, name);
        glEnable(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    };
    // Without the multitexture entry only unit 0 exists. A negative first turns texturing off and
    // colour material on.
    if (!gGlExtensions.glActiveTextureARB) {
        if (first < 0) {
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            bind(first);
        }
        return;
    }
    if (first >= 0 && second >= 0) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        bind(first);
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        // Unit 1 is now textured, so the remembered off state no longer applies.
        gUnitOneOff = false;
    } else if (!UnitOneKnownOff()) {
        gGlExtensions.glActiveTextureARB(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        gGlExtensions.glActiveTextureARB(GL_TEXTURE0);
        gUnitOneOff = gGlExtensions.glActiveTextureARB == TrackedActiveTexture;  // else nothing counts
        // The selection count at this moment; UnitOneKnownOff compares it with the later count to
        // find selections made in between.
        gUnitOneOffAt = gOtherUnitSelections;
    }
    if (first < 0) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    // Example: (5, 7) leaves sprite 5 on unit 1 and 7 on unit 0; (5, -1) puts 5 on unit 0.
    bind(second < 0 ? first : second);
}

void OpenGLRainbows::SetSmoothFiltering(uint8_t flag) { smoothFiltering = flag; }

void OpenGLRainbows::ApplyFiltering() { FilterBoundTexture(smoothFiltering); }

// Draws the batched vertices with three-component positions and does nothing for an empty batch.
// The texture-coordinate array is switched off afterwards whether or not it was used.
void OpenGLRainbows::DrawVertexArray(GLenum mode)
{
    if (vertices.count <= 0) return;
    bool textured = gBoundSprite >= 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TexturedVertex), &vertices.data[0].x);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(TexturedVertex), &vertices.data[0].u);
    }
    glDrawArrays(mode, 0, vertices.count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Immediate-mode quad with its top-left corner at (x, y). v runs from vMax at row y down to 0 at
// the bottom edge because texture rows are stored bottom-up. The right and bottom edges are summed
// in 64 bits before clamping.
void OpenGLRainbows::DrawSprite(int sprite, int x, int y)
{
    const SpriteSlot* s = SpriteAt(sprite);
    if (!s || !s->texture) return;
    BindSpriteTextures(sprite, -1, false, nullptr);
    FilterBoundTexture(smoothFiltering);
    GLint right = Coord(int64_t{x} + s->width), bottom = Coord(int64_t{y} + s->height);
    glBegin(GL_QUADS);
    glTexCoord2f(s->uMax, s->vMax);
    glVertex2i(right, y);
    glTexCoord2f(0, s->vMax);
    glVertex2i(x, y);
    glTexCoord2f(0, 0);
    glVertex2i(x, bottom);
    glTexCoord2f(s->uMax, 0);
    glVertex2i(right, bottom);
    glEnd();
}

void OpenGLRainbows::DrawSpriteStretched(int sprite, int x, int y, int width, int height)
{
    const SpriteSlot* s = SpriteAt(sprite);
    if (!s || !s->texture) return;
    BindSpriteTextures(sprite, -1, false, nullptr);
    float left = static_cast<float>(x), top = static_cast<float>(y);
    // The far edges are summed in 64 bits, so a width that would overflow int still gives the far
    // coordinate.
    float right = static_cast<float>(int64_t{x} + width), bottom = static_cast<float>(int64_t{y} + height);
    const QuadCorner corners[4] = {
        {left, bottom, 0, 0}, {right, bottom, s->uMax, 0}, {right, top, s->uMax, s->vMax}, {left, top, 0, s->vMax}};
    FilterBoundTexture(smoothFiltering);
    DrawTexturedQuad(corners);
}

void OpenGLRainbows::DrawSpriteRotatedZoomed(int sprite, int x, int y, float angle, float zoom)
{
    const SpriteSlot* s = SpriteAt(sprite);
    if (!s || !s->texture) return;
    // The quad is built around the origin with half sizes scaled by zoom, then moved by the matrix
    // stack. Push and pop keep the modelview unchanged for later draws.
    float hw = static_cast<float>(s->width) * zoom * 0.5f;
    float hh = static_cast<float>(s->height) * zoom * 0.5f;
    float texWidth = static_cast<float>(s->texWidth), texHeight = static_cast<float>(s->texHeight);
    // Half-texel inset keeps linear filtering inside the sprite's texels. For example, a width of
    // 30 in a 32-wide texture gives u 0.5/32 to 29.5/32.
    float uLeft = 0.5f / texWidth, uRight = (static_cast<float>(s->width) - 0.5f) / texWidth;
    float vBottom = 0.5f / texHeight, vTop = (static_cast<float>(s->height) - 0.5f) / texHeight;
    BindSpriteTextures(sprite, -1, false, nullptr);
    glPushMatrix();
    // The centre uses integer halves, so an odd width of 31 puts it 15 pixels in.
    glTranslatef(static_cast<float>(int64_t{x} + (s->width >> 1)), static_cast<float>(int64_t{y} + (s->height >> 1)), 0);
    // Rotates about the negative z axis by angle degrees, around the translated centre.
    glRotatef(angle, 0, 0, -1);
    const QuadCorner corners[4] = {
        {-hw, hh, uLeft, vBottom}, {hw, hh, uRight, vBottom}, {hw, -hh, uRight, vTop}, {-hw, -hh, uLeft, vTop}};
    FilterBoundTexture(smoothFiltering);
    DrawTexturedQuad(corners);
    glPopMatrix();
}

// Setting either size to 0 turns off the frame draws for this sprite.
void OpenGLRainbows::SetAnimCellSize(int sprite, int cellWidth, int cellHeight)
{
    SpriteSlot* s = SpriteAt(sprite);
    if (!s) return;
    s->cellWidth = static_cast<int16_t>(cellWidth);
    s->cellHeight = static_cast<int16_t>(cellHeight);
}

void OpenGLRainbows::DrawAnimFrame(int sprite, int frame, int x, int y)
{
    const SpriteSlot* s = SpriteAt(sprite);
    AnimCell cell;
    if (!s || !s->texture || !ComputeAnimCell(*s, frame, cell)) return;
    BindSpriteTextures(sprite, -1, false, nullptr);
    FilterBoundTexture(smoothFiltering);
    GLint right = Coord(int64_t{x} + s->cellWidth), bottom = Coord(int64_t{y} + s->cellHeight);
    glBegin(GL_QUADS);
    glTexCoord2f(cell.uRight, cell.vTop);
    glVertex2i(right, y);
    glTexCoord2f(cell.uLeft, cell.vTop);
    glVertex2i(x, y);
    glTexCoord2f(cell.uLeft, cell.vBottom);
    glVertex2i(x, bottom);
    glTexCoord2f(cell.uRight, cell.vBottom);
    glVertex2i(right, bottom);
    glEnd();
}

void OpenGLRainbows::DrawAnimFrameRotatedZoomed(int sprite, int frame, int x, int y, float angle, float zoom)
{
    const SpriteSlot* s = SpriteAt(sprite);
    AnimCell cell;
    if (!s || !s->texture || !ComputeAnimCell(*s, frame, cell)) return;
    // The same half-texel inset as the rotated sprite, applied here to the cell's own edges.
    float insetU = 0.5f / static_cast<float>(s->texWidth), insetV = 0.5f / static_cast<float>(s->texHeight);
    cell.uLeft += insetU;
    cell.uRight -= insetU;
    cell.vBottom += insetV;
    cell.vTop -= insetV;
    float hw = static_cast<float>(s->cellWidth) * zoom * 0.5f;
    float hh = static_cast<float>(s->cellHeight) * zoom * 0.5f;
    // Degrees become radians, and the corners are turned on the CPU about the cell centre, so the
    // matrix stack is left alone.
    float sn = static_cast<float>(std::sin(angle * 0.017453292));
    float cs = static_cast<float>(std::cos(angle * 0.017453292));
    float cx = static_cast<float>(int64_t{x} + s->cellWidth / 2);
    float cy = static_cast<float>(int64_t{y} + s->cellHeight / 2);
    auto corner = [&](float px, float py, float u, float v) {
        return QuadCorner{cx + px * cs + py * sn, cy + py * cs - px * sn, u, v};
    };
    const QuadCorner corners[4] = {corner(-hw, -hh, cell.uLeft, cell.vTop), corner(-hw, hh, cell.uLeft, cell.vBottom),
                                   corner(hw, hh, cell.uRight, cell.vBottom), corner(hw, -hh, cell.uRight, cell.vTop)};
    BindSpriteTextures(sprite, -1, false, nullptr);
    FilterBoundTexture(smoothFiltering);
    DrawTexturedQuad(corners);
}

void OpenGLRainbows::DrawAnimFrameStretched(int sprite, int frame, int x, int y, int width, int height)
{
    const SpriteSlot* s = SpriteAt(sprite);
    AnimCell cell;
    if (!s || !s->texture || !ComputeAnimCell(*s, frame, cell)) return;
    float left = static_cast<float>(x), top = static_cast<float>(y);
    // The far edges are placed 0.1 past x + width and y + height; for example, x 10 with width 20
    // gives 30.1.
    float x2 = static_cast<float>(static_cast<double>(x) + width + 0.1);
    float y2 = static_cast<float>(static_cast<double>(y) + height + 0.1);
    const QuadCorner corners[4] = {{left, top, cell.uLeft, cell.vTop},
                                   {left, y2, cell.uLeft, cell.vBottom},
                                   {x2, y2, cell.uRight, cell.vBottom},
                                   {x2, top, cell.uRight, cell.vTop}};
    BindSpriteTextures(sprite, -1, false, nullptr);
    FilterBoundTexture(smoothFiltering);
    DrawTexturedQuad(corners);
}
