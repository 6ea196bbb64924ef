// The error log in a temporary folder of the test's own.
#include "files/error_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Points $TEMP at a fresh folder for the test and puts everything back afterwards.
class ErrorLogTest : public ::testing::Test {
protected:
    // The members are built before SetUp, so savedTemp_ already holds the original $TEMP when it
    // is replaced here. It restores that value when destroyed, ahead of scratch_, since
    // destruction runs in reverse declaration order.
    void SetUp() override { SetEnvVariable("TEMP", dir_.c_str()); }
    ScratchFolder scratch_;
    // dir_ and log_ read scratch_ in their initializers, so they must stay declared after it.
    const fs::path dir_ = scratch_.path();
    const fs::path log_ = dir_ / "ErrorLog.txt";
    SavedEnv savedTemp_{"TEMP"};
};

TEST_F(ErrorLogTest, AppendsWithoutLineEnds)
{
    AppendErrorLog("abc");
    AppendErrorLog("def");
    EXPECT_EQ(ReadFileBytes(log_), "abcdef");
}

TEST_F(ErrorLogTest, PathIsTheTemporaryFolderPlusName)
{
    EXPECT_EQ(std::string(ErrorLogPath().c_str()), (dir_ / "ErrorLog.txt").string());
}

TEST_F(ErrorLogTest, EmptyTextCreatesTheFileAndChangesNothingElse)
{
    // Even empty text creates the log file; a later empty append leaves the existing text as it
    // was.
    AppendErrorLog("");
    ASSERT_TRUE(fs::exists(log_));
    EXPECT_EQ(ReadFileBytes(log_), "");
    AppendErrorLog("x\n");
    AppendErrorLog("");
    EXPECT_EQ(ReadFileBytes(log_), "x\n");
}

TEST_F(ErrorLogTest, NullAppendsNULL)
{
    AppendErrorLog("a");
    // A null pointer is written as the four letters NULL.
    AppendErrorLog(nullptr);
    EXPECT_EQ(ReadFileBytes(log_), "aNULL");
}

TEST_F(ErrorLogTest, RestartDropsTheOldText)
{
    AppendErrorLog("earlier run\n");
    // RestartErrorLog drops the old text and writes the start line, so only text appended
    // afterwards follows it.
    RestartErrorLog();
    AppendErrorLog("timer\n");
    EXPECT_EQ(ReadFileBytes(log_), "Start new log...\ntimer\n");
}

TEST_F(ErrorLogTest, RestartWithoutAnOldLog)
{
    RestartErrorLog();
    EXPECT_EQ(ReadFileBytes(log_), "Start new log...\n");
}

TEST_F(ErrorLogTest, NewLogIsPrivate)
{
    AppendErrorLog("x");
    fs::perms p = fs::status(log_).permissions();
    // Neither group nor others get any permission on a freshly created log.
    EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(ErrorLogTest, PlantedLinkIsNotFollowed)
{
    fs::path target = dir_ / "victim.txt";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, log_);
    // The append must neither write through the symlink nor replace it, and the target keeps its
    // text.
    AppendErrorLog("evil\n");
    EXPECT_EQ(ReadFileBytes(target), "precious");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(log_)));
}

TEST_F(ErrorLogTest, RestartRemovesAPlantedLinkAndStartsAPrivateFile)
{
    fs::path target = dir_ / "victim.txt";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, log_);
    // Restart, unlike append, removes the link and puts a regular file in its place.
    RestartErrorLog();
    EXPECT_EQ(ReadFileBytes(target), "precious");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(log_)));
    EXPECT_EQ(ReadFileBytes(log_), "Start new log...\n");
}

TEST_F(ErrorLogTest, UnreachableFolderLosesTheText)
{
    SetEnvVariable("TEMP", (dir_ / "missing").c_str());
    // AppendErrorLog does not create a missing $TEMP folder, and the text is dropped.
    AppendErrorLog("lost\n");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ErrorLogTest, MemoryFileNameIsRefused)
{
    // Such a path would otherwise resolve to a real folder below the current one.
    std::string before = GetCurrentFolder();
    ASSERT_TRUE(SetCurrentFolder(dir_.c_str()));
    fs::create_directories(dir_ / "mem:" / "      10.    1000");
    SetEnvVariable("TEMP", "mem://      10.    1000");
    AppendErrorLog("lost\n");
    EXPECT_FALSE(fs::exists(dir_ / "mem:" / "      10.    1000" / "ErrorLog.txt"));
    // Restores the current folder so later tests run where they began.
    SetCurrentFolder(before.c_str());
}

TEST(FormatTextTest, FormatsAndGrowsToFit)
{
    EXPECT_STREQ(FormatText("JPEG: Channels: %d not supported!\n", 2).c_str(),
                 "JPEG: Channels: 2 not supported!\n");
    EXPECT_STREQ(FormatText("Wrong .ddd version: %.2f. Can use 1.02-%.2f\n", 0.5, 1.03).c_str(),
                 "Wrong .ddd version: 0.50. Can use 1.02-1.03\n");
    EXPECT_STREQ(FormatText("%s", "").c_str(), "");
    std::string extensions(20000, 'E');
    // A 20000-byte argument forces a result over 20000 bytes long, and len must still equal
    // TextLength, the measured length.
    BasicString long_text = FormatText("BGRA ext NOT supported\n%s\n", extensions.c_str());
    EXPECT_EQ(std::string(long_text.c_str()), "BGRA ext NOT supported\n" + extensions + "\n");
    EXPECT_EQ(long_text.len, long_text.TextLength());
}

TEST_F(ErrorLogTest, FormattedAppend)
{
    // The formatted variant appends the same way, without adding line ends.
    AppendErrorLogFormat("exepath=curdir= %s\n", "/opt/game");
    AppendErrorLogFormat("%d\n", -1);
    EXPECT_EQ(ReadFileBytes(log_), "exepath=curdir= /opt/game\n-1\n");
}

}  // namespace
