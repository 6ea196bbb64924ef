// Whole-file replacement: the new file's permission bits, and that making it leaves the
// process's file-creation mask alone.
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::atomic<int> gUmaskCalls{0};

// The mask as the system reports it, without setting it.
mode_t CurrentMask()
{
    unsigned mask = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask);
}

}  // namespace

// Every call of umask in this program comes here first and is counted: learning the mask by
// setting it changes it for every thread meanwhile.
extern "C" mode_t umask(mode_t mask)
{
    ++gUmaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

TEST(FileReplacementTest, NewFileTakesTheMaskWithoutChangingIt)
{
    ScratchFolder scratch;
    const std::string name = scratch.Path("new.txt");
    gUmaskCalls = 0;
    ASSERT_TRUE(FileReplaceContents(name.c_str(), "abc", 3));
    EXPECT_EQ(gUmaskCalls.load(), 0);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~CurrentMask());

    // A file that exists keeps its own bits.
    ASSERT_EQ(chmod(name.c_str(), 0640), 0);
    ASSERT_TRUE(FileReplaceContents(name.c_str(), "de", 2));
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes(name), "de");
    EXPECT_EQ(gUmaskCalls.load(), 0);
}
