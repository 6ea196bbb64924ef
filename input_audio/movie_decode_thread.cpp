// The movie decoder's own thread and the picture decoder's call (see
// movie_decode_thread_internal.h).
#include "input_audio/movie_decode_thread_internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "input_audio/movie.h"
#include "input_audio/movie_wait_internal.h"
#include "runtime/clock.h"

namespace {

// ms the process's exit waits at most for decoders handed over to be freed.
inline constexpr int EXIT_WAIT_MS = 3000;

// Decoders handed over to their threads to be freed and not yet freed. Never destroyed: a thread
// still freeing after the exit's wait may touch it.
struct Handovers {
    std::mutex lock;
    std::condition_variable done;
    int running = 0;
};
Handovers& TheHandovers()
{
    static Handovers* handovers = new Handovers;
    return *handovers;
}

// The process's exit waits a little for decoders still being freed, so that it does not end
// while their threads are inside the libraries.
struct WaitForHandoversAtExit {
    ~WaitForHandoversAtExit()
    {
        Handovers& h = TheHandovers();
        std::unique_lock<std::mutex> hold(h.lock);
        h.done.wait_for(hold, std::chrono::milliseconds(EXIT_WAIT_MS), [&] { return h.running == 0; });
    }
} gWaitForHandoversAtExit;

}  // namespace

int DecodersBeingFreed()
{
    Handovers& h = TheHandovers();
    std::lock_guard<std::mutex> hold(h.lock);
    return h.running;
}

bool WaitForFewerFrees(double untilMs)
{
    Handovers& h = TheHandovers();
    std::unique_lock<std::mutex> hold(h.lock);
    return WaitUntilMs(h.done, hold, untilMs, [&] { return h.running < MOVIE_FREES_MAX; });
}

struct DecodeWorker::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> job;
    bool done = true;
    bool leaving = false;
    std::function<void()> last;
};

DecodeWorker::DecodeWorker() : shared_(std::make_shared<Shared>()) {}

void DecodeWorker::Start(std::function<void()> job)
{
    if (!started_ && !failed_) {
        try {
            std::thread(Run, shared_).detach();
            started_ = true;
        } catch (...) {
            failed_ = true;
        }
    }
    if (!started_) {
        job();
        return;
    }
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->job = std::move(job);
    shared_->done = false;
    busy_ = true;
    shared_->changed.notify_all();
}

bool DecodeWorker::Wait(double untilMs)
{
    if (!busy_) return true;
    std::unique_lock<std::mutex> hold(shared_->lock);
    if (!WaitUntilMs(shared_->changed, hold, untilMs, [&] { return shared_->done; })) return false;
    busy_ = false;
    return true;
}

void DecodeWorker::HandOver(std::function<void()> last)
{
    if (!started_) {
        last();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(TheHandovers().lock);
        ++TheHandovers().running;
    }
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->last = std::move(last);
    shared_->leaving = true;
    shared_->changed.notify_all();
}

void DecodeWorker::Run(std::shared_ptr<Shared> shared)
{
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        shared->changed.wait(hold, [&] { return shared->job || shared->leaving; });
        if (shared->job) {
            std::function<void()> job = std::move(shared->job);
            shared->job = nullptr;
            hold.unlock();
            job();
            hold.lock();
            shared->done = true;
            shared->changed.notify_all();
            continue;
        }
        std::function<void()> last = std::move(shared->last);
        hold.unlock();
        last();
        Handovers& h = TheHandovers();
        std::lock_guard<std::mutex> handovers(h.lock);
        --h.running;
        h.done.notify_all();
        return;
    }
}

void VideoJob::Clear()
{
    av_packet_free(&packet);
    for (AVFrame*& f : frames) av_frame_free(&f);
    frames.clear();
}

void VideoJob::Run(AVCodecContext* video)
{
    if (send) {
        if (avcodec_send_packet(video, packet) < 0) {
            ended = true;
            return;
        }
        sent = true;
    }
    while (frames.size() < most) {
        AVFrame* f = av_frame_alloc();
        const int r = f ? avcodec_receive_frame(video, f) : AVERROR(ENOMEM);
        // A drained decoder that waits for more has nothing more to give.
        if (r == AVERROR(EAGAIN) && !draining) {
            av_frame_free(&f);
            return;
        }
        if (r < 0) {
            av_frame_free(&f);
            ended = true;
            drained = r == AVERROR_EOF;
            return;
        }
        frames.push_back(f);
    }
}
