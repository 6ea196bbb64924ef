// A movie file's packets read on a thread of their own (see movie_reader_internal.h).
#include "input_audio/movie_reader_internal.h"

#include "input_audio/movie_wait_internal.h"

extern "C" {
#include <libavutil/error.h>
}

MovieReader::~MovieReader()
{
    // Stop first wakes the thread from its wait so that the join can end.
    Stop();
    Finish();
}

void MovieReader::Start(Read read, std::atomic<bool>* stop)
{
    read_ = std::move(read);
    stop_ = stop;
    try {
        // If the thread cannot start, thread_ stays unjoinable, which is what Take checks.
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        // Read by Take, on the caller's thread.
    }
}

bool MovieReader::Resting() const
{
    // Either limit rests the reader: 8 MiB held, or packets whose places are 1.0 s apart.
    return queue_.Bytes() >= MOVIE_READ_AHEAD_BYTES_MAX || queue_.SpanS() >= MOVIE_READ_AHEAD_S;
}

void MovieReader::Run()
{
    AVPacket* p = av_packet_alloc();
    std::unique_lock<std::mutex> hold(lock_);
    while (p) {
        // After EndHere GivenUp is false, so the reader keeps reading what the demuxer holds until
        // a read fails.
        changed_.wait(hold, [&] { return GivenUp() || !Resting(); });
        if (GivenUp()) break;
        searchingFrom_ = Steady::now();
        // The lock is dropped for the read, so a slow read blocks neither Take nor Stop;
        // searchingFrom_ marks its start.
        hold.unlock();
        std::optional<double> at;
        const int r = read_(p, at);
        hold.lock();
        searchingFrom_.reset();
        // A failed read or Push ends the thread; a packet left in p is freed below.
        if (r < 0 || !queue_.Push(p, at)) break;
        changed_.notify_all();
    }
    // Set under the lock and notified, so that a waiting Take sees Over.
    ended_ = true;
    searchingFrom_.reset();
    changed_.notify_all();
    hold.unlock();
    av_packet_free(&p);
}

MovieReader::Taken MovieReader::Take(AVPacket* p, double untilMs)
{
    if (!read_) return Taken::ENDED;
    if (!thread_.joinable()) {
        std::optional<double> at;
        // Without a thread each read is made here and untilMs has no effect; once ended, every
        // later call returns ENDED.
        if (ended_ || GivenUp() || read_(p, at) < 0) {
            ended_ = true;
            return Taken::ENDED;
        }
        return Taken::PACKET;
    }
    std::unique_lock<std::mutex> hold(lock_);
    WaitUntilMs(changed_, hold, untilMs, [&] { return !queue_.Empty() || Over(); });
    // The queue is drained before ENDED, so packets read before the end are still given.
    if (queue_.Empty()) return Over() ? Taken::ENDED : Taken::WAITING;
    queue_.PopInto(p);
    // Taking a packet may make room, so a resting reader is woken.
    changed_.notify_all();
    return Taken::PACKET;
}

bool MovieReader::Over() const
{
    if (ended_ || GivenUp()) return true;
    // After EndHere, Take is over at once if the reader has ended, or after MOVIE_END_HERE_WAIT_MS
    // if its read does not return.
    return endedHere_ && std::chrono::duration<double, std::milli>(Steady::now() - *endedHere_).count() >=
                             MOVIE_END_HERE_WAIT_MS;
}

void MovieReader::Stop()
{
    if (!stop_) return;
    std::lock_guard<std::mutex> hold(lock_);
    // Clearing endedHere_ turns GivenUp true, so the packets still held are no longer waited for.
    endedHere_.reset();
    stop_->store(true);
    changed_.notify_all();
}

void MovieReader::EndHere()
{
    if (!stop_) return;
    std::lock_guard<std::mutex> hold(lock_);
    // Once stopped, EndHere does nothing, so it cannot start the wait for held packets after a
    // Stop.
    if (stop_->load()) return;
    endedHere_ = Steady::now();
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
