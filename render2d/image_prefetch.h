// Sprite pictures read ahead on worker threads: each named file decoded and the texels of its
// sprite textures prepared, for the loads that follow. GL stays on the caller's thread.
#pragma once
#include <string>
#include <vector>

#include "render2d/texture_buffer.h"

// The texels of a sprite below the fonts, ready for upload.
struct PreparedSprite {
    int width = 0;  // the picture's sides
    int height = 0;
    TextureBuffer texels;  // the texture, bottom row first, colours bled
    MipChain mipChain;     // its mipmapped square copy
};

// Starts workers on the files (names as the loads will give them, relative to the current
// folder), read with colour key key into textures of at most maxTextureSize on a side. A
// prefetch still running is stopped first. Names of memory files are left to the loads.
void StartSpritePrefetch(const std::vector<std::string>& files, int key, int maxTextureSize);
// The prepared sprite of path, when it was prefetched from the same folder with the same key,
// texture size limit and reader side limit and the file is unchanged since; waits while a
// worker is on it. Each file is handed out once. False otherwise, and for a file the workers
// could not read: the caller then reads it itself, with its own messages.
bool TakePrefetchedSprite(const char* path, int key, int maxTextureSize, PreparedSprite& out);
// Test seam: waits until the workers have nothing left to read or have stopped at the bound of
// prepared texels not yet taken.
void WaitForSpritePrefetch();
// Stops the workers (each after its current file) and drops what was not taken.
void StopSpritePrefetch();
