// Sprite drawing helpers shared with text, backdrops, primitives and the 3D side.
#pragma once
#include <cstdint>

#include "render2d/renderer.h"

// One corner of a screen quad; four in fan order make one DrawTexturedQuad.
struct QuadCorner {
    float x, y, u, v;
};
static_assert(sizeof(QuadCorner) == 16, "QuadCorner is a GL stride");
static_assert(sizeof(TexturedVertex) == 20, "TexturedVertex is a GL stride");

// Draws four corners as a triangle fan; texture coordinates only while a sprite is bound.
void DrawTexturedQuad(const QuadCorner corners[4]);

// The texture rectangle of one animation cell.
struct AnimCell {
    float uLeft, uRight, vBottom, vTop;
};
// The cell of frame in a sprite cut into cells; false when the sprite has no cell size.
// Rows and columns are computed in 64 bits (negative cell sizes stay allowed).
bool ComputeAnimCell(const SpriteSlot& slot, int frame, AnimCell& cell);

// Makes p.glActiveTextureARB (when present) an entry that counts selections of other units
// than 0 before it calls the driver's; run after every look-up of that entry. The texture
// bind then leaves unit 1 alone while it is still switched off as the bind left it.
void TrackTextureUnits(GlExtensionPointers& p);
