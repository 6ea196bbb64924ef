// Image readers: BMP (our own decoder), PNG (libpng) and JPEG (libjpeg) into an RgbaImage,
// from disk files or memory-file names. Every failure is a 0 result, never a process exit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render2d/image.h"

struct png_struct_def;  // libpng's read or write state

// The colour key that matches nothing. Any other key is r | g << 8 | b << 16 of a pixel;
// a key with a non-zero top byte never matches. Matching pixels become (0, 0, 0, 0).
inline constexpr int NO_COLOUR_KEY = -1;

// A 12- or 40-byte-header BMP of 1, 4, 8, 16 (5-5-5), 24 or 32 bits, keyed. 1 or 0; on
// failure the image is emptied. Refused: sides below 1 or above the limit, short data,
// a bad data offset or palette, palette indices beyond the palette.
int ReadBmpImage(RgbaImage& image, const char* path, int key);
// A grey, RGB or RGBA PNG (palettes, tRNS and 16-bit samples expanded and stripped); only
// 3-channel images are keyed. 1 or 0 (image emptied); grey+alpha fails quietly.
int ReadPngImage(RgbaImage& image, const char* path, int key);
// ReadPngImage; quiet, the two refusals that print stay silent. Each call keeps its own
// libpng state, so calls on several threads may run at once.
int ReadPngImageQuietly(RgbaImage& image, const char* path, int key, bool quiet);
// The sides of a BMP or PNG file as its header states them, read as far as ReadBmpImage or
// ReadPngImage reads before decoding (nothing is decoded): 1, or 0 where that reader would
// fail there (with the same messages).
int ReadBmpImageSize(const char* path, int* width, int* height);
int ReadPngImageSize(const char* path, int* width, int* height);
// A 1-, 3- or 4-component JPEG from a disk file (memory-file names fail); never keyed.
// 1 or 0 (image emptied).
int ReadJpegImage(RgbaImage& image, const char* path);
// BMP, then PNG, then JPEG, until one accepts the file; 1 or 0 (image emptied).
int ReadImageFile(RgbaImage& image, const char* path, int key);
// Every pixel becomes a 2 x 2 block. False (image unchanged) when the result cannot be held.
bool DoubleImageSize(RgbaImage& image);

// Where the JPEG reader's channel message goes (the error log unless a test changed it);
// null drops it. Returns the previous sink.
using ImageLogSink = void (*)(const char* text);
ImageLogSink SetImageLogSink(ImageLogSink sink);

// Test seam: the side limit of all three readers (IMAGE_SIDE_LIMIT; values outside
// 1..IMAGE_SIDE_LIMIT put it back). Returns the previous limit.
int SetImageSideLimit(int limit);
// The side limit in force.
int ImageSideLimit();

// ---- PNG glue: one read at a time (its state is global)

// Opens path and reads the header; out: width, height, bytes per decoded row, channels.
// 1 or 0. The two unsupported-depth and unsupported-type refusals print to standard output.
int PngOpenReader(const char* path, int* width, int* height, int* rowBytes, int* channels);
// Decodes the whole image into buffer (rowBytes * height bytes), rowPointers[i] set to row i,
// then reads to the end of the file. 1, or 0 when libpng reported an error.
int PngReadRows(uint8_t* buffer, uint8_t** rowPointers);
// Releases the read state and closes the source.
void PngCloseReader();
// libpng callbacks. A short read is a libpng error; errors return to the glue's setjmp.
void PngReadCallback(png_struct_def* png, uint8_t* data, size_t length);
[[noreturn]] void PngErrorCallback(png_struct_def* png, const char* message);
void PngWarningCallback(png_struct_def* png, const char* message);
// For the PNG writer: the I/O pointer is a ReadSource whose handle is open for writing; a
// short write raises a libpng error.
void PngWriteCallback(png_struct_def* png, uint8_t* data, size_t length);
void PngFlushCallback(png_struct_def* png);

// ---- JPEG glue

// Decodes a disk JPEG; out: width, height, components and a malloc'd buffer of
// width * height * components bytes (the caller frees it; null on failure). 1 or 0.
int DecodeJpegFile(const char* path, int* width, int* height, int* components, uint8_t** pixels);
