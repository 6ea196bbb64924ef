// Image writers: 24-bit BMP (our own), PNG (libpng) and JPEG (libjpeg), chosen by the name's
// ending. Each writes a new file beside the old one and renames it into place only when every
// byte has arrived, so a failed save leaves the old file as it was.
#include "render2d/render2d.h"

#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include <jpeglib.h>

#include "render2d/renderer.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "render2d/image_readers.h"

namespace {

constexpr int BMP_HEADER_BYTES = 54;
constexpr int BMP_PIXELS_PER_METRE = 10000;
constexpr int JPEG_QUALITY = 80;
constexpr size_t JPEG_BUFFER_BYTES = 4096;

// Stores the low 16 bits of v little-endian, low byte first; higher bits are dropped.
void PutLe16(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* at, uint32_t v)
{
    PutLe16(at, v & 0xFFFF);
    PutLe16(at + 2, v >> 16);
}

// True only when all n bytes go out in one FileWrite call; a zero-length write succeeds without
// calling FileWrite, so an empty JPEG tail never fails.
bool WriteAll(int fd, const void* bytes, size_t n)
{
    return n == 0 || FileWrite(fd, bytes, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
}

// Case-insensitive: does name end in tail?
bool EndsWithNoCase(const char* name, size_t n, const char* tail)
{
    // n is name's length, given by the caller; only name's characters are lower-cased, so tail
    // must already be lower case: "A.PNG" against "png" compares the lowered "png".
    size_t m = std::strlen(tail);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[n - m + i])) != tail[i]) return false;
    }
    return true;
}

// Ends a replacement: committed when ok, else the new file is removed. 1 or 0.
int FinishReplacement(FileReplacement& r, bool ok)
{
    // Abandoning removes the half-written new file, so whatever file already had the name stays as
    // it was.
    if (!ok) {
        FileAbandonReplacement(r);
        return 0;
    }
    return FileCommitReplacement(r) ? 1 : 0;
}

// ---- PNG (C-style below: setjmp targets hold no C++ objects)

struct PngWriteJob {
    png_structp png;
    png_infop info;
    png_colorp palette;  // 256 black entries
    // One pointer per row into the caller's pixels, top-down, width * 4 bytes apart; libpng reads
    // the rows through them.
    png_bytep* rows;
    ReadSource* target;
    int width;
    int height;
};

// Jumps back to the setjmp in EncodePng; libpng gets no control back after an error.
[[noreturn]] void PngWriterError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWriterWarning(png_structp, png_const_charp) {}

int EncodePng(PngWriteJob* job)
{
    // Armed before any libpng call that can fail; a 0 return means PngWriterError jumped here, and
    // the caller then destroys the structs.
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_set_write_fn(job->png, job->target, PngWriteCallback, PngFlushCallback);
    // 8-bit RGBA without interlacing, so libpng expects width * 4 bytes per row, the stride the
    // rows were set up with.
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(job->png, job->info, job->palette, 256);
    png_write_info(job->png, job->info);
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return 1;
}

// ---- JPEG (C-style below)

struct JpegWriterError {
    // cinfo->err points at pub, which is the first member, so JpegWriterErrorExit can cast it back
    // to reach jump.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct JpegWriteJob {
    jpeg_compress_struct cinfo;
    JpegWriterError error;
    jpeg_destination_mgr dest;
    int fd;
    const uint8_t* rgb;  // width * height * 3 bytes, rows top-down
    int width;
    int height;
    JOCTET buffer[JPEG_BUFFER_BYTES];
};

[[noreturn]] void JpegWriterErrorExit(j_common_ptr cinfo)
{
    // libjpeg's error_exit must not return; this lands at the setjmp in EncodeJpeg.
    std::longjmp(reinterpret_cast<JpegWriterError*>(cinfo->err)->jump, 1);
}

void JpegWriterMessage(j_common_ptr) {}

JpegWriteJob* JobOf(j_compress_ptr cinfo)
{
    // Valid only for a cinfo embedded in a JpegWriteJob: stepping back by the member's offset
    // reaches the job's fd and buffer.
    return reinterpret_cast<JpegWriteJob*>(reinterpret_cast<char*>(cinfo) - offsetof(JpegWriteJob, cinfo));
}

void JpegInitDestination(j_compress_ptr cinfo)
{
    JpegWriteJob* job = JobOf(cinfo);
    job->dest.next_output_byte = job->buffer;
    job->dest.free_in_buffer = JPEG_BUFFER_BYTES;
}

// Called when the buffer is full, so the whole buffer is written; a failed write jumps to
// EncodeJpeg's setjmp, which destroys the compressor.
boolean JpegEmptyBuffer(j_compress_ptr cinfo)
{
    JpegWriteJob* job = JobOf(cinfo);
    if (!WriteAll(job->fd, job->buffer, JPEG_BUFFER_BYTES)) std::longjmp(job->error.jump, 1);
    JpegInitDestination(cinfo);
    return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo)
{
    JpegWriteJob* job = JobOf(cinfo);
    // Writes only the used part: with 1000 bytes still free, 3096 bytes go out.
    if (!WriteAll(job->fd, job->buffer, JPEG_BUFFER_BYTES - job->dest.free_in_buffer)) {
        std::longjmp(job->error.jump, 1);
    }
}

int EncodeJpeg(JpegWriteJob* job)
{
    jpeg_compress_struct* cinfo = &job->cinfo;
    // The handler is installed before jpeg_create_compress, so failures during creation also jump
    // to the setjmp below.
    cinfo->err = jpeg_std_error(&job->error.pub);
    job->error.pub.error_exit = JpegWriterErrorExit;
    job->error.pub.output_message = JpegWriterMessage;
    if (setjmp(job->error.jump)) {
        jpeg_destroy_compress(cinfo);
        return 0;
    }
    jpeg_create_compress(cinfo);
    job->dest.init_destination = JpegInitDestination;
    job->dest.empty_output_buffer = JpegEmptyBuffer;
    job->dest.term_destination = JpegTermDestination;
    cinfo->dest = &job->dest;
    cinfo->image_width = static_cast<JDIMENSION>(job->width);
    cinfo->image_height = static_cast<JDIMENSION>(job->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, JPEG_QUALITY, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    size_t stride = static_cast<size_t>(job->width) * 3;
    // Each jpeg_write_scanlines call advances next_scanline by one; with width 10 the stride is
    // 30, so scanline 2 starts at byte 60.
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->rgb + cinfo->next_scanline * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return 1;
}

}  // namespace

int WriteBmpFile(const char* name, const uint8_t* pixels, int width, int height)
{
    // Memory-file names and negative sides are refused; a zero side still writes the 54-byte
    // header with no rows.
    if (!name || IsMemoryFileName(name) || width < 0 || height < 0) return 0;
    if ((width > 0 && height > 0) && !pixels) return 0;
    // Rows are padded to a multiple of 4: width 5 gives 15 + 3 = 18, masked to 16; the padding
    // bytes stay zero from calloc.
    size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    size_t dataBytes = rowBytes * static_cast<size_t>(height);
    uint8_t header[BMP_HEADER_BYTES] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, static_cast<uint32_t>(BMP_HEADER_BYTES + dataBytes));
    PutLe32(header + 10, BMP_HEADER_BYTES);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<uint32_t>(width));
    PutLe32(header + 22, static_cast<uint32_t>(height));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 38, BMP_PIXELS_PER_METRE);
    PutLe32(header + 42, BMP_PIXELS_PER_METRE);

    // At least one byte, so a zero-width image still gets a usable buffer and a null result means
    // only allocation failure.
    uint8_t* row = static_cast<uint8_t*>(std::calloc(rowBytes ? rowBytes : 1, 1));
    if (!row) return 0;
    FileReplacement r;
    if (!FileBeginReplacement(name, r)) {
        std::free(row);
        return 0;
    }
    bool ok = WriteAll(r.fd, header, sizeof header);
    for (int k = 0; ok && k < height; ++k) {
        // With a positive height, BMP rows are stored bottom-up, so output row k reads source row
        // height - 1 - k: with height 3, k = 0 reads row 2.
        const uint8_t* src = pixels + static_cast<size_t>(height - 1 - k) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x, src += 4) {
            uint8_t* out = row + static_cast<size_t>(x) * 3;
            // Only fully opaque pixels keep their colour, reordered from RGB to BGR; every other
            // alpha gets the fixed colour below.
            if (src[3] == 255) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
            } else {  // not the default key: blue 255, green 0, red 128
                out[0] = 255;
                out[1] = 0;
                out[2] = 128;
            }
        }
        ok = WriteAll(r.fd, row, rowBytes);
    }
    std::free(row);
    return FinishReplacement(r, ok);
}

int WritePngFile(const char* name, const uint8_t* pixels, int width, int height)
{
    if (!name || IsMemoryFileName(name) || width < 0 || height < 0) return 0;
    if ((width > 0 && height > 0) && !pixels) return 0;
    PngWriteJob job{};
    job.width = width;
    job.height = height;
    // At least one entry, so calloc is never asked for zero bytes and null means only failure.
    job.rows = static_cast<png_bytep*>(std::calloc(height > 0 ? static_cast<size_t>(height) : 1, sizeof(png_bytep)));
    job.palette = static_cast<png_colorp>(std::calloc(256, sizeof(png_color)));
    bool ok = job.rows && job.palette;
    for (int i = 0; ok && i < height; ++i) {
        job.rows[i] = const_cast<png_bytep>(pixels + static_cast<size_t>(i) * static_cast<size_t>(width) * 4);
    }
    FileReplacement r;
    // The replacement begins only after both allocations succeed, so an allocation failure leaves
    // nothing to abandon.
    ok = ok && FileBeginReplacement(name, r);
    if (ok) {
        job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriterError, PngWriterWarning);
        job.info = job.png ? png_create_info_struct(job.png) : nullptr;
        // PngWriteCallback writes through this ReadSource's handle, here the replacement's
        // descriptor.
        ReadSource target;
        target.handle = r.fd;
        job.target = &target;
        // Without an info struct, EncodePng is skipped and the save fails.
        ok = job.info && EncodePng(&job) == 1;
        target.handle = -1;  // the replacement owns the descriptor
        if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
        // The new file is committed only when encoding succeeded; otherwise it is removed.
        ok = FinishReplacement(r, ok) == 1;
    }
    std::free(job.rows);
    std::free(job.palette);
    return ok ? 1 : 0;
}

int WriteJpegFile(const char* name, const uint8_t* pixels, int width, int height)
{
    if (!name || IsMemoryFileName(name) || width < 0 || height < 0) return 0;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count > 0 && !pixels) return 0;
    // At least one byte, so a null result signals only allocation failure, even for an empty
    // image.
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(count ? count * 3 : 1));
    // The job lives on the heap, zeroed by calloc; it carries the 4096-byte output buffer and the
    // jump buffer.
    JpegWriteJob* job = static_cast<JpegWriteJob*>(std::calloc(1, sizeof(JpegWriteJob)));
    bool ok = rgb && job;
    if (ok) {
        // Alpha is dropped: the first three bytes of each 4-byte pixel are kept in R, G, B order.
        for (size_t i = 0; i < count; ++i) std::memcpy(rgb + i * 3, pixels + i * 4, 3);
        job->rgb = rgb;
        job->width = width;
        job->height = height;
    }
    FileReplacement r;
    ok = ok && FileBeginReplacement(name, r);
    if (ok) {
        job->fd = r.fd;
        // EncodeJpeg runs first as the argument, and its result decides whether the new file is
        // committed or removed.
        ok = FinishReplacement(r, EncodeJpeg(job) == 1) == 1;
    }
    std::free(job);
    std::free(rgb);
    return ok ? 1 : 0;
}

int OpenGLRainbows::SaveImageFile(const char* name, const RgbaImage& image)
{
    if (!name) return 0;
    size_t n = std::strlen(name);
    // Requires at least one character before ".png" in any case, so "a.PNG" is written as PNG and
    // a bare ".png" falls through to BMP.
    if (n >= 5 && name[n - 4] == '.' && EndsWithNoCase(name, n, "png")) {
        return WritePngFile(name, image.pixels, image.width, image.height);
    }
    // Any name ending in "jpg" in any case is written as JPEG, with or without a dot before it;
    // every other name, including "x.jpeg", becomes a BMP.
    if (EndsWithNoCase(name, n, "jpg")) return WriteJpegFile(name, image.pixels, image.width, image.height);
    return WriteBmpFile(name, image.pixels, image.width, image.height);
}
