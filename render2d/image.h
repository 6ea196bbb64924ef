// RgbaImage: the picture passed between the image readers, texture upload, screen grabbing
// and the image writers: red, green, blue, alpha bytes per pixel, rows top-down.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest side any reader accepts (sprite slots keep sizes in 16 bits).
inline constexpr int IMAGE_SIDE_LIMIT = 16384;

struct RgbaImage {
    int width = 0;
    int height = 0;
    uint8_t* pixels = nullptr;  // width * height * 4 bytes, rows directly one after another
    int capacity = 0;           // bytes allocated for pixels

    RgbaImage() = default;
    ~RgbaImage() { Clear(); }
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;
    RgbaImage(RgbaImage&& other) noexcept;
    RgbaImage& operator=(RgbaImage&& other) noexcept;

    // Frees the pixels; all four fields become 0.
    void Clear();
    // Sets the size and zeroes the pixels, keeping the buffer when its capacity suffices, else
    // allocating exactly width * height * 4 bytes. False, with the image emptied, for a
    // negative side, a byte count beyond int or a failed allocation.
    bool Resize(int newWidth, int newHeight);
    // Resize without the zeroing, for a caller that writes every pixel at once.
    bool ResizeUncleared(int newWidth, int newHeight);
    // The four bytes of pixel (x, y); no bounds check.
    uint8_t* Pixel(int x, int y) const
    {
        return pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};
