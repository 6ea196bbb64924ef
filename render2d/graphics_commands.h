// The 2D commands a program calls: free functions that check their arguments, forward to
// gOpenGLRainbows and set the last-error code (3: file not found or unreadable, 7: bad font slot).
#pragma once
#include "render2d/renderer.h"
#include "core/basic_string.h"
#include "core/dim_array.h"

// Font slot of the text commands, 0..31.
extern int gCurrentFont;

// ---- Loading, saving and pixel arrays
// Loading commands clear the last-error code first; names resolve through gDataArchive.
// Names of 1024 characters or more are refused with error 3.

// The slot is free after any failure (error 3).
void LoadSprite(const BasicString& file, int sprite);
// LoadSprite, then the cell size when the sprite loaded; a failed load keeps the old cells.
void LoadAnimation(const BasicString& file, int sprite, int cellWidth, int cellHeight);
// Starts reading the picture files (count names, relative to the current folder) on worker
// threads, with colour key, for LoadSprite and LoadAnimation calls that follow: a load of one
// of them under the same folder and key with the file unchanged only uploads. Everything a
// load shows, returns and reports stays as without it. Does nothing without a window.
void PrefetchSprites(const char* const* files, int count, int colourKey);
// LoadSprite with the image turned into a normal map.
void LoadBumpSprite(const BasicString& file, int sprite);
// An empty name frees the slot's font (a bad slot: error 7, nothing freed). A bad slot with a
// name: error 7 and the current slot is used. A failed load: error 3 and the built-in font.
void LoadFont(const BasicString& file, int slot);
// Into backdrop slot 0 and drawn; failure: error 3, slot 0 freed, clear colour black.
void LoadBackdrop(const BasicString& file);
// 1 with width, height and width * height pixels (r | g << 8 | b << 16 | a << 24); 0 when no
// reader takes the file (no error code) or the name does not resolve (error 3).
int LoadImageToPixelArray(const BasicString& file, int& width, int& height, DimArray<int>& array);
// 1 when the array holds exactly width * height pixels and the sprite was made; else 0.
int PixelArrayToSprite(DimArray<int>& array, int sprite, int width, int height);
// 1 with the array re-dimensioned to the sprite's pixels; 0 for an empty sprite.
int SpriteToPixelArray(DimArray<int>& array, int sprite);
// Clear, then error 3 when the file cannot be written (the ending picks BMP, PNG or JPEG).
void SaveScreen(const BasicString& file);
void SaveSpriteToFile(const BasicString& file, int sprite);

// ---- Drawing (never reports errors; a free or refused sprite draws nothing)
void DrawSprite(int sprite, int x, int y);
void DrawSpriteStretched(int sprite, int x, int y, int width, int height);
void DrawSpriteRotated(int sprite, int x, int y, double angle);
void DrawSpriteRotatedZoomed(int sprite, int x, int y, double angle, double zoom);
// Grows or shrinks the sprite about its centre.
void DrawSpriteZoomed(int sprite, int x, int y, double zoomX, double zoomY);
// Only for a loaded sprite.
void SetAnimCellSize(int sprite, int cellWidth, int cellHeight);
void DrawAnimFrame(int sprite, int frame, int x, int y);
void DrawAnimFrameRotatedZoomed(int sprite, int frame, int x, int y, double angle, double zoom);
void DrawAnimFrameStretched(int sprite, int frame, int x, int y, int width, int height);
void SetSmoothFiltering(int flag);
// In the current font, at depth 0.
void DrawText(const BasicString& text, double x, double y, int proportional);
int TextWidth(const BasicString& text, int proportional);
int TextWidthAlias(const BasicString& text, int proportional);
void DrawLine(int x1, int y1, int x2, int y2, PackedColour colour);
void PlotPixel(int x, int y, PackedColour colour);
void DrawFilledRect(int x, int y, int width, int height, PackedColour colour);
PackedColour ReadPixel(int x, int y);
void BeginPolygon(int sprite, int mode);
void AddPolygonVertex(double x, double y, double tx, double ty, PackedColour colour);
void NewPolygonStrip();
void EndPolygon();
int SpritesCollide(int spriteA, int xA, int yA, int spriteB, int xB, int yB);
int AnimFramesCollide(int spriteA, int frameA, int xA, int yA, int spriteB, int frameB, int xB, int yB);
void GrabScreenToSprite(int sprite, int x, int y, int width, int height);
void GrabBackdrop();

// ---- State and queries
// a > 0 additive at strength a, a < 0 blended at |a|, 0 opaque with the colour key cut out.
void SetAlphaMode(double alpha);
// Frees backdrop 0, then clears to colour each frame (-1: no clearing).
void SetBackdropColour(PackedColour colour);
void SetTransparentColour(PackedColour colour);
// Slot 0..31, else error 7 and the current font stays.
void SetCurrentFont(int slot);
void GetViewportInt(int& x, int& y, int& width, int& height);
void GetViewportNumber(double& x, double& y, double& width, double& height);
// Swapped on a rotated display.
void GetScreenSizeInt(int& width, int& height);
void GetScreenSizeNumber(double& width, double& height);
void GetDesktopSizeInt(int& width, int& height);
void GetDesktopSizeNumber(double& width, double& height);
void GetSpriteSizeInt(int sprite, int& width, int& height);
void GetSpriteSizeNumber(double sprite, double& width, double& height);
void GetFontCellSizeInt(int& width, int& height);
void GetFontCellSizeNumber(double& width, double& height);
int SpriteTextureId(int sprite);  // 0 for a free or refused sprite
int FirstFreeSprite();
int FirstFreeFont();
void CreateRenderScreen(int screen, int sprite, int width, int height);
// A negative screen returns drawing to the window.
void SelectRenderScreen(int screen);
void SetFrameRate(double framesPerSecond);
int IsFullscreen();
void GraphicsNoOp();

