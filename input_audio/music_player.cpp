// The music player: a decoding thread fills a buffer of AUDIO_RATE 16-bit stereo frames ahead of
// playback; the mixer's audio thread only copies from it, so a slow stream never holds the
// mixer lock. The position counts the frames mixed. MP3 files are decoded by libmpg123 from
// memory at their own rate and resampled to the device's.
#include "input_audio/music_player.h"

#include <mpg123.h>

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "files/file_channels.h"
#include "input_audio/mixer.h"
#include "platform/threads.h"

namespace {

// Music files above this are refused rather than read into memory.
inline constexpr int MUSIC_FILE_LIMIT = 256 << 20;
// Frames decoded ahead at most (one second), and per decoding step.
inline constexpr size_t BUFFER_FRAMES = AUDIO_RATE;
inline constexpr int STEP_FRAMES = 1024;

// Decoded at the file's own rate; brought to the device rate by the resampler sounds use, whose
// history runs on across a loop's restart, so that the end joins the start sample for sample.
class Mp3Source final : public MusicSource {
public:
    ~Mp3Source() override;
    bool Open(std::vector<uint8_t> bytes);
    int Decode(int16_t* out, int frames) override;
    void Rewind() override;
    void WrapToStart() override { mpg123_seek(handle_, 0, SEEK_SET); }
    int LengthMs() const override { return lengthMs_; }

private:
    static mpg123_ssize_t ReadBytes(void* self, void* buffer, size_t n);
    static off_t SeekBytes(void* self, off_t offset, int whence);
    // A resampler for the file's rate; none at the device rate. False when none can be made.
    bool UseRate(long rate);
    // Up to STEP_FRAMES stereo frames at the file's rate into native_; 0 at the end.
    int ReadNative();

    mpg123_handle* handle_ = nullptr;
    std::vector<uint8_t> file_;
    size_t readAt_ = 0;
    int lengthMs_ = -1;
    long rate_ = 0;
    SwrContext* resampler_ = nullptr;
    std::vector<int16_t> native_;
    // Frames at the device rate not yet handed out, from readyAt_ on.
    std::vector<int16_t> ready_;
    size_t readyAt_ = 0;
};

mpg123_ssize_t Mp3Source::ReadBytes(void* self, void* buffer, size_t n)
{
    auto* p = static_cast<Mp3Source*>(self);
    size_t take = std::min(n, p->file_.size() - p->readAt_);
    std::memcpy(buffer, p->file_.data() + p->readAt_, take);
    p->readAt_ += take;
    return static_cast<mpg123_ssize_t>(take);
}

off_t Mp3Source::SeekBytes(void* self, off_t offset, int whence)
{
    auto* p = static_cast<Mp3Source*>(self);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(p->readAt_) : static_cast<int64_t>(p->file_.size());
    int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(p->file_.size())) return -1;
    p->readAt_ = static_cast<size_t>(to);
    return static_cast<off_t>(to);
}

bool Mp3Source::Open(std::vector<uint8_t> bytes)
{
    file_ = std::move(bytes);
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // 16-bit stereo at the file's own rate (mono is doubled); the resampler takes it from there.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle_, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(handle_, ReadBytes, SeekBytes, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(handle_, this) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || !UseRate(rate)) return false;
    native_.resize(static_cast<size_t>(STEP_FRAMES) * 2);
    mpg123_scan(handle_);
    off_t frames = mpg123_length(handle_);
    if (frames > 0) lengthMs_ = static_cast<int>(std::min<int64_t>(int64_t{frames} * 1000 / rate, INT32_MAX));
    return true;
}

bool Mp3Source::UseRate(long rate)
{
    if (rate == rate_ && rate_ > 0) return true;
    swr_free(&resampler_);
    rate_ = rate;
    if (rate <= 0 || rate > INT32_MAX) return false;
    if (rate == AUDIO_RATE) return true;
    resampler_ = OpenDeviceRateResampler(2, 16, static_cast<int>(rate));
    return resampler_ != nullptr;
}

void Mp3Source::Rewind()
{
    mpg123_seek(handle_, 0, SEEK_SET);
    ready_.clear();
    readyAt_ = 0;
    // A fresh start: nothing of the old position may sound through the filter.
    if (resampler_) {
        swr_close(resampler_);
        if (swr_init(resampler_) < 0) swr_free(&resampler_);
    }
}

int Mp3Source::ReadNative()
{
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(handle_, native_.data(), native_.size() * 2, &done);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || !UseRate(rate)) return 0;
            continue;
        }
        // The last frames may come with the end; the next read then gives none.
        if (done > 0) return static_cast<int>(done / 4);
        return 0;  // the end, or a stream that cannot be decoded further
    }
}

Mp3Source::~Mp3Source()
{
    swr_free(&resampler_);
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

int Mp3Source::Decode(int16_t* out, int frames)
{
    int got = 0;
    while (got < frames) {
        size_t ready = ready_.size() / 2 - readyAt_;
        if (ready > 0) {
            size_t n = std::min(ready, static_cast<size_t>(frames - got));
            std::memcpy(out + static_cast<size_t>(got) * 2, ready_.data() + readyAt_ * 2, n * 4);
            readyAt_ += n;
            got += static_cast<int>(n);
            continue;
        }
        int n = ReadNative();
        // At the end the resampler keeps its last few frames: a loop's start carries them out.
        if (n <= 0 || (rate_ != AUDIO_RATE && !resampler_)) break;
        readyAt_ = 0;
        if (!resampler_) {
            ready_.assign(native_.begin(), native_.begin() + n * 2);
            continue;
        }
        int room = swr_get_out_samples(resampler_, n);
        if (room <= 0) continue;
        ready_.resize(static_cast<size_t>(room) * 2);
        auto* dst = reinterpret_cast<uint8_t*>(ready_.data());
        const auto* src = reinterpret_cast<const uint8_t*>(native_.data());
        int made = swr_convert(resampler_, &dst, room, &src, n);
        ready_.resize(static_cast<size_t>(std::max(made, 0)) * 2);
        if (made < 0) break;
    }
    return got;
}

// Locks, taken in this order only: sourceLock_, the mixer lock, bufferLock_.
class BufferedMusicPlayer final : public MusicPlayer, public MixerStream {
public:
    explicit BufferedMusicPlayer(std::unique_ptr<MusicSource> source);
    ~BufferedMusicPlayer() override;
    // Attaches to the mixer and starts decoding; false when the thread cannot start.
    bool Start();

    int Length() override { return lengthMs_; }
    int Position() override;
    int End() override { return lengthMs_; }
    void Play() override;
    void SeekToStart() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void SetVolume(int volume) override;
    bool SetLooping(bool loop) override;
    bool WaitForDecoding(int timeoutMs) override;

    int Pull(int16_t* out, int frames) override;

private:
    static void* DecodeThread(void* self);
    void DecodeLoop();
    // One step of the source into the buffer; the caller holds sourceLock_.
    void DecodeStep(std::vector<int16_t>& step);
    // Under bufferLock_.
    bool HasRoom() const { return !sourceEnded_ && BUFFER_FRAMES - waiting_ >= static_cast<size_t>(STEP_FRAMES); }

    std::unique_ptr<MusicSource> source_;
    int lengthMs_ = -1;
    bool attached_ = false;
    ThreadHandle thread_ = 0;
    // The source: used by the decoding thread, and by SeekToStart.
    std::mutex sourceLock_;
    // The buffer, a ring of stereo frames, and the decoding thread's orders.
    std::mutex bufferLock_;
    std::condition_variable roomMade_;  // the decoding thread waits for room or the quit
    std::condition_variable decoded_;   // WaitForDecoding waits for a step
    std::vector<int16_t> buffer_;
    size_t oldest_ = 0;   // frame index of the oldest waiting frame
    size_t waiting_ = 0;  // frames waiting
    bool sourceEnded_ = false;
    bool looping_ = false;
    // Frames of one pass through the file, once a loop has come round; 0 before.
    int64_t passFrames_ = 0;
    bool quit_ = false;
    // Frames decoded since the source last started from its beginning; under sourceLock_.
    int64_t decodedThisPass_ = 0;
    // Shared with the audio thread under the mixer lock.
    bool playing_ = false;
    bool paused_ = false;
    bool finished_ = false;
    int64_t framesPlayed_ = 0;
    float gain_ = 1.0f;
};

BufferedMusicPlayer::BufferedMusicPlayer(std::unique_ptr<MusicSource> source)
    : source_(std::move(source)), lengthMs_(source_->LengthMs()), buffer_(BUFFER_FRAMES * 2)
{
}

bool BufferedMusicPlayer::Start()
{
    if (!StartThread(DecodeThread, this, true, &thread_)) return false;
    gMixer.AddStream(this);
    attached_ = true;
    return true;
}

BufferedMusicPlayer::~BufferedMusicPlayer()
{
    if (attached_) gMixer.RemoveStream(this);  // the audio thread is done with us after this
    {
        std::lock_guard<std::mutex> hold(bufferLock_);
        quit_ = true;
    }
    roomMade_.notify_all();
    if (thread_) JoinThread(thread_, nullptr);
}

void* BufferedMusicPlayer::DecodeThread(void* self)
{
    static_cast<BufferedMusicPlayer*>(self)->DecodeLoop();
    return nullptr;
}

void BufferedMusicPlayer::DecodeLoop()
{
    std::vector<int16_t> step(static_cast<size_t>(STEP_FRAMES) * 2);
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(bufferLock_);
            roomMade_.wait(hold, [this] { return quit_ || HasRoom(); });
            if (quit_) return;
        }
        std::lock_guard<std::mutex> source(sourceLock_);
        DecodeStep(step);
    }
}

void BufferedMusicPlayer::DecodeStep(std::vector<int16_t>& step)
{
    {
        // A rewind between the wait and here only made more room.
        std::lock_guard<std::mutex> hold(bufferLock_);
        if (!HasRoom()) return;
    }
    bool looping = false;
    {
        std::lock_guard<std::mutex> hold(bufferLock_);
        looping = looping_;
    }
    int got = std::clamp(source_->Decode(step.data(), STEP_FRAMES), 0, STEP_FRAMES);
    decodedThisPass_ += got;
    int64_t pass = 0;
    // Looping: the start follows the end in the same step. A file that gives nothing from its
    // start ends instead of spinning.
    while (got < STEP_FRAMES && looping && decodedThisPass_ > 0) {
        pass = decodedThisPass_;
        source_->WrapToStart();
        int more = std::clamp(source_->Decode(step.data() + static_cast<size_t>(got) * 2, STEP_FRAMES - got), 0,
                              STEP_FRAMES - got);
        decodedThisPass_ = more;
        got += more;
    }
    {
        std::lock_guard<std::mutex> hold(bufferLock_);
        if (pass > 0) passFrames_ = pass;
        for (int i = 0; i < got; ++i) {
            size_t at = (oldest_ + waiting_ + static_cast<size_t>(i)) % BUFFER_FRAMES;
            buffer_[at * 2] = step[static_cast<size_t>(i) * 2];
            buffer_[at * 2 + 1] = step[static_cast<size_t>(i) * 2 + 1];
        }
        waiting_ += static_cast<size_t>(got);
        if (got < STEP_FRAMES) sourceEnded_ = true;
    }
    decoded_.notify_all();
}

int BufferedMusicPlayer::Pull(int16_t* out, int frames)
{
    if (!playing_ || frames <= 0) return 0;
    int got = 0;
    {
        std::lock_guard<std::mutex> hold(bufferLock_);
        got = static_cast<int>(std::min(waiting_, static_cast<size_t>(frames)));
        for (int i = 0; i < got; ++i) {
            size_t at = (oldest_ + static_cast<size_t>(i)) % BUFFER_FRAMES;
            out[i * 2] = static_cast<int16_t>(std::lrint(buffer_[at * 2] * gain_));
            out[i * 2 + 1] = static_cast<int16_t>(std::lrint(buffer_[at * 2 + 1] * gain_));
        }
        oldest_ = (oldest_ + static_cast<size_t>(got)) % BUFFER_FRAMES;
        waiting_ -= static_cast<size_t>(got);
        // The file has played out; a buffer that merely ran short is not the end.
        if (got < frames && sourceEnded_ && waiting_ == 0) {
            finished_ = true;
            playing_ = false;
        }
    }
    roomMade_.notify_one();
    framesPlayed_ += got;
    return got;
}

bool BufferedMusicPlayer::WaitForDecoding(int timeoutMs)
{
    std::unique_lock<std::mutex> hold(bufferLock_);
    return decoded_.wait_for(hold, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                             [this] { return !HasRoom(); });
}

int BufferedMusicPlayer::Position()
{
    MixerLock hold(gMixer);
    if (finished_) return lengthMs_;
    int64_t frames = framesPlayed_;
    {
        std::lock_guard<std::mutex> buffer(bufferLock_);
        if (passFrames_ > 0) frames %= passFrames_;  // looping: within the current pass
    }
    int64_t ms = frames * 1000 / AUDIO_RATE;
    if (lengthMs_ >= 0) ms = std::min<int64_t>(ms, lengthMs_);
    return static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
}

void BufferedMusicPlayer::Play()
{
    MixerLock hold(gMixer);
    if (finished_) return;
    playing_ = true;
    paused_ = false;
}

void BufferedMusicPlayer::SeekToStart()
{
    std::lock_guard<std::mutex> source(sourceLock_);  // waits for a step under way
    source_->Rewind();
    decodedThisPass_ = 0;
    {
        MixerLock hold(gMixer);
        playing_ = false;
        paused_ = false;
        finished_ = false;
        framesPlayed_ = 0;
        std::lock_guard<std::mutex> buffer(bufferLock_);
        oldest_ = 0;
        waiting_ = 0;
        sourceEnded_ = false;
    }
    // The first step here, so playback starts at once; the thread goes on from it.
    std::vector<int16_t> step(static_cast<size_t>(STEP_FRAMES) * 2);
    DecodeStep(step);
    roomMade_.notify_one();
}

void BufferedMusicPlayer::Stop()
{
    MixerLock hold(gMixer);
    playing_ = false;
    paused_ = false;
}

void BufferedMusicPlayer::Pause()
{
    MixerLock hold(gMixer);
    if (!playing_) return;
    playing_ = false;
    paused_ = true;
}

void BufferedMusicPlayer::Resume()
{
    MixerLock hold(gMixer);
    if (!paused_) return;
    paused_ = false;
    playing_ = !finished_;
}

void BufferedMusicPlayer::SetVolume(int volume)
{
    MixerLock hold(gMixer);
    gain_ = static_cast<float>(std::clamp(volume, 0, 1000)) / 1000.0f;
}

bool BufferedMusicPlayer::SetLooping(bool loop)
{
    {
        std::lock_guard<std::mutex> hold(bufferLock_);
        looping_ = loop;
        // A file already decoded to its end goes on from its start.
        if (loop) sourceEnded_ = false;
    }
    roomMade_.notify_one();
    return true;
}

std::unique_ptr<MusicPlayer> OpenDecoders(const char* path)
{
    if (!gMixer.IsOpen()) return nullptr;
    ReadSource src;
    if (!src.Open(path) || src.size <= 0 || src.size > MUSIC_FILE_LIMIT) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(src.size));
    int got = 0;
    if (!src.Read(bytes.data(), src.size, &got) || got != src.size) return nullptr;
    auto source = std::make_unique<Mp3Source>();
    if (!source->Open(std::move(bytes))) return nullptr;
    return MakeMusicPlayer(std::move(source));
}

MusicPlayerOpener gOpener = nullptr;

}  // namespace

std::unique_ptr<MusicPlayer> MakeMusicPlayer(std::unique_ptr<MusicSource> source)
{
    if (!source) return nullptr;
    auto player = std::make_unique<BufferedMusicPlayer>(std::move(source));
    if (!player->Start()) return nullptr;
    return player;
}

std::unique_ptr<MusicPlayer> OpenMusicPlayer(const char* path)
{
    return gOpener ? gOpener(path) : OpenDecoders(path);
}

void SetMusicPlayerOpener(MusicPlayerOpener opener) { gOpener = opener; }
