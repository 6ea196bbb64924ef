// A movie file's packets read on a thread of their own: taken in file order, the reader resting at
// its bounds, a read that is slow or held holding neither the taker nor the decoder's end, and
// files whose tail after the content is zeros; the file's size asked of the system once, and
// followed as the file grows. A program of its own with the decoder's thread tests, so that
// ThreadSanitizer runs it whole (build.sh tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avio.h>
}

#include "input_audio/movie.h"
#include "input_audio/movie_decode_thread_internal.h"
#include "input_audio/movie_file_input_internal.h"
#include "input_audio/movie_reader_internal.h"
#include "runtime/clock.h"
#include "tests/input_audio/movie_files.h"
#include "tests/support/test_support.h"

namespace {

// A file of packets for the reader: packet i holds bytes(i) bytes and puts the time line's end at
// atS(i); after count of them (negative: never) the file ends. Reads are counted.
struct PacketSource {
    int count = -1;
    size_t bytes = 1000;
    double stepS = 0.0;  // each packet moves the line's end on by this much (0: never placed)
    std::atomic<int> made{0};
    std::atomic<int> reads{0};  // packets given out

    MovieReader::Read Reader()
    {
        return [this](AVPacket* p, std::optional<double>& lineEndS) {
            const int i = made++;
            if (count >= 0 && i >= count) return AVERROR_EOF;
            if (av_new_packet(p, static_cast<int>(bytes)) < 0) return AVERROR(ENOMEM);
            p->pts = i;
            if (stepS > 0) lineEndS = stepS * (i + 1);
            ++reads;
            return 0;
        };
    }
};

// Waits (10 s at most) until the reader rests: it looks for no packet, and has given out as many
// as a while before.
int ReadsOnceResting(const PacketSource& source, const MovieReader& reader)
{
    int before = -1;
    // A thread that has not begun yet has read nothing and searches for nothing either.
    for (int i = 0; i < 1000 && (source.reads.load() != before || reader.SearchingMs() > 0 || before == 0); ++i) {
        before = source.reads.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return source.reads.load();
}

// The file's size as libavformat asks it: the system is asked once, not at each call (a WAV
// header asks at every chunk it walks), and a file that grows is followed, once a read passes the
// size found or MOVIE_SIZE_LOOK_EVERY_MS after it was asked.
TEST(MovieFileInputTest, TheSizeIsAskedOnceAndAGrowingFileIsFollowed)
{
    ScratchFolder folder;
    const std::string path = folder.Path("grows.bin");
    auto append = [&](size_t n) { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(n, 'x'); };
    append(1000);
    MovieFileInput in;
    ASSERT_TRUE(in.Open(path, nullptr));
    AVIOContext* io = in.Context();
    const auto period = std::chrono::milliseconds(static_cast<int>(MOVIE_SIZE_LOOK_EVERY_MS));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(avio_size(io), 1000);
    append(1000);
    const int64_t again = avio_size(io);
    // Unless this machine stalled for the whole period between the two calls.
    if (std::chrono::steady_clock::now() - asked < period) {
        EXPECT_EQ(again, 1000);
    }
    std::vector<uint8_t> bytes(1500);
    EXPECT_EQ(avio_read(io, bytes.data(), 1500), 1500);
    EXPECT_EQ(avio_size(io), 2000);
    append(1000);
    std::this_thread::sleep_for(period + std::chrono::milliseconds(50));
    EXPECT_EQ(avio_size(io), 3000);
}

TEST(MovieReaderTest, PacketsAreTakenInFileOrderThenTheEnd)
{
    PacketSource source;
    source.count = 5;
    std::atomic<bool> stop{false};
    MovieReader reader;
    reader.Start(source.Reader(), &stop);
    AVPacket* p = av_packet_alloc();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(reader.Take(p, MOVIE_NO_DEADLINE), MovieReader::Taken::PACKET);
        EXPECT_EQ(p->pts, i);
        EXPECT_EQ(p->size, 1000);
        av_packet_unref(p);
    }
    EXPECT_EQ(reader.Take(p, MOVIE_NO_DEADLINE), MovieReader::Taken::ENDED);
    EXPECT_EQ(reader.SearchingMs(), 0.0);
    av_packet_free(&p);
}

// The reader reads ahead of what is taken up to MOVIE_READ_AHEAD_BYTES_MAX or MOVIE_READ_AHEAD_S of
// the time line, whichever comes first, then rests (SearchingMs 0) until packets are taken; a
// packet larger than the byte bound (the heaviest honest picture) is read and taken whole.
TEST(MovieReaderTest, TheReaderRestsAtItsBoundsInBytesAndTime)
{
    struct Case {
        const char* name;
        size_t bytes;
        double stepS;
        int mostAhead;  // packets read ahead at most
    };
    const Case cases[] = {
        {"heavy packets", size_t{64} << 10, 0.0, static_cast<int>(MOVIE_READ_AHEAD_BYTES_MAX / (64 << 10)) + 1},
        {"light packets", 100, 0.01, static_cast<int>(MOVIE_READ_AHEAD_S / 0.01) + 2},
        {"one packet past the bytes", MOVIE_READ_AHEAD_BYTES_MAX + (size_t{4} << 20), 0.0, 1},
    };
    for (const Case& c : cases) {
        PacketSource source;
        source.bytes = c.bytes;
        source.stepS = c.stepS;
        std::atomic<bool> stop{false};
        MovieReader reader;
        reader.Start(source.Reader(), &stop);
        const int resting = ReadsOnceResting(source, reader);
        EXPECT_LE(resting, c.mostAhead) << c.name;
        EXPECT_GE(resting, 1) << c.name;
        EXPECT_EQ(reader.SearchingMs(), 0.0) << c.name;
        AVPacket* p = av_packet_alloc();
        ASSERT_EQ(reader.Take(p, MOVIE_NO_DEADLINE), MovieReader::Taken::PACKET) << c.name;
        EXPECT_EQ(static_cast<size_t>(p->size), c.bytes) << c.name;
        av_packet_free(&p);
        // Taken, it reads on.
        for (int i = 0; i < 10000 && source.reads.load() <= resting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(source.reads.load(), resting) << c.name;
    }
}

// A read that does not return: a take bounded in time returns by its bound, the reader reports
// how long it has looked, and stopping it returns at once; it ends as the read returns.
TEST(MovieReaderTest, AHeldReadHoldsNeitherTheTakerNorTheStop)
{
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> stop{false};
    MovieReader reader;
    reader.Start(
        [&](AVPacket*, std::optional<double>&) {
            std::unique_lock<std::mutex> hold(lock);
            released.wait(hold, [&] { return release; });
            return AVERROR_EXIT;
        },
        &stop);
    AVPacket* p = av_packet_alloc();
    for (int i = 0; i < 5; ++i) {
        const double from = ClockMs();
        EXPECT_EQ(reader.Take(p, from + 20.0), MovieReader::Taken::WAITING);
        EXPECT_GE(ClockMs() - from, 20.0);
        EXPECT_LT(ClockMs() - from, 20.0 + 1000.0);  // the bound and the machine's gaps
    }
    // Five takes of 20 ms at least, on a clock of whole ms, the first perhaps before the thread
    // began its read.
    EXPECT_GE(reader.SearchingMs(), 80.0);
    const double from = ClockMs();
    reader.Stop();
    EXPECT_LT(ClockMs() - from, 1000.0);
    EXPECT_TRUE(stop.load());
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    released.notify_all();
    reader.Finish();
    EXPECT_EQ(reader.Take(p, MOVIE_NO_DEADLINE), MovieReader::Taken::ENDED);
    EXPECT_EQ(reader.SearchingMs(), 0.0);
    av_packet_free(&p);
}

// The reads of a movie's file held from an offset on, until the test lets them go.
struct ReadHold {
    std::mutex lock;
    std::condition_variable changed;
    int64_t from = INT64_MAX;
    bool released = false;
    int held = 0;  // reads waiting in the seam
};
ReadHold* gHold = nullptr;

void HoldReads(int64_t offset)
{
    std::unique_lock<std::mutex> hold(gHold->lock);
    if (offset < gHold->from) return;
    ++gHold->held;
    gHold->changed.notify_all();
    gHold->changed.wait(hold, [] { return gHold->released; });
    --gHold->held;
    gHold->changed.notify_all();
}

// Waits (a minute at most) until no decoder is being freed; false when some still are.
bool AllFreed()
{
    for (int i = 0; i < 60000 && DecodersBeingFreed() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return DecodersBeingFreed() == 0;
}

class MovieReadSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AllFreed());
        gHold = &hold_;
        SetMovieReadSeam(HoldReads);
    }
    void TearDown() override
    {
        Release();
        EXPECT_TRUE(AllFreed());
        SetMovieReadSeam(nullptr);
        gHold = nullptr;
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(hold_.lock);
        hold_.released = true;
        hold_.changed.notify_all();
    }
    void HoldFrom(int64_t offset)
    {
        std::lock_guard<std::mutex> hold(hold_.lock);
        hold_.from = offset;
    }
    bool Held()
    {
        std::lock_guard<std::mutex> hold(hold_.lock);
        return hold_.held > 0;
    }

    ReadHold hold_;
    ScratchFolder folder_;
};

// A movie whose reads are held from the middle of its file on: every call bounded in time returns
// by its bound (plus the machine's gaps), the pictures read before the hold are decoded, and the
// decoder given up is freed on its thread once the read returns; meanwhile it counts as one
// being freed, as a given-up decoder does.
TEST_F(MovieReadSeamTest, ADecoderWhoseReadIsHeldAnswersAndIsFreedOnceTheReadReturns)
{
    const std::string clip = folder_.Path("held.mov");
    constexpr int PICTURES = 40;
    ASSERT_TRUE(WriteMovie(clip, AV_CODEC_ID_PNG, 64, 64, PICTURES, "mov", true));
    {
        MovieDecoder d;
        ASSERT_TRUE(d.Open(clip.c_str()));
        HoldFrom(static_cast<int64_t>(std::filesystem::file_size(clip) / 2));
        int pictures = 0;
        double longest = 0;
        std::vector<int16_t> sound;
        for (int call = 0; call < 100000 && !Held(); ++call) {
            d.DecodeAhead(sound, 0, false, 64, ClockMs() + 20.0);
            pictures += static_cast<int>(d.Pictures().size());
            d.Pictures().clear();
        }
        for (int call = 0; call < 20; ++call) {
            const double from = ClockMs();
            d.DecodeAhead(sound, 0, false, 64, from + 20.0);
            longest = std::max(longest, ClockMs() - from);
            pictures += static_cast<int>(d.Pictures().size());
            d.Pictures().clear();
        }
        EXPECT_LT(longest, 20.0 + 1000.0);
        EXPECT_GT(pictures, 0);
        EXPECT_LT(pictures, PICTURES);
        EXPECT_FALSE(d.Finished());
        EXPECT_GE(d.SearchingMs(), 100.0);
    }
    EXPECT_GE(DecodersBeingFreed(), 1);
    Release();
    EXPECT_TRUE(AllFreed());
}

// A 5 s movie followed by 4 GB of zeros (a file allocated ahead of its content) in each container:
// each call returns by its bound while the reader scans the zeros, the reader is seen looking for
// a packet it does not find, and the file ended there gives every picture, the last ones the
// decoder held included; a decoder given up as its reader looks is freed within seconds (the
// reader stops at its next read).
TEST_F(MovieReadSeamTest, AMovieFollowedByGigabytesOfZerosGivesItsPicturesAndIsFreedAsTheReaderScans)
{
    constexpr int PICTURES = 50;
    for (const char* container : {"matroska", "mp4", "mpegts"}) {
        const std::string clip = folder_.Path(std::string("zeros.") + container);
        ASSERT_TRUE(WriteMovie(clip, AV_CODEC_ID_H264, 64, 64, PICTURES, container, false, 10)) << container;
        std::filesystem::resize_file(clip, uintmax_t{4} << 30);
        for (bool endHere : {true, false}) {
            MovieDecoder d;
            ASSERT_TRUE(d.Open(clip.c_str())) << container;
            int pictures = 0;
            double longest = 0;
            std::vector<int16_t> sound;
            const double start = ClockMs();
            bool searched = false;
            while (ClockMs() - start < 60000.0 && !d.Finished() && !(searched && !endHere)) {
                const double from = ClockMs();
                d.DecodeAhead(sound, 0, false, 64, from + 20.0);
                longest = std::max(longest, ClockMs() - from);
                pictures += static_cast<int>(d.Pictures().size());
                d.Pictures().clear();
                if (d.SearchingMs() >= 500.0 && !searched) {
                    searched = true;
                    if (endHere) d.EndHere();
                }
            }
            EXPECT_LT(longest, 20.0 + 1000.0) << container;
            if (endHere) {
                EXPECT_TRUE(d.Finished()) << container;
                EXPECT_EQ(pictures, PICTURES) << container;
            }
        }
        const double from = ClockMs();
        EXPECT_TRUE(AllFreed()) << container;
        EXPECT_LT(ClockMs() - from, 10000.0) << container;
        std::filesystem::remove(clip);
    }
}

}  // namespace
