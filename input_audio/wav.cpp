// The WAV reader: RIFF/WAVE, a "fmt " chunk, then "data"; every size and format field is checked
// against the file before it is used, so a hostile file fails the load instead of a read.
#include <algorithm>
#include <cstring>
#include <memory>

#include "input_audio/sound.h"

namespace {

inline constexpr int RATE_MIN = 100;
inline constexpr int RATE_MAX = 200000;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Skips chunks until one with this id; its size into size. Chunks carry no pad byte.
bool FindChunk(WavSource& src, const char* id, uint32_t& size)
{
    uint8_t header[8];
    for (;;) {
        if (!src.ReadWhole(header, 8)) return false;
        size = U32(header + 4);
        if (std::memcmp(header, id, 4) == 0) return true;
        src.Skip(size);
    }
}

}  // namespace

// ---- Source

bool WavSource::Open(const char* name)
{
    if (!file.Open(name) || file.size < 0) return false;
    memory = file.memData != nullptr;
    size = file.size;
    pos = 0;
    return true;
}

bool WavSource::ReadWhole(void* dest, int n)
{
    if (n < 0 || pos < 0 || pos > size || size - pos < n) return false;
    if (file.pos != pos && file.Seek(static_cast<int>(pos), SEEK_FROM_START) < 0) return false;
    int got = 0;
    if (!file.Read(dest, n, &got) || got != n) return false;
    pos += n;
    return true;
}

bool WavSource::ReadSamples(void* dest, int n)
{
    if (!memory) return ReadWhole(dest, n);
    if (n < 0 || pos < 0 || pos > size) return false;
    int take = static_cast<int>(std::min<int64_t>(n, size - pos));
    return ReadWhole(dest, take);
}

// ---- Reader

int SoundSlot::LoadWav(const char* name)
{
    WavSource src;
    if (!src.Open(name)) return 0;
    uint8_t riff[12];
    if (!src.ReadWhole(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;

    uint32_t fmtSize = 0;
    uint8_t fmt[16];
    // A format chunk shorter than its 16 fields would lend bytes of the next chunk's header.
    if (!FindChunk(src, "fmt ", fmtSize) || fmtSize < 16 || !src.ReadWhole(fmt, 16)) return 0;
    src.Skip(fmtSize - 16);

    uint32_t dataSize = 0;
    if (!FindChunk(src, "data", dataSize)) return 0;
    if (dataSize < SOUND_BUFFER_BYTES_MIN || dataSize > SOUND_BUFFER_BYTES_MAX) return 0;
    // A disk file must hold all the samples; refuse before allocating for them.
    if (!src.memory && dataSize > src.size - src.pos) return 0;

    // The format tag is ignored: every file is taken as PCM.
    bool stereo = U16(fmt + 2) >= 2;
    uint32_t rate = U32(fmt + 4);
    int blockAlign = U16(fmt + 12);
    int bits = U16(fmt + 14);
    if (rate > static_cast<uint32_t>(RATE_MAX)) return 0;
    if (!CreateBuffer(static_cast<int>(dataSize), static_cast<int>(rate), bits, blockAlign, stereo)) return 0;
    // A memory file that ends early fills only what it holds; the rest stays silent.
    int64_t heldBytes = src.memory ? std::clamp<int64_t>(src.size - src.pos, 0, dataSize) : dataSize;
    int ok = FillBuffer(src, static_cast<int>(dataSize), -1);
    if (ok) {
        // Resampled once here, so that mixing only copies; a sound too long to convert keeps
        // its own rate and the mixer interpolates it.
        if (std::shared_ptr<SoundData> atDeviceRate =
                ResampleToDeviceRate(*filling_, SOUND_BUFFER_BYTES_MAX, heldBytes / blockAlign)) {
            gMixer.DestroyVoice(buffers[0]);
            buffers[0] = gMixer.CreateVoice(std::move(atDeviceRate));
        }
    }
    filling_.reset();
    return ok;
}

int SoundSlot::CreateBuffer(int bytes, int rate, int bits, int blockAlign, bool stereo)
{
    int channels = stereo ? 2 : 1;
    bool valid = bytes >= SOUND_BUFFER_BYTES_MIN && bytes <= SOUND_BUFFER_BYTES_MAX && (bits == 8 || bits == 16) &&
                 blockAlign == channels * bits / 8 && rate >= RATE_MIN && rate <= RATE_MAX;
    if (!valid) {
        device = nullptr;  // as a refused buffer: the slot cannot play until loaded again
        return 0;
    }
    auto data = std::make_shared<SoundData>();
    // Silence in the sound's own format, so that what a short source does not fill stays silent:
    // unsigned 8-bit samples are silent at 128.
    data->bytes.assign(static_cast<size_t>(bytes), bits == 8 ? 128 : 0);
    data->frames = bytes / blockAlign;
    data->channels = channels;
    data->bits = bits;
    data->rate = rate;
    data->blockAlign = blockAlign;
    gMixer.DestroyVoice(buffers[0]);
    buffers[0] = gMixer.CreateVoice(data);
    filling_ = std::move(data);
    return 1;
}

int SoundSlot::FillBuffer(WavSource& src, int bytes, int offset)
{
    if (!filling_ || bytes < 0 || static_cast<size_t>(bytes) > filling_->bytes.size()) return 0;
    if (offset != -1) {
        if (offset < 0 || (src.memory && offset > src.size)) return 0;
        src.pos = offset;
    }
    return src.ReadSamples(filling_->bytes.data(), bytes) ? 1 : 0;
}
