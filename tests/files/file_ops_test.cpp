// Whole files and directories: remove, make, copy, tests, the working directory, wildcards
// and the sorted listing.
#include "files/file_ops.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/last_error.h"
#include "files/memory_files.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(DimArray<BasicString>& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.Bound(0); ++i) out.push_back(a.At(i, 0, 0, 0).c_str());
    return out;
}

// The far end of a FIFO, non-blocking, so that a copy that never comes fails the test rather
// than hanging it: these give up after a few seconds.
constexpr auto FIFO_PATIENCE = std::chrono::seconds(5);

// Writes all of bytes; false when no one has taken them in time.
bool WriteWithin(int fd, const std::string& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + FIFO_PATIENCE;
    size_t done = 0;
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
    return done == bytes.size();
}

// Reads until want bytes have come or time is up. The end of a FIFO's data (read gives 0) is
// only its writer not there yet, or gone: it is waited through.
std::string ReadWithin(int fd, size_t want)
{
    const auto deadline = std::chrono::steady_clock::now() + FIFO_PATIENCE;
    std::string got;
    char buffer[65536];
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
        } else {
            pollfd p{fd, POLLIN, 0};
            if (n == 0 || poll(&p, 1, 10) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return got;
}

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 977);
    return bytes;
}

// Each test runs in a scratch folder of its own, `dir`, as the current directory.
class FileOpsTest : public ::testing::Test {
protected:
    void TearDown() override { SetFileFault(FILE_FAULT_NONE); }
    ScratchFolder scratch{true};
    const fs::path dir = scratch.path();
};

TEST_F(FileOpsTest, ListMatchingFiles)
{
    fs::create_directory("data");
    for (const char* name : {"b.PNG", "a.png", "readme.txt"}) WriteFileBytes(name, "x");
    DimArray<BasicString> names;
    EXPECT_EQ(ListDirectory("*.png", names), 196610.0);  // 3 directories * 65536 + 2 files
    EXPECT_EQ(Names(names), (std::vector<std::string>{".", "..", "data", "a.png", "b.PNG"}));
}

TEST_F(FileOpsTest, ListingOrderDoesNotDependOnTheFolder)
{
    // Names equal but for case come out the same way whatever order they were made in.
    std::vector<std::vector<std::string>> listings;
    for (const auto& order : {std::vector<std::string>{"A.png", "a.png", "B.png"},
                              std::vector<std::string>{"B.png", "a.png", "A.png"}}) {
        fs::path sub = dir / ("run" + std::to_string(listings.size()));
        fs::create_directory(sub);
        for (const std::string& name : order) WriteFileBytes(sub / name, "x");
        fs::current_path(sub);
        DimArray<BasicString> names;
        EXPECT_EQ(ListDirectory("*.*", names), 2 * 65536.0 + 3);
        listings.push_back(Names(names));
        fs::current_path(dir);
    }
    EXPECT_EQ(listings[0], listings[1]);
    EXPECT_EQ(listings[0][4], "B.png");
}

TEST_F(FileOpsTest, NamesEqualButForCaseListInByteOrder)
{
    for (const char* name : {"aB.txt", "c.txt", "AB.txt", "ab.txt", "Ab.txt"}) WriteFileBytes(name, "x");
    DimArray<BasicString> names;
    EXPECT_EQ(ListDirectory("*.txt", names), 2 * 65536.0 + 5);
    EXPECT_EQ(Names(names), (std::vector<std::string>{".", "..", "AB.txt", "Ab.txt", "aB.txt", "ab.txt", "c.txt"}));
    fs::remove("c.txt");
    fs::remove("Ab.txt");
    fs::remove("ab.txt");
    EXPECT_EQ(ListDirectory("*.txt", names), 2 * 65536.0 + 2);
    EXPECT_EQ(Names(names), (std::vector<std::string>{".", "..", "AB.txt", "aB.txt"}));
}

TEST_F(FileOpsTest, ListingOfAManyNamedFolder)
{
    for (int i = 0; i < 3000; ++i) WriteFileBytes("f" + std::to_string(i), "");
    DimArray<BasicString> names;
    EXPECT_EQ(ListDirectory("*", names), 2 * 65536.0 + 3000);
    std::vector<std::string> got = Names(names);
    for (size_t i = 3; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);
}

TEST_F(FileOpsTest, ListingThroughALinkAndOfAMissingFolder)
{
    fs::create_directory("real");
    WriteFileBytes("real/x.txt", "x");
    fs::create_directory_symlink(dir / "real", "link");
    fs::create_symlink(dir / "nowhere", "real/broken");  // a dangling link counts as a file
    ASSERT_EQ(SetWorkingDirectory("link"), 1.0);
    DimArray<BasicString> names;
    EXPECT_EQ(ListDirectory("*.*", names), 2 * 65536.0 + 2);
    EXPECT_EQ(Names(names), (std::vector<std::string>{".", "..", "broken", "x.txt"}));

    fs::create_directory(dir / "gone");
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    EXPECT_EQ(ListDirectory("*.*", names), 0.0);
    EXPECT_EQ(names.Bound(0), 0);
}

TEST_F(FileOpsTest, Wildcards)
{
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*.txt", "READ.TXT", 1}, {"?.c", ".c", 0},     {"a*b*c", "aXbYbZc", 1}, {"*", "", 1},
        {"", "", 1},              {"abc", "abcd", 0},   {"*.*", "noPoint", 1},   {"*.*", "", 1},
        {"?", "a", 1},            {"?", "", 0},         {"a?c", "a.c", 0},       {"*x", "axbx", 1},
        {"*x", "axb", 0},         {"a**", "a", 1},      {"*.PNG", "b.png", 1},   {"a*", "b", 0},
        {"abc*", "abc", 1},       {"*a*b", "xxaxxb", 1}, {"", "a", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileOpsTest, CompareNamesNoCase)
{
    BasicString a("Alpha"), b("alpha"), c("beta");
    EXPECT_EQ(CompareNamesNoCase(&a, &b), 0.0);
    EXPECT_LT(CompareNamesNoCase(&a, &c), 0.0);
    EXPECT_GT(CompareNamesNoCase(&c, &b), 0.0);
}

TEST_F(FileOpsTest, WorkingDirectory)
{
    EXPECT_STREQ(GetWorkingDirectory().c_str(), (dir.string() + "/").c_str());
    fs::create_directory("Sub");
    EXPECT_EQ(SetWorkingDirectory("sub\\"), 1.0);  // '\' and letter case forgiven
    EXPECT_EQ(fs::current_path(), dir / "Sub");
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(SetWorkingDirectory("missing"), 0.0);
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_EQ(SetWorkingDirectory(std::string(1024, 'a').c_str()), 0.0);
    EXPECT_EQ(fs::current_path(), dir / "Sub");
    ASSERT_EQ(SetWorkingDirectory("/"), 1.0);
    EXPECT_STREQ(GetWorkingDirectory().c_str(), "/");
}

TEST_F(FileOpsTest, ExistsRemoveAndMake)
{
    WriteFileBytes("File.txt", "x");
    EXPECT_EQ(FileExists("file.TXT"), 1);
    EXPECT_EQ(FileExists("."), 0);
    EXPECT_EQ(DirectoryExists("."), 1);
    EXPECT_EQ(DirectoryExists("missing"), 0);
    EXPECT_EQ(FileExists(std::string(1024, 'a').c_str()), 0);

    EXPECT_EQ(MakeDirectory("new"), 1);
    EXPECT_EQ(MakeDirectory("new"), 0);          // exists already
    EXPECT_EQ(MakeDirectory("a/b"), 0);          // only the last component is made
    EXPECT_EQ(DirectoryExists("NEW"), 1);

    EXPECT_EQ(RemoveFile("new"), 0);             // not a file
    EXPECT_NE(RemoveFile("file.txt"), 0);
    EXPECT_EQ(RemoveFile("file.txt"), 0);
    EXPECT_FALSE(fs::exists("File.txt"));
}

TEST_F(FileOpsTest, ToForwardSlashes)
{
    BasicString path("a\\b\\c.txt");
    EXPECT_EQ(ToForwardSlashes(path), 9);
    EXPECT_STREQ(path.c_str(), "a/b/c.txt");
}

TEST_F(FileOpsTest, CopySizesAndSources)
{
    for (size_t size : {0u, 1u, 4096u, 8192u, 10000u}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        WriteFileBytes("src.bin", bytes);
        WriteFileBytes("dst.bin", "old contents that are longer than some sources");
        CopyFileContents("src.bin", "dst.bin");
        EXPECT_EQ(gLastErrorCode, 0) << size;
        EXPECT_EQ(ReadFileBytes("dst.bin"), bytes) << size;
    }
    // Runs of zeros as long as a chunk, in the middle and at the end, come out the same.
    const std::string zeros(COPY_CHUNK, '\0');
    for (const std::string& bytes : {"a" + zeros + zeros + "b", "a" + zeros + zeros, zeros + zeros + zeros}) {
        WriteFileBytes("src.bin", bytes);
        CopyFileContents("src.bin", "dst.bin");
        EXPECT_EQ(gLastErrorCode, 0) << bytes.size();
        EXPECT_EQ(ReadFileBytes("dst.bin"), bytes) << bytes.size();
    }
    uint32_t handle = RegisterMemoryCopy("memory bytes", 12);
    CopyFileContents(MemoryFileName(handle), "fromMemory.txt");
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(ReadFileBytes("fromMemory.txt"), "memory bytes");

    CopyFileContents("src.bin", MemoryFileName(handle));
    EXPECT_EQ(gLastErrorCode, 3);
    UnregisterMemoryBlock(handle);
}

TEST_F(FileOpsTest, CopyFailures)
{
    WriteFileBytes("src.txt", std::string(9000, 's'));
    WriteFileBytes("dst.txt", "old");
    fs::create_directory("folder");
    struct Case {
        const char* source;
        const char* destination;
        FileFault fault;
    } cases[] = {
        {"missing.txt", "dst.txt", FILE_FAULT_NONE},
        {"src.txt", "folder", FILE_FAULT_NONE},
        {"src.txt", "nofolder/dst.txt", FILE_FAULT_NONE},
        {"src.txt", "", FILE_FAULT_NONE},
        {"src.txt", "dst.txt", FILE_FAULT_READ},   // the first chunk's read fails
        {"src.txt", "dst.txt", FILE_FAULT_WRITE},  // the first chunk's write fails
    };
    for (const Case& c : cases) {
        SetFileFault(c.fault);
        CopyFileContents(c.source, c.destination);
        SetFileFault(FILE_FAULT_NONE);
        EXPECT_EQ(gLastErrorCode, 3) << c.source << " -> " << c.destination << " fault " << c.fault;
        EXPECT_EQ(ReadFileBytes("dst.txt"), "old");
    }
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // no leftovers
}

// Sources that state no size still hold bytes: the copy reads them to their end.
TEST_F(FileOpsTest, CopiesReadSourcesToTheirEnd)
{
    CopyFileContents("/proc/self/status", "status.txt");
    EXPECT_EQ(gLastErrorCode, 0);
    const std::string status = ReadFileBytes("status.txt");
    EXPECT_EQ(status.rfind("Name:", 0), 0u) << status.substr(0, 200);
    EXPECT_NE(status.find("\nPid:\t" + std::to_string(getpid()) + "\n"), std::string::npos) << status.substr(0, 200);

    // A writer holds the FIFO open from the start (O_RDWR waits for no reader), so the copy
    // meets its end only once all 100,000 bytes are written and the writer has closed.
    ASSERT_EQ(mkfifo("in.fifo", 0600), 0);
    const int writer = open("in.fifo", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string bytes = Pattern(100000);
    bool fed = false;
    std::thread feed([&] {
        fed = WriteWithin(writer, bytes);
        close(writer);
    });
    CopyFileContents("in.fifo", "fromFifo.bin");
    feed.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(gLastErrorCode, 0);
    const std::string copied = ReadFileBytes("fromFifo.bin");
    EXPECT_EQ(copied.size(), bytes.size());
    EXPECT_TRUE(copied == bytes);
}

// A FIFO as the destination is written, not replaced: its reader gets every byte, and a FIFO
// that no one reads (or stops reading) fails the copy with error 3, at once. It stays a FIFO.
TEST_F(FileOpsTest, FifoDestinationsAreWrittenInPlace)
{
    const std::string bytes = Pattern(100000);
    WriteFileBytes("src.bin", bytes);
    ASSERT_EQ(mkfifo("out.fifo", 0600), 0);

    const int reader = open("out.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    std::thread drain([&] { got = ReadWithin(reader, bytes.size()); });
    CopyFileContents("src.bin", "out.fifo");
    drain.join();
    char extra = 0;
    EXPECT_EQ(read(reader, &extra, 1), 0);  // the copy has closed its end: nothing more comes
    close(reader);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_TRUE(fs::is_fifo("out.fifo"));

    CopyFileContents("src.bin", "out.fifo");  // no reader now
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_TRUE(fs::is_fifo("out.fifo"));

    // A reader that leaves early: the write fails (no SIGPIPE ends the process).
    WriteFileBytes("src.bin", Pattern(3 * COPY_CHUNK));
    const int early = open("out.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(early, 0);
    std::thread leave([&] {
        got = ReadWithin(early, 1000);
        close(early);
    });
    CopyFileContents("src.bin", "out.fifo");
    leave.join();
    EXPECT_EQ(got.size(), 1000u);
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_TRUE(fs::is_fifo("out.fifo"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no leftovers
}

TEST_F(FileOpsTest, CopyOntoItselfKeepsTheFile)
{
    WriteFileBytes("same.txt", std::string(5000, 'q'));
    CopyFileContents("same.txt", "SAME.txt");
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(ReadFileBytes("same.txt"), std::string(5000, 'q'));
}

}  // namespace
