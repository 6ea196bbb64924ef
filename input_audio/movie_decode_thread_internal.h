// The movie decoder's own thread: the calls that may block for long (opening the file, the
// picture decoder's) run there one at a time while the caller waits only as long as it chooses,
// and a decoder given up is freed there. With it, the picture decoder's call as the thread runs
// it.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Decoders handed over to their threads (DecodeWorker::HandOver) and not yet freed.
int DecodersBeingFreed();
// Waits until fewer than MOVIE_FREES_MAX decoders are being freed or ClockMs reaches untilMs;
// true when fewer are.
bool WaitForFewerFrees(double untilMs);

// A thread of the decoder's own that runs its calls that may block for long, one at a time, so
// that the caller's thread waits for them only as long as it chooses. Handed over (HandOver), it
// finishes the call it runs, then runs the last one (which frees the decoder) and ends. Without a
// thread (the system would start none) the calls run on the caller's thread.
class DecodeWorker {
public:
    DecodeWorker();
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    // Starts the job; one at a time: Wait for the last one first.
    void Start(std::function<void()> job);
    // Waits until the job started last is done or ClockMs reaches untilMs; true when it is done.
    bool Wait(double untilMs);
    // The thread finishes its job, runs last and ends; without a thread, last runs here.
    void HandOver(std::function<void()> last);

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
    bool failed_ = false;
    bool busy_ = false;
};

// What the picture decoder's thread does for one call: a packet sent (null: the end of the
// stream) or not, then the pictures it has ready taken, at most most of them.
struct VideoJob {
    AVPacket* packet = nullptr;
    bool send = false;
    bool draining = false;  // the decoder was told the stream ended: taking pictures may wait
    size_t most = 0;
    std::vector<AVFrame*> frames;
    bool sent = false;   // the packet was taken
    bool ended = false;  // the decoder failed or is drained
    bool drained = false;  // ended: it gave out its last picture

    VideoJob() = default;
    VideoJob(const VideoJob&) = delete;
    VideoJob& operator=(const VideoJob&) = delete;
    ~VideoJob() { Clear(); }
    void Clear();
    void Run(AVCodecContext* video);
};
