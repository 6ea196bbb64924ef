// The movie decoder's own thread: decoders handed over to it and freed there, the process's exit
// waiting a while for them, openings given up in a row held to the decoders being freed, and a
// decoder given up while it opens answering as one never opened while its thread still works.
// A program of its own, so that ThreadSanitizer runs it whole (build.sh tsan).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "input_audio/movie.h"
#include "input_audio/movie_decode_thread_internal.h"
#include "tests/input_audio/movie_files.h"
#include "runtime/clock.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

// A number the process's status line "key:" gives (the threads, the resident kB); 0 when unknown.
long StatusNumber(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    }
    return 0;
}
int ThreadCount() { return static_cast<int>(StatusNumber("Threads")); }
size_t ResidentBytes() { return static_cast<size_t>(StatusNumber("VmRSS")) * 1024; }

// Waits (a minute at most) until no decoder is being freed; false when some still are.
bool AllFreed()
{
    for (int i = 0; i < 60000 && DecodersBeingFreed() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return DecodersBeingFreed() == 0;
}

// The interrupt hook of a key typed STOP_AFTER_MS into each opening.
constexpr double STOP_AFTER_MS = 30.0;
double gOpeningFrom = 0;
bool KeyTyped() { return ClockMs() - gOpeningFrom >= STOP_AFTER_MS; }

// Every picture of the movie decoded, as a player takes them; how many.
int DecodeAll(MovieDecoder& d)
{
    std::vector<int16_t> sound;
    int pictures = 0;
    while (!d.Finished()) {
        d.DecodeAhead(sound, 0, false, 64);
        pictures += static_cast<int>(d.Pictures().size());
        d.Pictures().clear();
    }
    return pictures;
}

// An 8192 x 8192 PNG movie (192 MiB of pixels a picture, seconds of decoding for libavcodec while
// libavformat opens it), a small one, and a high-definition one that decodes on libavcodec's
// frame threads, made once for the program.
class MovieFreesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new ScratchFolder;
        huge_ = folder_->Path("huge.mov");
        small_ = folder_->Path("small.mov");
        large_ = folder_->Path("large.mov");
        made_ = WriteMovie(huge_, AV_CODEC_ID_PNG, 8192, 8192, 2) &&
                WriteMovie(small_, AV_CODEC_ID_PNG, 64, 64, SMALL_PICTURES) &&
                WriteMovie(large_, AV_CODEC_ID_H264, 1920, 1080, LARGE_PICTURES);
    }
    static void TearDownTestSuite()
    {
        AllFreed();
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_);
        ASSERT_TRUE(AllFreed());
    }
    void TearDown() override { EXPECT_TRUE(AllFreed()); }

    // Opens the movie with a key typed STOP_AFTER_MS into the opening; the ms Open took.
    static double OpenGivenUp(MovieDecoder& d, const std::string& path)
    {
        d.SetInterruptHook(KeyTyped);
        gOpeningFrom = ClockMs();
        EXPECT_FALSE(d.Open(path.c_str()));
        EXPECT_TRUE(d.Interrupted());
        return ClockMs() - gOpeningFrom;
    }

    static constexpr int SMALL_PICTURES = 5;
    static constexpr int LARGE_PICTURES = 24;
    static inline ScratchFolder* folder_ = nullptr;
    static inline std::string huge_;
    static inline std::string small_;
    static inline std::string large_;  // 1920 x 1080 H.264
    static inline bool made_ = false;
};

// A decoder given up while libavformat decodes the huge picture to open it answers at once as
// one never opened, while its thread still works on the old one (under ThreadSanitizer: no access
// of the two threads races).
TEST_F(MovieFreesTest, ADecoderGivenUpWhileItOpensAnswersAsOneNeverOpened)
{
    MovieDecoder d;
    OpenGivenUp(d, huge_);
    // At once: on a loaded machine, the calls below may take as long as the thread's decoding.
    const int beingFreed = DecodersBeingFreed();

    EXPECT_EQ(d.Width(), 0);
    EXPECT_EQ(d.Height(), 0);
    EXPECT_EQ(d.DisplaySize().width, 0);
    EXPECT_EQ(d.DisplaySize().height, 0);
    EXPECT_EQ(d.QuarterTurns(), 0);
    EXPECT_EQ(d.PictureWidth(), 0);
    EXPECT_EQ(d.PictureHeight(), 0);
    EXPECT_EQ(d.LengthMs(), 0);
    EXPECT_FALSE(d.HasSound());
    std::vector<int16_t> sound;
    EXPECT_FALSE(d.DecodeAhead(sound, 100, true, 64));
    EXPECT_TRUE(sound.empty());
    EXPECT_TRUE(d.Pictures().empty());
    EXPECT_TRUE(d.Drained());
    EXPECT_TRUE(d.Finished());
    EXPECT_TRUE(d.SoundEnded());
    EXPECT_FALSE(d.SeekToStart());
    EXPECT_FALSE(d.Open(small_.c_str()));  // given up for good
    EXPECT_GE(beingFreed, 1);              // the one that was opening, still at work
}

// Openings of the huge movie given up in a row, a key typed 30 ms into each (a program that
// retries a movie while a key is held): each returns within a second of the key, and the
// decoders being freed, the threads and the memory stay within the bound, where they grew with
// every opening (20 took 12 threads and 1 GB more).
TEST_F(MovieFreesTest, OpeningsGivenUpInARowStayWithinTheBound)
{
    constexpr int OPENINGS = 20;
    // Each decoder being freed, and the one opening, hold a thread of their own (and perhaps one
    // of libavcodec's) and the picture it decodes, of 192 MiB.
    constexpr int THREADS_EACH = 2;
    constexpr size_t BYTES_EACH = size_t{8192} * 8192 * 3 + (size_t{64} << 20);
    const int threadsBefore = ThreadCount();
    const size_t residentBefore = ResidentBytes();
    int mostFreed = 0;
    int mostThreads = threadsBefore;
    size_t mostResident = residentBefore;
    for (int i = 0; i < OPENINGS; ++i) {
        MovieDecoder d;
        const double tookMs = OpenGivenUp(d, huge_);

        EXPECT_LT(tookMs, STOP_AFTER_MS + 1000.0) << "opening " << i;
        mostFreed = std::max(mostFreed, DecodersBeingFreed());
        mostThreads = std::max(mostThreads, ThreadCount());
        mostResident = std::max(mostResident, ResidentBytes());
    }

    EXPECT_LE(mostFreed, MOVIE_FREES_MAX);
    EXPECT_LE(mostThreads - threadsBefore, (MOVIE_FREES_MAX + 1) * THREADS_EACH);
    EXPECT_LE(mostResident - std::min(mostResident, residentBefore), (MOVIE_FREES_MAX + 1) * BYTES_EACH);
    EXPECT_TRUE(AllFreed());
}

// The honest side of the bound: after an opening given up, the same movie opened again opens
// and decodes its pictures; a high-definition movie plays whole on libavcodec's frame threads,
// and again from its start, given up as they decode; and movies played one after another, each
// freed on its thread as the next opens, never wait for the frees: each opens and plays whole.
TEST_F(MovieFreesTest, ARetryAfterAGivenUpOpeningAndPlaysInARowPlayWhole)
{
    {
        MovieDecoder given;
        OpenGivenUp(given, huge_);
    }
    {
        MovieDecoder again;
        ASSERT_TRUE(again.Open(huge_.c_str()));
        EXPECT_EQ(again.Width(), 8192);
        EXPECT_EQ(DecodeAll(again), 2);
    }
    {
        // Decoded on frame threads, whole, and given up while they decode.
        MovieDecoder d;
        ASSERT_TRUE(d.Open(large_.c_str()));
        EXPECT_EQ(DecodeAll(d), LARGE_PICTURES);
        ASSERT_TRUE(d.SeekToStart());
        std::vector<int16_t> sound;
        d.DecodeAhead(sound, 0, false, 4, ClockMs() + 5.0);
    }
    for (int play = 0; play < 3 * MOVIE_FREES_MAX; ++play) {
        MovieDecoder d;
        d.SetInterruptHook(KeyTyped);
        gOpeningFrom = ClockMs() + 3600 * 1000.0;  // no key within the play
        ASSERT_TRUE(d.Open(small_.c_str())) << "play " << play;
        EXPECT_EQ(d.Width(), 64);
        EXPECT_EQ(DecodeAll(d), SMALL_PICTURES) << "play " << play;
        EXPECT_TRUE(d.SeekToStart());
        EXPECT_EQ(DecodeAll(d), SMALL_PICTURES) << "play " << play;
    }
}

// A name that turns from a movie into a FIFO without a writer and back, again and again, while
// the movie is opened under it: every opening ends at once, the movie opened or the name
// refused, never waiting on the FIFO (a key typed after 5 s would end one that did).
TEST_F(MovieFreesTest, ANameTurningIntoAFifoNeverHoldsAnOpening)
{
    const std::string name = folder_->Path("turning.mov");
    const std::string movie = folder_->Path("turning_movie.mov");
    const std::string fifo = folder_->Path("turning_fifo");
    std::filesystem::copy_file(small_, movie);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread turner([&] {
        while (!done) {
            for (const std::string* which : {&movie, &fifo}) {
                std::rename(which->c_str(), name.c_str());
                std::rename(name.c_str(), which->c_str());
            }
        }
    });
    int opened = 0;
    for (int i = 0; i < 300; ++i) {
        MovieDecoder d;
        d.SetInterruptHook([] { return ClockMs() - gOpeningFrom >= 5000.0; });
        gOpeningFrom = ClockMs();
        if (d.Open(name.c_str())) {
            ++opened;
            EXPECT_EQ(d.Width(), 64);
        }
        EXPECT_FALSE(d.Interrupted()) << "opening " << i;
    }
    done = true;
    turner.join();
    EXPECT_GT(opened, 0);
}

// A decoder whose last job takes jobMs is handed over as the program ends (the child below):
// the exit waits for it a while, not without end.
class MovieExitWaitTest : public ::testing::Test {
protected:
    // Runs the child; its status, ms it took, and whether its decoder was freed (the mark made).
    struct Ended {
        int status = -1;
        double ms = 0;
        bool freed = false;
    };
    Ended RunChild(int jobMs)
    {
        const std::string mark = folder_.Path("freed");
        std::filesystem::remove(mark);
        std::vector<std::string> variables = {"RUCKUS_EXIT_WAIT_MARK=" + mark,
                                              "RUCKUS_EXIT_WAIT_JOB_MS=" + std::to_string(jobMs)};
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        for (std::string& v : variables) env.push_back(v.data());
        env.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=MovieExitWaitChild.DISABLED_HandsOverADecoderAndEnds";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        Ended ended;
        const double start = ClockMs();
        pid_t pid = 0;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return ended;
        waitpid(pid, &ended.status, 0);
        ended.ms = ClockMs() - start;
        ended.freed = std::filesystem::exists(mark);
        return ended;
    }
    ScratchFolder folder_;
};

constexpr int EXIT_WAIT_MS = 3000;  // as the decoder's thread waits at the exit

TEST_F(MovieExitWaitTest, TheExitWaitsForADecoderBeingFreedThreeSecondsAtMost)
{
    const Ended quick = RunChild(500);
    EXPECT_TRUE(WIFEXITED(quick.status) && WEXITSTATUS(quick.status) == 0) << quick.status;
    EXPECT_TRUE(quick.freed);
    EXPECT_GE(quick.ms, 500.0);

    const Ended stuck = RunChild(600 * 1000);
    EXPECT_TRUE(WIFEXITED(stuck.status) && WEXITSTATUS(stuck.status) == 0) << stuck.status;
    EXPECT_FALSE(stuck.freed);
    EXPECT_GE(stuck.ms, EXIT_WAIT_MS);
    EXPECT_LT(stuck.ms, EXIT_WAIT_MS + 30 * 1000.0);
}

// The child of the test above: a decoder's thread on a job of RUCKUS_EXIT_WAIT_JOB_MS, handed
// over to make the mark RUCKUS_EXIT_WAIT_MARK as it frees; then the program ends.
TEST(MovieExitWaitChild, DISABLED_HandsOverADecoderAndEnds)
{
    const char* mark = std::getenv("RUCKUS_EXIT_WAIT_MARK");
    const char* jobMs = std::getenv("RUCKUS_EXIT_WAIT_JOB_MS");
    ASSERT_TRUE(mark && jobMs);
    const std::string markPath = mark;
    const int ms = std::atoi(jobMs);
    auto* worker = new DecodeWorker;
    worker->Start([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    worker->HandOver([worker, markPath] {
        delete worker;
        std::ofstream(markPath) << "freed";
    });
}

}  // namespace
