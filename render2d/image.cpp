// RgbaImage storage: plain malloc'd pixels, reallocated only when the capacity is short.
#include "render2d/image.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

// Takes over the other image's buffer and leaves it with all four fields at 0, so its destructor
// frees nothing.
RgbaImage::RgbaImage(RgbaImage&& other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      pixels(std::exchange(other.pixels, nullptr)),
      capacity(std::exchange(other.capacity, 0))
{
}

RgbaImage& RgbaImage::operator=(RgbaImage&& other) noexcept
{
    // Guards self-move: without it, Clear would free the very buffer that is then taken back.
    if (this != &other) {
        Clear();
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        pixels = std::exchange(other.pixels, nullptr);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

void RgbaImage::Clear()
{
    std::free(pixels);
    pixels = nullptr;
    width = height = capacity = 0;
}

bool RgbaImage::Resize(int newWidth, int newHeight)
{
    if (!ResizeUncleared(newWidth, newHeight)) return false;
    // Only the new width * height * 4 bytes are zeroed; bytes past them in a larger buffer keep
    // old contents. A zero-area size on an empty image leaves pixels null.
    if (pixels) std::memset(pixels, 0, static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight) * 4);
    return true;
}

bool RgbaImage::ResizeUncleared(int newWidth, int newHeight)
{
    // 64-bit product: 30000 * 30000 * 4 = 3.6e9 exceeds INT_MAX and is refused instead of
    // wrapping.
    int64_t bytes = static_cast<int64_t>(newWidth) * newHeight * 4;
    if (newWidth < 0 || newHeight < 0 || bytes > INT_MAX) {
        Clear();
        return false;
    }
    // A smaller size reuses the buffer: 100x100 (40000 bytes) then 10x10 keeps capacity 40000.
    if (capacity < bytes) {
        Clear();
        pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (!pixels) return false;
        capacity = static_cast<int>(bytes);
    }
    width = newWidth;
    height = newHeight;
    return true;
}
