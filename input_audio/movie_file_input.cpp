// A movie's file read by libavformat through its descriptor (see movie_file_input_internal.h).
#include "input_audio/movie_file_input_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// The reader's buffer, as large as libavformat's own file reader takes.
inline constexpr int READ_BUFFER_BYTES = 32768;

// Atomic because a test sets it on its own thread while the reader's thread loads it before each
// read.
std::atomic<MovieReadSeam> gReadSeam{nullptr};

}  // namespace

void SetMovieReadSeam(MovieReadSeam seam) { gReadSeam = seam; }

MovieFileInput::~MovieFileInput()
{
    // io_ is null when Open failed before or at the context, so only the descriptor is left to
    // close.
    if (io_) {
        // libavformat may have put a buffer of its own in place of the first.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    FileClose(fd_);
}

bool MovieFileInput::Open(const std::string& path, const std::atomic<bool>* stop)
{
    stop_ = stop;
    fd_ = FileOpenRegular(path.c_str());
    if (fd_ == NO_FILE) return false;
    // Allocated with av_malloc because the destructor frees the context's buffer with av_freep.
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(READ_BUFFER_BYTES));
    if (!buffer) return false;
    // Write flag 0 and no write callback make the context read-only; this is the opaque that Read
    // and Seek cast back, so the object must outlive io_.
    io_ = avio_alloc_context(buffer, READ_BUFFER_BYTES, 0, this, Read, nullptr, Seek);
    if (!io_) {
        // No context owns the buffer yet, so it is freed here; fd_ stays open until the
        // destructor.
        av_free(buffer);
        return false;
    }
    return true;
}

// A negative count clamps to 0, so the very next Read reports the file's end.
void MovieFileInput::BoundReads(int64_t bytes) { readsLeft_ = std::max<int64_t>(bytes, 0); }

void MovieFileInput::Unbound() { readsLeft_.reset(); }

// False while unbounded, including after Unbound.
bool MovieFileInput::BoundReached() const { return readsLeft_ && *readsLeft_ == 0; }

int64_t MovieFileInput::Size()
{
    const auto now = std::chrono::steady_clock::now();
    const double sinceMs = std::chrono::duration<double, std::milli>(now - sizeAt_).count();
    // The system is asked again with no size cached, once a read has passed the cached size
    // (cached 4096, at_ 5000: the file grew), or when the cache is MOVIE_SIZE_LOOK_EVERY_MS old.
    if (!size_ || at_ > *size_ || sinceMs >= MOVIE_SIZE_LOOK_EVERY_MS) {
        const int64_t size = FileSizeOfHandle(fd_);
        // Clearing the cache makes the next call ask again; Seek turns the negative value into
        // EIO.
        if (size < 0) {
            size_.reset();
            return size;
        }
        size_ = size;
        sizeAt_ = now;
    }
    return *size_;
}

int MovieFileInput::Read(void* opaque, uint8_t* buffer, int size)
{
    MovieFileInput& in = *static_cast<MovieFileInput*>(opaque);
    // AVERROR_EXIT makes libavformat give up the call without touching the file.
    if (in.stop_ && in.stop_->load()) return AVERROR_EXIT;
    if (in.readsLeft_) {
        if (*in.readsLeft_ == 0) return AVERROR_EOF;
        // The bound shortens the read: 32768 asked with 100 left reads 100, and the next call
        // returns AVERROR_EOF.
        size = static_cast<int>(std::min<int64_t>(size, *in.readsLeft_));
    }
    if (MovieReadSeam seam = gReadSeam.load()) {
        seam(in.at_);
        // Checked again because the seam may hold the read long enough for stop to be set.
        if (in.stop_ && in.stop_->load()) return AVERROR_EXIT;
    }
    const int64_t got = FileRead(in.fd_, buffer, size);
    if (got < 0) return AVERROR(EIO);
    in.at_ += got;
    if (in.readsLeft_) *in.readsLeft_ -= got;
    // The callback reports the file's end as AVERROR_EOF, not as 0 bytes.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t MovieFileInput::Seek(void* opaque, int64_t offset, int whence)
{
    MovieFileInput& in = *static_cast<MovieFileInput*>(opaque);
    // AVSEEK_SIZE asks only for the size, answered from the cache without moving.
    if (whence & AVSEEK_SIZE) {
        const int64_t size = in.Size();
        return size >= 0 ? size : AVERROR(EIO);
    }
    FileOrigin origin;
    // AVSEEK_FORCE is masked off; any origin other than the three is rejected.
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: origin = FILE_FROM_START; break;
        case SEEK_CUR: origin = FILE_FROM_CURRENT; break;
        case SEEK_END: origin = FILE_FROM_END; break;
        default: return AVERROR(EINVAL);
    }
    const int64_t at = FileSeek(in.fd_, offset, origin);
    if (at < 0) return AVERROR(EINVAL);
    // at_ follows the seek so that Size's check and the seam see the new offset; readsLeft_ is
    // left as it is.
    in.at_ = at;
    return at;
}
