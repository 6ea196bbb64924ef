// Fixture images written by the tests themselves: BMP bytes by hand, PNG and JPEG through
// the libraries' own encoders (separate from the product's writers, so no test is circular).
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <jpeglib.h>

namespace fixture {

// Appends the low 16 bits of v as two bytes, low byte first; any higher bits are dropped. For
// example, 0x1234 gives 34 12.
inline void PutLe16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 255);
    s += static_cast<char>(v >> 8 & 255);
}
inline void PutLe32(std::string& s, uint32_t v)
{
    // Builds a little-endian 32-bit value from two 16-bit halves, low half first. For example, 54
    // gives 36 00 00 00.
    PutLe16(s, v & 0xFFFF);
    PutLe16(s, v >> 16);
}

// Row stride of a BMP: whole 4-byte units.
inline int BmpStride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// Bytes() lays out these fields as the 14-byte file header, the info header, the palette and the
// data. No field is checked, so tests can describe files that a reader has to refuse.
struct Bmp {
    int headerSize = 40;            // 12 or 40 (anything else to test refusals)
    int width = 1;
    int height = 1;                 // negative: rows stored top-down (40-byte header)
    int bits = 24;
    std::string palette;            // raw palette bytes (BGR0 for 40, BGR for 12)
    std::string data;               // raw pixel rows as stored
    int64_t dataOffset = -1;        // -1: 14 + header + palette
    uint32_t compression = 0;

    std::string Bytes() const
    {
        std::string s = "BM";
        // By default the data starts right after the palette. With a 40-byte header and no palette
        // that is 14 + 40 = 54.
        uint32_t offset = dataOffset >= 0 ? static_cast<uint32_t>(dataOffset)
                                          : static_cast<uint32_t>(14 + headerSize + palette.size());
        // The file size field is worked out from headerSize and the string lengths, not from the
        // bytes actually appended below.
        PutLe32(s, static_cast<uint32_t>(14 + headerSize + palette.size() + data.size()));
        PutLe32(s, 0);
        PutLe32(s, offset);
        PutLe32(s, static_cast<uint32_t>(headerSize));
        // The 12-byte header uses 16-bit fields: 4 bytes of size plus four 2-byte fields. A
        // negative height keeps only its low 16 bits.
        if (headerSize == 12) {
            PutLe16(s, static_cast<uint32_t>(width));
            PutLe16(s, static_cast<uint32_t>(height));
            PutLe16(s, 1);
            PutLe16(s, static_cast<uint32_t>(bits));
        } else {
            // The 40-byte header: 4 bytes of size, 16 bytes of width, height, planes and depth, 4
            // bytes of compression, then the 20 zero bytes below.
            PutLe32(s, static_cast<uint32_t>(width));
            PutLe32(s, static_cast<uint32_t>(height));
            PutLe16(s, 1);
            PutLe16(s, static_cast<uint32_t>(bits));
            PutLe32(s, compression);
            for (int i = 0; i < 5; ++i) PutLe32(s, 0);
            // Larger header sizes are padded with zeros, so the palette still begins where the
            // size field says. For example, 124 adds 84 bytes.
            if (headerSize > 40) s.append(static_cast<size_t>(headerSize - 40), '\0');
        }
        return s + palette + data;
    }
};

// A 24-bit picture from RGB triples (rows top-down), stored bottom-up as files keep them.
inline Bmp Bmp24(int width, int height, const std::vector<uint32_t>& rgb)
{
    // Each row is padded to BmpStride with zero bytes. For example, a width of 3 gives rows of 12
    // bytes, 9 of them pixels.
    Bmp b;
    b.width = width;
    b.height = height;
    int stride = BmpStride(width, 24);
    b.data.assign(static_cast<size_t>(stride * height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t c = rgb[static_cast<size_t>(y * width + x)];
            // Source row y goes to stored row height-1-y, so the first row given ends up last in
            // the file. With a height of 2, y = 0 lands in stored row 1.
            char* p = &b.data[static_cast<size_t>((height - 1 - y) * stride + x * 3)];
            p[0] = static_cast<char>(c & 255);        // blue
            p[1] = static_cast<char>(c >> 8 & 255);   // green
            p[2] = static_cast<char>(c >> 16 & 255);  // red
        }
    return b;
}

// ---- PNG through libpng's writer

struct Png {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> raw;        // rows in the file's own packing, top-down
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    bool hasTransColour = false;
    png_color_16 transColour{};
};

namespace detail {
// The libpng write callback. The io pointer is the std::string handed to png_set_write_fn, and
// each chunk of encoded bytes is appended to it as it is produced.
inline void AppendCallback(png_structp png, png_bytep data, size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// The output goes into a string in memory, so a flush has nothing to do.
inline void NoFlush(png_structp) {}

// C-style: the caller owns every C++ object.
inline bool EncodePng(const Png* picture, png_bytep* rows, std::string* out)
{
    // With no error functions given, libpng's default error handling longjmps back to the setjmp
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when libpng later reports an error. Control comes back here, the
    // structs are freed and false is returned, so PngBytes yields an empty string.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    // This must come before png_write_info, so the signature and every chunk go to out.
    png_set_write_fn(png, out, AppendCallback, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height),
                 picture->bitDepth, picture->colourType, picture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture->palette.empty())
        png_set_PLTE(png, info, picture->palette.data(), static_cast<int>(picture->palette.size()));
    // A tRNS chunk is written when there is palette alpha, a transparent colour, or both. The
    // alpha count is the vector's size.
    if (!picture->paletteAlpha.empty() || picture->hasTransColour)
        png_set_tRNS(png, info, picture->paletteAlpha.empty() ? nullptr : picture->paletteAlpha.data(),
                     static_cast<int>(picture->paletteAlpha.size()), picture->hasTransColour ? &picture->transColour : nullptr);
    // The order is fixed by libpng: the info chunks, then every row (png_write_image runs the
    // Adam7 passes itself), then IEND.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace detail

// The row length is inferred as raw.size() / height. For example, a 2 x 1 grey image at 16 bits
// has 4 raw bytes, so each row is 4 bytes.
inline std::string PngBytes(const Png& picture)
{
    size_t rowBytes = picture.raw.size() / static_cast<size_t>(picture.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < picture.height; ++y)
        rows.push_back(const_cast<png_bytep>(picture.raw.data()) + static_cast<size_t>(y) * rowBytes);
    std::string out;
    if (!detail::EncodePng(&picture, rows.data(), &out)) return "";
    return out;
}

// A picture whose rows all equal row, encoded without holding the whole picture at once.
inline std::string PngBytesRepeatingRow(const Png& picture, const std::vector<uint8_t>& row)
{
    // Every row pointer aims at the same buffer. An 8192 x 8192 grey picture then needs only one
    // 8192-byte row.
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height), const_cast<png_bytep>(row.data()));
    std::string out;
    if (!detail::EncodePng(&picture, rows.data(), &out)) return "";
    return out;
}

// ---- JPEG through libjpeg's compressor (quality 100, no chroma subsampling)

inline std::string JpegBytes(int width, int height, int components, J_COLOR_SPACE space,
                             const std::vector<uint8_t>& pixels, bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // This is libjpeg's standard error manager, whose error exit ends the process instead of
    // returning here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and sets size when compression finishes. The buffer is released
    // with free after copying.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so the colour space has to be set first. It also
    // decides num_components, which the loop below uses.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // A sampling factor of 1 on every component means no chroma subsampling. Flat colours on whole
    // 8 x 8 blocks then decode close to their input.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One scanline is written at a time from packed rows. For example, with a width of 16 and RGB,
    // scanline 2 starts at byte 96.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

} // namespace fixture
