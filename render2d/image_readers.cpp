// The image readers: our own BMP decoder and the glue around libpng and libjpeg. The library
// calls sit in small C-style functions that arm setjmp and hold no C++ objects.
#include "render2d/image_readers.h"

#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "files/error_log.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/files.h"

namespace {

// deflate cannot expand data more than 1032-fold, so a PNG whose rows need more than this
// many times its file size is cut short: refused before its buffers are allocated.
constexpr int64_t DEFLATE_MAX_RATIO = 1032;
// libjpeg's working memory (whole-image coefficient buffers of progressive files).
constexpr long JPEG_MEMORY_LIMIT = 512L << 20;
// Progressive files with endless scans cost time without adding a picture.
constexpr int JPEG_SCAN_LIMIT = 1000;
// 256 palette entries of 4 bytes.
constexpr int BMP_PALETTE_LIMIT = 1024;

// Read by the prefetch workers too.
std::atomic<int> gSideLimit{IMAGE_SIDE_LIMIT};
ImageLogSink gLogSink = AppendErrorLog;

// One PNG read: the source, libpng's state and the error flag its callbacks set. The glue's
// global functions use gPngRead; each reader call has its own, so reads on several threads
// do not meet.
struct PngReadState {
    ReadSource* source = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool error = false;
};
PngReadState gPngRead;

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Exactly n bytes; a memory file that ends early is a failed read here.
bool ReadExact(ReadSource& source, void* buffer, int n)
{
    int got = 0;
    return source.Read(buffer, n, &got) && got == n;
}

// Bytes from the read position to the end of the source.
int64_t BytesLeft(const ReadSource& source)
{
    if (source.memData) return static_cast<int64_t>(source.size) - source.pos;
    int64_t size = FileSizeOfHandle(source.handle);
    return size < 0 ? 0 : size - source.pos;
}

// Colour-key test and store of one decoded pixel.
inline void PutPixel(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a, int key)
{
    if (static_cast<int>(r | g << 8 | b << 16) == key) r = g = b = a = 0;
    out[0] = static_cast<uint8_t>(r);
    out[1] = static_cast<uint8_t>(g);
    out[2] = static_cast<uint8_t>(b);
    out[3] = static_cast<uint8_t>(a);
}

// ---- BMP

struct BmpInfo {
    int width = 0;
    int height = 0;
    int bits = 0;
    bool topDown = false;
    int entries = 0;              // palette entries
    uint8_t palette[256][3] = {};  // blue, green, red
};

bool ReadBmpPalette(ReadSource& source, BmpInfo& info, int count, int entrySize)
{
    uint8_t raw[BMP_PALETTE_LIMIT];
    if (!ReadExact(source, raw, count * entrySize)) return false;
    for (int i = 0; i < count; ++i) std::memcpy(info.palette[i], raw + i * entrySize, 3);
    info.entries = count;
    return true;
}

// Headers and palette, up to the pixel data. False for anything the decoder must not see.
bool ReadBmpHeader(ReadSource& source, BmpInfo& info)
{
    uint8_t magic[2];
    for (uint8_t& m : magic)
        if (!ReadExact(source, &m, 1)) m = 'x';
    if (magic[0] != 'B' || magic[1] != 'M') return false;
    uint8_t head[16];  // file size, two reserved, data offset, header size
    if (!ReadExact(source, head, sizeof head)) return false;
    uint32_t dataOffset = Le32(head + 8);
    uint32_t headerSize = Le32(head + 12);
    if (headerSize == 12) {
        uint8_t core[8];
        if (!ReadExact(source, core, sizeof core)) return false;
        info.width = static_cast<int>(Le16(core));
        info.height = static_cast<int>(Le16(core + 2));
        info.bits = static_cast<int>(Le16(core + 6));
        if ((info.bits == 1 || info.bits == 4 || info.bits == 8) && !ReadBmpPalette(source, info, 1 << info.bits, 3))
            return false;
    } else if (headerSize == 40) {
        uint8_t fields[36];
        if (!ReadExact(source, fields, sizeof fields)) return false;
        int32_t height = static_cast<int32_t>(Le32(fields + 4));
        if (height == INT_MIN || dataOffset < 54) return false;
        info.width = static_cast<int32_t>(Le32(fields));
        info.topDown = height < 0;
        info.height = height < 0 ? -height : height;
        info.bits = static_cast<int>(Le16(fields + 10));
        // Palette (or the colour masks of 16- and 32-bit files) fills the gap to the data.
        uint32_t paletteBytes = dataOffset - 54;
        if (paletteBytes > BMP_PALETTE_LIMIT) return false;
        uint8_t raw[BMP_PALETTE_LIMIT];
        if (!ReadExact(source, raw, static_cast<int>(paletteBytes))) return false;
        info.entries = static_cast<int>(paletteBytes / 4);
        for (int i = 0; i < info.entries; ++i) std::memcpy(info.palette[i], raw + i * 4, 3);
    } else {
        return false;
    }
    int limit = gSideLimit.load(std::memory_order_relaxed);
    if (info.width < 1 || info.height < 1 || info.width > limit || info.height > limit) return false;
    switch (info.bits) {
    case 1: case 4: case 8: return info.entries > 0;
    case 16: case 24: case 32: return true;
    default: return false;
    }
}

// One file row into image row y; false for a palette index beyond the palette.
bool DecodeBmpRow(const BmpInfo& info, const uint8_t* row, uint8_t* out, int key)
{
    for (int c = 0; c < info.width; ++c, out += 4) {
        int index;
        switch (info.bits) {
        case 1: index = row[c >> 3] >> (7 - (c & 7)) & 1; break;
        case 4: index = (c & 1) ? row[c >> 1] & 15 : row[c >> 1] >> 4; break;
        case 8: index = row[c]; break;
        case 16: {
            uint32_t v = Le16(row + 2 * c);  // 5-5-5; the top bit is unused
            PutPixel(out, (v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31, 255, key);
            continue;
        }
        default: {  // 24 and 32 bits: blue, green, red
            const uint8_t* p = row + c * (info.bits / 8);
            PutPixel(out, p[2], p[1], p[0], 255, key);
            continue;
        }
        }
        if (index >= info.entries) return false;
        const uint8_t* e = info.palette[index];
        PutPixel(out, e[2], e[1], e[0], 255, key);
    }
    return true;
}

// Opens the file and reads up to its pixel data; out: the bytes of a pixel row. False for a
// file the decoder must not see, its pixel data short included.
bool OpenBmp(ReadSource& source, const char* path, BmpInfo& info, int64_t* stride)
{
    if (!source.Open(path) || !ReadBmpHeader(source, info)) return false;
    *stride = (static_cast<int64_t>(info.width) * info.bits + 31) / 32 * 4;
    int64_t dataBytes = *stride * info.height;
    return dataBytes <= BytesLeft(source) && dataBytes <= INT_MAX;
}

int ReadBmpFrom(ReadSource& source, RgbaImage& image, const char* path, int key)
{
    static_assert(sizeof(BmpInfo) < 1024, "kept on the stack");
    BmpInfo info;
    int64_t stride = 0;
    if (!OpenBmp(source, path, info, &stride)) return 0;
    int64_t dataBytes = stride * info.height;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(dataBytes)]);
    if (!data || !ReadExact(source, data.get(), static_cast<int>(dataBytes))) return 0;
    source.Close();
    // Every row is written below (or the read fails and the caller empties the image).
    if (!image.ResizeUncleared(info.width, info.height)) return 0;
    // Bottom-up files store the picture's last row first.
    for (int r = 0; r < info.height; ++r) {
        int fileRow = info.topDown ? r : info.height - 1 - r;
        if (!DecodeBmpRow(info, data.get() + fileRow * stride, image.Pixel(0, r), key)) return 0;
    }
    return 1;
}

// ---- PNG (C-style below: setjmp targets hold no C++ objects)

// Creates the read state, reads the header chunks and sets the transformations.
int PngReadHeader(PngReadState* s, int64_t fileBytes, int sideLimit)
{
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngErrorCallback, PngWarningCallback);
    if (!s->png) return 0;
    s->info = png_create_info_struct(s->png);
    if (!s->info) return 0;
    if (setjmp(png_jmpbuf(s->png))) return 0;
    png_set_user_limits(s->png, static_cast<png_uint_32>(sideLimit), static_cast<png_uint_32>(sideLimit));
    png_set_read_fn(s->png, s->source, PngReadCallback);
    png_read_info(s->png, s->info);
    int64_t rawBytes = (static_cast<int64_t>(png_get_rowbytes(s->png, s->info)) + 1) * png_get_image_height(s->png, s->info);
    if (rawBytes > fileBytes * DEFLATE_MAX_RATIO) return 0;
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_packing(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return s->error ? 0 : 1;
}

int PngReadImageRows(PngReadState* s, uint8_t* buffer, uint8_t** rowPointers)
{
    if (!s->png || !s->info || !buffer || !rowPointers) return 0;
    size_t rowBytes = png_get_rowbytes(s->png, s->info);
    png_uint_32 height = png_get_image_height(s->png, s->info);
    for (png_uint_32 i = 0; i < height; ++i) rowPointers[i] = buffer + i * rowBytes;
    if (setjmp(png_jmpbuf(s->png))) return 0;
    png_read_image(s->png, rowPointers);
    if (!s->error) png_read_end(s->png, s->info);
    return s->error ? 0 : 1;
}

// ---- JPEG (C-style likewise)

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    void (*defaultEmit)(j_common_ptr, int);
};

// Lives in the caller's frame, so its fields stay valid after a longjmp.
struct JpegDecodeState {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    jpeg_progress_mgr progress;
    int sideLimit;
    int width, height, components;
    uint8_t* pixels;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings go to standard error and decoding goes on, except at the end of the data: the
// library would invent the missing rows, so a truncated file fails here.
void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    JpegErrorManager* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (level < 0 && error->pub.msg_code == JWRN_JPEG_EOF) std::longjmp(error->jump, 1);
    error->defaultEmit(cinfo, level);
}

void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JPEG_SCAN_LIMIT)
        std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

int DecodeJpegBytes(JpegDecodeState* s, const uint8_t* data, unsigned long size)
{
    j_decompress_ptr cinfo = &s->cinfo;
    cinfo->err = jpeg_std_error(&s->error.pub);
    s->error.defaultEmit = s->error.pub.emit_message;
    s->error.pub.error_exit = JpegErrorExit;
    s->error.pub.emit_message = JpegEmitMessage;
    if (setjmp(s->error.jump)) {
        jpeg_destroy_decompress(cinfo);
        std::free(s->pixels);
        s->pixels = nullptr;
        return 0;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = JPEG_MEMORY_LIMIT;
    s->progress.progress_monitor = JpegProgress;
    cinfo->progress = &s->progress;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width > static_cast<JDIMENSION>(s->sideLimit) ||
        cinfo->image_height > static_cast<JDIMENSION>(s->sideLimit))
        std::longjmp(s->error.jump, 1);
    cinfo->do_fancy_upsampling = FALSE;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width > static_cast<JDIMENSION>(s->sideLimit) ||
        cinfo->output_height > static_cast<JDIMENSION>(s->sideLimit) || cinfo->output_components < 1)
        std::longjmp(s->error.jump, 1);
    size_t rowBytes = static_cast<size_t>(cinfo->output_width) * static_cast<size_t>(cinfo->output_components);
    s->pixels = static_cast<uint8_t*>(std::malloc(rowBytes * cinfo->output_height));
    if (!s->pixels) std::longjmp(s->error.jump, 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = s->pixels + cinfo->output_scanline * rowBytes;
        if (jpeg_read_scanlines(cinfo, &row, 1) == 0) std::longjmp(s->error.jump, 1);
    }
    s->width = static_cast<int>(cinfo->output_width);
    s->height = static_cast<int>(cinfo->output_height);
    s->components = cinfo->output_components;
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 1;
}

void PngCloseState(PngReadState* s)
{
    if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
    s->png = nullptr;
    s->info = nullptr;
    delete s->source;  // closes the file; a memory block is only let go
    s->source = nullptr;
}

// Quiet: the two refusals that print stay silent (the prefetch workers read that way).
int PngOpenState(PngReadState* s, const char* path, bool quiet, int* width, int* height, int* rowBytes,
                 int* channels)
{
    PngCloseState(s);
    s->error = false;
    s->source = new (std::nothrow) ReadSource;
    if (!s->source || !s->source->Open(path)) return 0;
    uint8_t signature[4] = {};  // a shorter memory file leaves the rest zero
    s->source->Read(signature, 4);
    s->source->Seek(0, SEEK_FROM_START);
    if (signature[1] != 'P' || signature[2] != 'N' || signature[3] != 'G') {
        s->source->Close();
        return 0;
    }
    if (!PngReadHeader(s, BytesLeft(*s->source), gSideLimit.load(std::memory_order_relaxed))) return 0;
    int count = png_get_channels(s->png, s->info);
    int depth = png_get_bit_depth(s->png, s->info);
    int colourType = png_get_color_type(s->png, s->info);
    if (count != 1 && count != 3 && count != 4) return 0;
    if (depth != 8) {
        if (quiet) return 0;
        std::printf("File %s has bit depth %d.\n", path, depth);
        std::puts("Only bit depth of 8 is supported.");
        return 0;
    }
    if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
        if (quiet) return 0;
        std::printf("File %s has unsupported color type.\n", path);
        std::puts("Types GRAY, RGB and RGB_ALPHA are supported.");
        return 0;
    }
    if (png_get_image_height(s->png, s->info) == 0) return 0;
    // The user limits keep both sides at most IMAGE_SIDE_LIMIT, so these fit an int.
    *width = static_cast<int>(png_get_image_width(s->png, s->info));
    *height = static_cast<int>(png_get_image_height(s->png, s->info));
    *rowBytes = static_cast<int>(png_get_rowbytes(s->png, s->info));
    *channels = count;
    return s->error ? 0 : 1;
}

} // namespace

// ---- Readers

int ReadBmpImage(RgbaImage& image, const char* path, int key)
{
    ReadSource source;
    if (ReadBmpFrom(source, image, path, key)) return 1;
    image.Clear();  // the next reader starts from an empty image
    return 0;
}

int ReadPngImage(RgbaImage& image, const char* path, int key) { return ReadPngImageQuietly(image, path, key, false); }

int ReadBmpImageSize(const char* path, int* width, int* height)
{
    BmpInfo info;
    ReadSource source;
    int64_t stride = 0;
    if (!OpenBmp(source, path, info, &stride)) return 0;
    *width = info.width;
    *height = info.height;
    return 1;
}

int ReadPngImageSize(const char* path, int* width, int* height)
{
    int rowBytes = 0, channels = 0;
    PngReadState state;
    int ok = PngOpenState(&state, path, false, width, height, &rowBytes, &channels);
    PngCloseState(&state);
    return ok;
}

int ReadPngImageQuietly(RgbaImage& image, const char* path, int key, bool quiet)
{
    int width = 0, height = 0, rowBytes = 0, channels = 0;
    uint8_t* buffer = nullptr;
    uint8_t** rows = nullptr;
    PngReadState state;
    bool ok = PngOpenState(&state, path, quiet, &width, &height, &rowBytes, &channels) == 1;
    if (ok) {
        rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * static_cast<size_t>(height)));
        buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowBytes) * static_cast<size_t>(height)));
        // Every pixel is written below.
        ok = rows && buffer && PngReadImageRows(&state, buffer, rows) == 1 && image.ResizeUncleared(width, height);
    }
    if (ok) {
        for (int r = 0; r < height; ++r) {
            const uint8_t* p = rows[r];
            uint8_t* out = image.Pixel(0, r);
            for (int c = 0; c < width; ++c, p += channels, out += 4) {
                if (channels == 1) PutPixel(out, p[0], p[0], p[0], 255, NO_COLOUR_KEY);
                else if (channels == 3) PutPixel(out, p[0], p[1], p[2], 255, key);
                else PutPixel(out, p[0], p[1], p[2], p[3], NO_COLOUR_KEY);
            }
        }
    }
    std::free(rows);
    std::free(buffer);
    PngCloseState(&state);
    if (!ok) image.Clear();
    return ok ? 1 : 0;
}

int ReadJpegImage(RgbaImage& image, const char* path)
{
    int width = 0, height = 0, components = 0;
    uint8_t* pixels = nullptr;
    bool ok = DecodeJpegFile(path, &width, &height, &components, &pixels) == 1;
    if (ok && components != 1 && components != 3 && components != 4) {
        char message[64];
        std::snprintf(message, sizeof message, "JPEG: Channels: %d not supported!\n", components);
        if (gLogSink) gLogSink(message);
        ok = false;
    }
    if (ok) ok = image.ResizeUncleared(width, height);  // every pixel is written below
    if (ok) {
        const uint8_t* p = pixels;
        uint8_t* out = image.pixels;
        for (int64_t i = 0, n = static_cast<int64_t>(width) * height; i < n; ++i, p += components, out += 4) {
            if (components == 1) PutPixel(out, p[0], p[0], p[0], 255, NO_COLOUR_KEY);
            else if (components == 3) PutPixel(out, p[0], p[1], p[2], 255, NO_COLOUR_KEY);
            else PutPixel(out, p[0], p[1], p[2], p[3], NO_COLOUR_KEY);
        }
    }
    std::free(pixels);
    if (!ok) image.Clear();
    return ok ? 1 : 0;
}

int ReadImageFile(RgbaImage& image, const char* path, int key)
{
    if (path && *path &&
        (ReadBmpImage(image, path, key) || ReadPngImage(image, path, key) || ReadJpegImage(image, path)))
        return 1;
    image.Clear();
    return 0;
}

bool DoubleImageSize(RgbaImage& image)
{
    int64_t width = static_cast<int64_t>(image.width) * 2;
    int64_t height = static_cast<int64_t>(image.height) * 2;
    int64_t bytes = width * height * 4;
    if (bytes > INT_MAX) return false;
    if (bytes == 0) return image.Resize(static_cast<int>(width), static_cast<int>(height));
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (!copy) return false;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            std::memcpy(copy + (y * width + x) * 4, image.Pixel(static_cast<int>(x / 2), static_cast<int>(y / 2)), 4);
    if (image.capacity >= bytes) {
        std::memcpy(image.pixels, copy, static_cast<size_t>(bytes));
        std::free(copy);
    } else {
        std::free(image.pixels);
        image.pixels = copy;
        image.capacity = static_cast<int>(bytes);
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    return true;
}

ImageLogSink SetImageLogSink(ImageLogSink sink)
{
    ImageLogSink old = gLogSink;
    gLogSink = sink;
    return old;
}

int ImageSideLimit() { return gSideLimit.load(std::memory_order_relaxed); }

int SetImageSideLimit(int limit)
{
    return gSideLimit.exchange((limit >= 1 && limit <= IMAGE_SIDE_LIMIT) ? limit : IMAGE_SIDE_LIMIT);
}

// ---- PNG glue

int PngOpenReader(const char* path, int* width, int* height, int* rowBytes, int* channels)
{
    return PngOpenState(&gPngRead, path, false, width, height, rowBytes, channels);
}

int PngReadRows(uint8_t* buffer, uint8_t** rowPointers) { return PngReadImageRows(&gPngRead, buffer, rowPointers); }

void PngCloseReader() { PngCloseState(&gPngRead); }

void PngReadCallback(png_struct_def* png, uint8_t* data, size_t length)
{
    ReadSource* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (length == 0 || !source) return;
    // libpng would otherwise decode bytes that never arrived.
    if (length > INT_MAX || !ReadExact(*source, data, static_cast<int>(length))) png_error(png, "read past the end");
}

void PngErrorCallback(png_struct_def* png, const char*)
{
    if (auto* state = static_cast<PngReadState*>(png_get_error_ptr(png))) state->error = true;
    png_longjmp(png, 1);
}

void PngWarningCallback(png_struct_def*, const char*) {}

void PngWriteCallback(png_struct_def* png, uint8_t* data, size_t length)
{
    if (length == 0) return;
    ReadSource* target = static_cast<ReadSource*>(png_get_io_ptr(png));
    // A short write is an error: libpng must not go on as if the bytes had arrived.
    if (!target || target->handle < 0 ||
        FileWrite(target->handle, data, static_cast<int64_t>(length)) != static_cast<int64_t>(length)) {
        png_error(png, "short write");
    }
}

void PngFlushCallback(png_struct_def*) {}

// ---- JPEG glue

int DecodeJpegFile(const char* path, int* width, int* height, int* components, uint8_t** pixels)
{
    *width = *height = *components = 0;
    *pixels = nullptr;
    if (!path || IsMemoryFileName(path)) return 0;  // disk files only
    ReadSource source;
    if (!source.Open(path)) return 0;
    int64_t bytes = BytesLeft(source);
    if (bytes <= 0 || bytes > INT_MAX) return 0;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!data || !ReadExact(source, data.get(), static_cast<int>(bytes))) return 0;
    source.Close();
    std::unique_ptr<JpegDecodeState> state(new (std::nothrow) JpegDecodeState());  // all zero
    if (!state) return 0;
    state->sideLimit = gSideLimit.load(std::memory_order_relaxed);
    if (!DecodeJpegBytes(state.get(), data.get(), static_cast<unsigned long>(bytes))) return 0;
    *width = state->width;
    *height = state->height;
    *components = state->components;
    *pixels = state->pixels;
    return 1;
}
