// The file a movie is read from: opened by its descriptor without waiting on it, and read by
// libavformat through calls of its own that end once the decoder is given up.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "platform/files.h"

// ms a file's size found is taken for its size at most, while no read passes it: a demuxer may ask
// for the size at each chunk it walks (WAV's header does, over the whole file), thousands of
// times a second; the system is asked again only once a read has passed the size found, or this
// long after it was asked, so that a file growing as it plays is followed.
inline constexpr double MOVIE_SIZE_LOOK_EVERY_MS = 1000.0;

// For tests: called before each read of a movie's file (on the thread that reads it), with the
// offset the read is from; it may make the read slow, or hold it. Null (the default): none.
using MovieReadSeam = void (*)(int64_t offset);
void SetMovieReadSeam(MovieReadSeam seam);

class MovieFileInput {
public:
    MovieFileInput() = default;
    MovieFileInput(const MovieFileInput&) = delete;
    MovieFileInput& operator=(const MovieFileInput&) = delete;
    ~MovieFileInput();
    // Opens the regular file at path: the open never waits, and what it opened is checked to be a
    // regular file, so that nothing put under the name (a FIFO without a writer, a device) can
    // block the reader. Reads fail once stop is set. False when it is not a regular file, or
    // there is no memory for the reader.
    bool Open(const std::string& path, const std::atomic<bool>* stop);
    // The reader libavformat takes (as its custom I/O: it does not free it); it seeks.
    AVIOContext* Context() const { return io_; }
    // From now on the reads end, as at the file's end, once they have given this many bytes: a
    // demuxer that scans a tail of zeros or garbage for packets does not read it to its end. A
    // seek does not lift the bound; Unbound does (the reads go on from where they are).
    void BoundReads(int64_t bytes);
    void Unbound();
    // The bound ended the reads.
    bool BoundReached() const;

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    // The file's size (see MOVIE_SIZE_LOOK_EVERY_MS); below 0 when the system cannot tell.
    int64_t Size();

    int fd_ = NO_FILE;
    const std::atomic<bool>* stop_ = nullptr;
    AVIOContext* io_ = nullptr;
    // Where the next read is from, as the reads and seeks leave it.
    int64_t at_ = 0;
    std::optional<int64_t> size_;
    std::chrono::steady_clock::time_point sizeAt_;
    // Bytes the reads may still give (see BoundReads); none: no bound.
    std::optional<int64_t> readsLeft_;
};
