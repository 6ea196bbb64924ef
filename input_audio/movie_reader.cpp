// A movie file's packets read on a thread of their own (see movie_reader_internal.h).
#include "input_audio/movie_reader_internal.h"

extern "C" {
#include <libavutil/error.h>
}

MovieReader::~MovieReader()
{
    Stop();
    Finish();
}

void MovieReader::Start(Read read, std::atomic<bool>* stop)
{
    read_ = std::move(read);
    stop_ = stop;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        // Read by Take, on the caller's thread.
    }
}

bool MovieReader::Resting() const
{
    return queue_.Bytes() >= MOVIE_READ_AHEAD_BYTES_MAX || queue_.SpanS() >= MOVIE_READ_AHEAD_S;
}

void MovieReader::Run()
{
    AVPacket* p = av_packet_alloc();
    std::unique_lock<std::mutex> hold(lock_);
    while (p) {
        changed_.wait(hold, [&] { return stop_->load() || !Resting(); });
        if (stop_->load()) break;
        searchingFrom_ = Steady::now();
        hold.unlock();
        std::optional<double> at;
        const int r = read_(p, at);
        hold.lock();
        searchingFrom_.reset();
        if (r < 0 || !queue_.Push(p, at)) break;
        changed_.notify_all();
    }
    ended_ = true;
    searchingFrom_.reset();
    changed_.notify_all();
    hold.unlock();
    av_packet_free(&p);
}

MovieReader::Taken MovieReader::Take(AVPacket* p, bool wait)
{
    if (!read_) return Taken::ENDED;
    if (!thread_.joinable()) {
        std::optional<double> at;
        if (ended_ || stop_->load() || read_(p, at) < 0) {
            ended_ = true;
            return Taken::ENDED;
        }
        return Taken::PACKET;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (wait) changed_.wait(hold, [&] { return !queue_.Empty() || ended_; });
    if (queue_.Empty()) return ended_ ? Taken::ENDED : Taken::WAITING;
    queue_.PopInto(p);
    changed_.notify_all();
    return Taken::PACKET;
}

void MovieReader::Stop()
{
    if (!stop_) return;
    std::lock_guard<std::mutex> hold(lock_);
    stop_->store(true);
    changed_.notify_all();
}

void MovieReader::Finish()
{
    if (thread_.joinable()) thread_.join();
}

double MovieReader::SearchingMs() const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!searchingFrom_) return 0;
    return std::chrono::duration<double, std::milli>(Steady::now() - *searchingFrom_).count();
}
