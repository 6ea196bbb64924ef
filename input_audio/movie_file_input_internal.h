// The file a movie is read from: opened by its descriptor without waiting on it, and read by
// libavformat through calls of its own that end once the decoder is given up.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "platform/files.h"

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

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int fd_ = NO_FILE;
    const std::atomic<bool>* stop_ = nullptr;
    AVIOContext* io_ = nullptr;
};
