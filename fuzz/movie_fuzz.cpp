// Fuzz target: a movie file through the demuxers and decoders: open, decode ahead pass by pass
// while pictures are taken (now and then letting sound pass), back to the start, decode again.
// Inputs of odd length have their pictures converted to the size a player draws them at, in a
// window whose size the last byte picks.
// The picture queue stays within its bounds, in time order, every picture has the size the decoder
// announced, and the picture conversion writes every pixel of every picture.
// Input: the file's bytes.
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "input_audio/movie.h"
#include "platform/audio.h"

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

// The decoders read files only: the input goes into one file of the temporary folder.
const std::string& InputPath()
{
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("ruckus_movie_fuzz_" + std::to_string(std::random_device{}())))
                            .string();
        std::atexit([] { std::remove(InputPath().c_str()); });
        return p;
    }();
    return path;
}

// The size of the pictures of the movie being decoded.
int gPictureWidth = 0;
int gPictureHeight = 0;

// The picture's bytes of each row of a converted picture.
std::vector<uint8_t> PictureRows(uint8_t* const dst[], const int dstStride[])
{
    size_t row = static_cast<size_t>(gPictureWidth) * 4;
    std::vector<uint8_t> rows(row * static_cast<size_t>(gPictureHeight));
    for (int y = 0; y < gPictureHeight; ++y) {
        std::copy_n(dst[0] + static_cast<ptrdiff_t>(y) * dstStride[0], row, rows.data() + y * row);
    }
    return rows;
}

void FillPictureRows(uint8_t* const dst[], const int dstStride[], uint8_t fill)
{
    for (int y = 0; y < gPictureHeight; ++y) {
        std::fill_n(dst[0] + static_cast<ptrdiff_t>(y) * dstStride[0], static_cast<size_t>(gPictureWidth) * 4, fill);
    }
}

}  // namespace

// The decoder's conversions come here: each runs twice, into rows first filled with 0x00 and
// then with 0xFF. A byte of the picture the converter leaves alone keeps the fill, so the two
// results differ there.
extern "C" int sws_scale(SwsContext* c, const uint8_t* const src[], const int srcStride[], int srcSliceY,
                         int srcSliceH, uint8_t* const dst[], const int dstStride[])
{
    using Scale = int (*)(SwsContext*, const uint8_t* const[], const int[], int, int, uint8_t* const[], const int[]);
    static const Scale real = reinterpret_cast<Scale>(dlsym(RTLD_NEXT, "sws_scale"));
    FillPictureRows(dst, dstStride, 0x00);
    int first = real(c, src, srcStride, srcSliceY, srcSliceH, dst, dstStride);
    if (first <= 0) return first;
    std::vector<uint8_t> cleared = PictureRows(dst, dstStride);
    FillPictureRows(dst, dstStride, 0xFF);
    int second = real(c, src, srcStride, srcSliceY, srcSliceH, dst, dstStride);
    Check(second == first && PictureRows(dst, dstStride) == cleared);
    return second;
}

namespace {

void CheckQueue(MovieDecoder& d)
{
    const std::deque<MoviePicture>& pictures = d.Pictures();
    size_t one = static_cast<size_t>(d.PictureWidth()) * static_cast<size_t>(d.PictureHeight()) * 4;
    Check(pictures.size() <= MOVIE_PICTURES_QUEUED_MAX);
    Check(pictures.size() * one <= MOVIE_PICTURE_BYTES_QUEUED_MAX);
    for (const MoviePicture& p : pictures) Check(p.rgba.size() == one && p.timeMs >= 0);
    // The pictures come in time order, and the time line's end is a time.
    for (size_t i = 1; i < pictures.size(); ++i) Check(pictures[i].timeMs >= pictures[i - 1].timeMs);
    Check(d.LineEndMs() >= 0);
    // Packets read ahead are decoded before the movie can end.
    if (d.Finished()) Check(d.PacketBytesQueued() == 0);
}

// A few passes as the movie loop makes them, taking one picture per pass.
void Play(MovieDecoder& d)
{
    std::vector<int16_t> sound;
    for (int pass = 0; pass < 48 && !d.Finished(); ++pass) {
        sound.clear();
        d.DecodeAhead(sound, AUDIO_RATE / 4, d.HasSound(), 64);
        Check(sound.size() % 2 == 0);
        CheckQueue(d);
        if (!d.Pictures().empty()) d.Pictures().pop_front();
        if (pass % 8 == 5) d.PassSound(AUDIO_RATE / 5);  // the clock went on without sound
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    MovieDecoder d;
    if (!d.Open(InputPath().c_str())) return 0;
    Check(d.PictureWidth() >= 0 && d.PictureWidth() <= 2048 && d.PictureHeight() >= 0 && d.PictureHeight() <= 2048);
    Check(d.LengthMs() >= 0);
    if (size % 2 == 1) {
        const int side = 1 + data[size - 1];
        MovieRect dest = MovieDestRect(d.Width(), d.Height(), 4 * side, 3 * side);
        d.SetPictureSize(dest.right - dest.left, dest.bottom - dest.top);
        Check(d.PictureWidth() >= 0 && d.PictureWidth() <= 2048 && d.PictureHeight() >= 0 && d.PictureHeight() <= 2048);
    }
    gPictureWidth = d.PictureWidth();
    gPictureHeight = d.PictureHeight();
    Play(d);
    if (d.SeekToStart()) Play(d);
    return 0;
}
