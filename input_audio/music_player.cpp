// The MP3 music player: libmpg123 decodes the file (held in memory) to 22050 Hz 16-bit stereo
// on the audio thread, as a stream of the mixer; the position counts the frames mixed.
#include "input_audio/music_player.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/file_channels.h"
#include "input_audio/mixer.h"

namespace {

// Music files above this are refused rather than read into memory.
inline constexpr int MUSIC_FILE_LIMIT = 256 << 20;

class Mp3MusicPlayer final : public MusicPlayer, public MixerStream {
public:
    ~Mp3MusicPlayer() override;
    bool Open(std::vector<uint8_t> bytes);

    int Length() override { return lengthMs_; }
    int Position() override;
    int End() override { return lengthMs_; }
    void Play() override;
    void SeekToStart() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void SetVolume(int volume) override;

    int Pull(int16_t* out, int frames) override;

private:
    static mpg123_ssize_t ReadBytes(void* self, void* buffer, size_t n);
    static off_t SeekBytes(void* self, off_t offset, int whence);

    mpg123_handle* handle_ = nullptr;
    std::vector<uint8_t> file_;
    size_t readAt_ = 0;
    int lengthMs_ = -1;
    bool attached_ = false;
    // Shared with the audio thread (under the mixer lock).
    bool playing_ = false;
    bool paused_ = false;
    bool finished_ = false;
    int64_t framesPlayed_ = 0;
    float gain_ = 1.0f;
};

mpg123_ssize_t Mp3MusicPlayer::ReadBytes(void* self, void* buffer, size_t n)
{
    auto* p = static_cast<Mp3MusicPlayer*>(self);
    size_t take = std::min(n, p->file_.size() - p->readAt_);
    std::memcpy(buffer, p->file_.data() + p->readAt_, take);
    p->readAt_ += take;
    return static_cast<mpg123_ssize_t>(take);
}

off_t Mp3MusicPlayer::SeekBytes(void* self, off_t offset, int whence)
{
    auto* p = static_cast<Mp3MusicPlayer*>(self);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(p->readAt_) : static_cast<int64_t>(p->file_.size());
    int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(p->file_.size())) return -1;
    p->readAt_ = static_cast<size_t>(to);
    return static_cast<off_t>(to);
}

bool Mp3MusicPlayer::Open(std::vector<uint8_t> bytes)
{
    file_ = std::move(bytes);
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // The device's format only: mpg123 resamples to it.
    mpg123_format_none(handle_);
    if (mpg123_format(handle_, AUDIO_RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    if (mpg123_replace_reader_handle(handle_, ReadBytes, SeekBytes, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(handle_, this) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate != AUDIO_RATE) return false;
    mpg123_scan(handle_);
    off_t frames = mpg123_length(handle_);
    if (frames > 0) lengthMs_ = static_cast<int>(std::min<int64_t>(int64_t{frames} * 1000 / AUDIO_RATE, INT32_MAX));
    gMixer.AddStream(this);
    attached_ = true;
    return true;
}

Mp3MusicPlayer::~Mp3MusicPlayer()
{
    if (attached_) gMixer.RemoveStream(this);  // the audio thread is done with us after this
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

int Mp3MusicPlayer::Pull(int16_t* out, int frames)
{
    if (!playing_) return 0;
    int got = 0;
    while (got < frames) {
        size_t done = 0;
        int r = mpg123_read(handle_, out + got * 2, static_cast<size_t>(frames - got) * 4, &done);
        got += static_cast<int>(done / 4);
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
        if (r != MPG123_OK || done == 0) {
            // The end, or a stream that cannot be decoded further: the file has played out.
            finished_ = true;
            playing_ = false;
            break;
        }
    }
    for (int i = 0; i < got * 2; ++i) out[i] = static_cast<int16_t>(std::lrint(out[i] * gain_));
    framesPlayed_ += got;
    return got;
}

int Mp3MusicPlayer::Position()
{
    MixerLock hold(gMixer);
    if (finished_) return lengthMs_;
    int64_t ms = framesPlayed_ * 1000 / AUDIO_RATE;
    if (lengthMs_ >= 0) ms = std::min<int64_t>(ms, lengthMs_);
    return static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
}

void Mp3MusicPlayer::Play()
{
    MixerLock hold(gMixer);
    if (finished_) return;
    playing_ = true;
    paused_ = false;
}

void Mp3MusicPlayer::SeekToStart()
{
    MixerLock hold(gMixer);
    mpg123_seek(handle_, 0, SEEK_SET);
    playing_ = false;
    paused_ = false;
    finished_ = false;
    framesPlayed_ = 0;
}

void Mp3MusicPlayer::Stop()
{
    MixerLock hold(gMixer);
    playing_ = false;
    paused_ = false;
}

void Mp3MusicPlayer::Pause()
{
    MixerLock hold(gMixer);
    if (!playing_) return;
    playing_ = false;
    paused_ = true;
}

void Mp3MusicPlayer::Resume()
{
    MixerLock hold(gMixer);
    if (!paused_) return;
    paused_ = false;
    playing_ = !finished_;
}

void Mp3MusicPlayer::SetVolume(int volume)
{
    MixerLock hold(gMixer);
    gain_ = static_cast<float>(std::clamp(volume, 0, 1000)) / 1000.0f;
}

std::unique_ptr<MusicPlayer> OpenDecoders(const char* path)
{
    if (!gMixer.IsOpen()) return nullptr;
    ReadSource src;
    if (!src.Open(path) || src.size <= 0 || src.size > MUSIC_FILE_LIMIT) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(src.size));
    int got = 0;
    if (!src.Read(bytes.data(), src.size, &got) || got != src.size) return nullptr;
    auto player = std::make_unique<Mp3MusicPlayer>();
    if (!player->Open(std::move(bytes))) return nullptr;
    return player;
}

MusicPlayerOpener gOpener = nullptr;

}  // namespace

std::unique_ptr<MusicPlayer> OpenMusicPlayer(const char* path)
{
    return gOpener ? gOpener(path) : OpenDecoders(path);
}

void SetMusicPlayerOpener(MusicPlayerOpener opener) { gOpener = opener; }
