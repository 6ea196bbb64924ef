// Fuzz target: a movie file through the demuxers and decoders: open, decode ahead pass by pass
// while pictures are taken, back to the start, decode again. The picture queue stays within its
// bounds and every picture has the size the decoder announced.
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

void CheckQueue(MovieDecoder& d)
{
    const std::deque<MoviePicture>& pictures = d.Pictures();
    size_t one = static_cast<size_t>(d.PictureWidth()) * static_cast<size_t>(d.PictureHeight()) * 4;
    Check(pictures.size() <= MOVIE_PICTURES_QUEUED_MAX);
    Check(pictures.size() * one <= MOVIE_PICTURE_BYTES_QUEUED_MAX);
    for (const MoviePicture& p : pictures) Check(p.rgba.size() == one && p.timeMs >= 0);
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
    Play(d);
    if (d.SeekToStart()) Play(d);
    return 0;
}
