// libFuzzer target for the image readers: the bytes as a BMP and a PNG from a memory file,
// and as a JPEG from a disk file (the JPEG reader takes no memory files). What the BMP and
// PNG readers decode has the sides their header readers state.
#include "render2d/image_readers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/memory_files.h"
#include "platform/files.h"

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

// A result must be a whole image: its last pixel readable, or all fields 0.
void CheckImage(int result, const RgbaImage& image)
{
    if (result == 0) {
        Check(image.pixels == nullptr && image.width == 0 && image.height == 0 && image.capacity == 0);
        return;
    }
    Check(image.width > 0 && image.height > 0 && image.pixels != nullptr);
    Check(static_cast<int64_t>(image.width) * image.height * 4 <= image.capacity);
    volatile uint8_t last = image.pixels[static_cast<size_t>(image.width) * image.height * 4 - 1];
    (void)last;
}

// Reads the file with the reader after asking its header reader for the sides.
void CheckReadAndSize(int (*read)(RgbaImage&, const char*, int), int (*size)(const char*, int*, int*),
                      const char* name, int key)
{
    int width = 0, height = 0;
    int stated = size(name, &width, &height);
    RgbaImage image;
    int result = read(image, name, key);
    CheckImage(result, image);
    Check(!result || (stated == 1 && width == image.width && height == image.height));
}

const std::string& JpegPath()
{
    // The process's private folder, removed at exit.
    static const std::string path = [] {
        std::atexit(FileRemovePrivateFolder);
        return FilePrivateFolder() + "/fuzz.jpg";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    // Big sides only cost time here; the unit tests cover the real limit.
    SetImageSideLimit(512);
    SetImageLogSink(nullptr);  // the channel message would only fill the error log
    int key = (data[0] & 1) ? 0xFF00FF : NO_COLOUR_KEY;
    const uint8_t* bytes = data + 1;
    int length = static_cast<int>(size - 1);

    uint32_t handle = RegisterMemoryCopy(bytes, length);
    char name[MEMORY_FILE_NAME_LENGTH + 1];
    Check(FormatMemoryFileName(handle, name));
    CheckReadAndSize(ReadBmpImage, ReadBmpImageSize, name, key);
    CheckReadAndSize(ReadPngImage, ReadPngImageSize, name, key);
    RgbaImage image;
    CheckImage(ReadJpegImage(image, name), image);  // always 0: a memory file
    UnregisterMemoryBlock(handle);

    if (std::FILE* f = std::fopen(JpegPath().c_str(), "wb")) {
        std::fwrite(bytes, 1, static_cast<size_t>(length), f);
        std::fclose(f);
        CheckImage(ReadJpegImage(image, JpegPath().c_str()), image);
        CheckImage(ReadImageFile(image, JpegPath().c_str(), key), image);
        std::remove(JpegPath().c_str());
    }
    return 0;
}
